// The spot a solve would send, read from the workspace and the settings, and
// whether the shown result is still that spot's: the parts that differ name
// what changed since it was solved (or loaded).

import { useEffect, useMemo, type Dispatch, type SetStateAction } from 'react';
import type { AppState } from '../state/appState';
import { streetFractions } from '../settings/betSizes';
import { defaultVillainRange } from '../charts/chartRanges';
import type { WorkspaceContextValue } from '../workspace/context';
import { slotBoardTexts } from '../workspace/spot';
import type { FrozenSpot, SolveSpot } from './inputs';
import { changedParts, spotKeyOf } from './spotParts';
import type { SpotKey } from './spotKey';
import type { SessionWorld } from './sessionWorld';

export interface SolveSpotInput {
  state: AppState;
  ws: WorkspaceContextValue;
  resultShown: boolean;
  frozen: FrozenSpot | null;
  /** A loaded result is given the spot it put in place. */
  setWorld: Dispatch<SetStateAction<SessionWorld>>;
}

export function useSolveSpot({ state, ws, resultShown, frozen, setWorld }: SolveSpotInput) {
  const liveFractions = useMemo(
    () => ({
      flop: streetFractions(state.treeBetSizes.FLOP),
      turn: streetFractions(state.treeBetSizes.TURN),
      river: streetFractions(state.treeBetSizes.RIVER),
    }),
    [state.treeBetSizes],
  );
  const villainPick = useMemo(
    () =>
      ws.focusedVillain
        ? { seat: ws.focusedVillain.id, range: ws.focusedVillainRange ?? defaultVillainRange(ws.focusedVillain.id, ws.focusedVillain.stackBB) }
        : { seat: 'BTN', range: defaultVillainRange('BTN', 80) },
    [ws.focusedVillain, ws.focusedVillainRange],
  );
  const spotBoard = useMemo(() => slotBoardTexts(ws.spot), [ws.spot]);
  const spotInput = useMemo<SolveSpot>(
    () => ({
      board: spotBoard,
      pot: ws.spot.startingPot,
      stack: ws.heroStack,
      heroRange: ws.heroRange,
      villainSeat: villainPick.seat,
      villainRange: villainPick.range,
      heroExclusions: ws.spot.heroExclusions,
      villainExclusions: ws.spot.villainExclusions,
      fractions: liveFractions,
      chips: state.treeBetSizes,
      quality: state.solveQuality,
      method: state.solveMethod,
      warmup: state.solverCfrWarmup,
    }),
    [
      spotBoard,
      ws.spot.startingPot,
      ws.heroStack,
      ws.heroRange,
      villainPick,
      ws.spot.heroExclusions,
      ws.spot.villainExclusions,
      liveFractions,
      state.treeBetSizes,
      state.solveQuality,
      state.solveMethod,
      state.solverCfrWarmup,
    ],
  );
  // Compared only while a result is shown.
  const liveKey = useMemo<SpotKey | null>(() => (resultShown ? spotKeyOf(spotInput) : null), [resultShown, spotInput]);
  // A result loaded from a document belongs to the spot the document put in place.
  useEffect(() => {
    if (!resultShown || !frozen || frozen.key !== undefined) return;
    setWorld((w) => (w.frozen && w.frozen.key === undefined ? { ...w, frozen: { ...w.frozen, key: liveKey } } : w));
  }, [resultShown, frozen, liveKey]);
  const staleParts = useMemo(
    () => (resultShown && frozen && frozen.key !== undefined ? changedParts(frozen.key, liveKey) : []),
    [resultShown, frozen, liveKey],
  );
  return { liveFractions, villainPick, spotInput, staleParts };
}
