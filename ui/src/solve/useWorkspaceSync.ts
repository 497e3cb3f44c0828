// Keeps the workspace's shared session in step with the solve session: the
// shown result, frozen values, dealt cards and node figures go out; a
// situation the workspace restored, and dealt cards it cleared, come in. Also
// plugs the card pick and the solved grid views into the spot entry.

import { useEffect, useLayoutEffect, useMemo, useRef, type Dispatch, type SetStateAction } from 'react';
import type { WorkspaceContextValue } from '../workspace/context';
import type { CardPickPlug, SolvedGridPlug } from '../workspace/session';
import type { RangeRecord } from '../state/appState';
import type { UiTreeNode } from '../strategy/tree';
import type { ViewMode } from '../strategy/cellView';
import { goToRoot, initialNav } from '../streets/navigation';
import type { FrozenSpot } from './inputs';
import { slotBoardTexts } from '../workspace/spot';
import { firstStreetBundle, normalizeBundle, normalizeMultiStreet } from './results';
import { methodOfInfo, stoppedAtOfInfo, type SessionWorld } from './sessionWorld';

export interface SyncInput {
  ws: WorkspaceContextValue;
  world: SessionWorld;
  setWorld: Dispatch<SetStateAction<SessionWorld>>;
  riverSolving: boolean;
  backgroundSolving: boolean;
  currentNode: UiTreeNode | null;
  viewMode: ViewMode;
  solverHeroEquity: number | null;
  /** Ranges a restored result falls back to when the document has no frozen ones. */
  heroRange: RangeRecord;
  villainRange: RangeRecord;
  cardPick: CardPickPlug | null;
  solvedGrid: SolvedGridPlug | null;
  /** The spot entered differs from the shown result's. */
  stale: boolean;
}

function shallowEqual(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => Object.is(a[k], b[k]));
}

export function useWorkspaceSync(input: SyncInput): void {
  const { ws, world, setWorld, riverSolving, backgroundSolving, currentNode, viewMode, solverHeroEquity, cardPick, solvedGrid, stale } = input;
  const { updateSession, setPlug, session } = ws;
  const { frozen, multi, nav } = world;
  const resultShown = world.shown !== null || multi !== null;
  const written = useRef({ dealtTurn: null as string | null, dealtRiver: null as string | null, epoch: session.resultEpoch });

  const mirror = useMemo(
    () => ({
      riverSolving,
      backgroundSolving,
      riverResult: world.shown,
      multiStreetResult: multi,
      solveId: multi !== null ? (world.solveId ?? null) : null,
      flopStores: multi !== null ? (world.stores ?? null) : null,
      frozenHeroRange: frozen?.heroRange ?? null,
      frozenVillainRange: frozen?.villainRange ?? null,
      frozenBetFractions: frozen?.river ?? null,
      frozenTurnBetFractions: frozen?.first ?? null,
      frozenFlopTurnBetFractions: frozen?.second ?? null,
      dealtTurn: nav.dealtTurn,
      dealtRiver: nav.dealtRiver,
      nodePot: resultShown && currentNode ? currentNode.pot : null,
      nodeStacks: resultShown && currentNode ? currentNode.stacks : null,
      nodeId: resultShown && currentNode ? currentNode.id : null,
      nodeActor: resultShown && currentNode ? currentNode.actor : null,
      solvedVillainSeat: resultShown ? (frozen?.villainSeat ?? null) : null,
      solvedSpot: resultShown && frozen?.board ? { board: frozen.board, pot: frozen.pot, stack: frozen.stack } : null,
      resultStale: resultShown && stale,
      resultReleased: resultShown && world.gone === 'room',
      resultReplaced: resultShown && world.gone && world.gone !== 'room' ? world.gone : null,
      stoppedAt: resultShown ? stoppedAtOfInfo(world.info) : null,
      solveMethod: resultShown ? methodOfInfo(world.info) : null,
      viewMode,
      solverHeroEquity,
    }),
    [riverSolving, backgroundSolving, world.shown, multi, world.solveId, world.stores, world.info, world.gone, stale, frozen, nav.dealtTurn, nav.dealtRiver, resultShown, currentNode, viewMode, solverHeroEquity],
  );
  const lastMirror = useRef<typeof mirror | null>(null);
  useEffect(() => {
    const prev = lastMirror.current;
    lastMirror.current = mirror;
    // Nothing is written until something here changes, so a situation the
    // workspace restored on entry is not overwritten by the empty start.
    if (prev === null || shallowEqual(prev, mirror)) return;
    written.current.dealtTurn = mirror.dealtTurn;
    written.current.dealtRiver = mirror.dealtRiver;
    updateSession((s) => ({ ...s, ...mirror }));
  }, [mirror, updateSession]);

  // A situation restored by the workspace (its epoch moves on) becomes the shown result.
  const spotNow = () => ({
    hero: input.heroRange,
    villain: input.villainRange,
    turn: ws.spot.turn,
    pot: ws.spot.startingPot,
    stack: ws.heroStack,
    villainSeat: ws.focusedVillain?.id ?? 'BTN',
    board: slotBoardTexts(ws.spot),
  });
  const fallback = useRef(spotNow());
  fallback.current = spotNow();
  // Before the browser paints: the loaded spot never shows with the result it replaces.
  useLayoutEffect(() => {
    if (session.resultEpoch === written.current.epoch) return;
    written.current.epoch = session.resultEpoch;
    const m = session.multiStreetResult ? normalizeMultiStreet(session.multiStreetResult) : null;
    // A multi-street result is shown at its root with its own first-street rows,
    // whatever street was being viewed when it was saved.
    const shown = m ? firstStreetBundle(m) : session.riverResult ? normalizeBundle(session.riverResult) : null;
    const f = fallback.current;
    const fz: FrozenSpot | null =
      shown || m
        ? {
            heroRange: session.frozenHeroRange ?? f.hero,
            villainRange: session.frozenVillainRange ?? f.villain,
            river: session.frozenBetFractions ?? [],
            first: session.frozenTurnBetFractions,
            second: session.frozenFlopTurnBetFractions,
            // A situation holds the pot and the seats' stacks it was solved with.
            pot: f.pot,
            stack: f.stack,
            villainSeat: f.villainSeat,
            board: f.board,
          }
        : null;
    const info = fz && session.loadedFrom ? ({ source: 'loaded', ...session.loadedFrom, stoppedAt: session.stoppedAt, method: session.solveMethod } as const) : null;
    // A result on a four-card board came from a turn solve.
    setWorld({ multi: m, kind: m ? (f.turn ? 'turn' : 'flop') : null, shown, nav: initialNav(), frozen: fz, info, solveId: m ? session.solveId : null, stores: m ? session.flopStores : null });
  }, [session, setWorld]);

  // Dealt cards cleared from outside (a new flop being chosen) take navigation back to the root.
  useEffect(() => {
    const w = written.current;
    const clearedTurn = w.dealtTurn !== null && session.dealtTurn === null;
    const clearedRiver = w.dealtRiver !== null && session.dealtRiver === null;
    if (!clearedTurn && !clearedRiver) return;
    w.dealtTurn = session.dealtTurn;
    w.dealtRiver = session.dealtRiver;
    setWorld((cur) => ({ ...cur, ...goToRoot(cur) }));
  }, [session.dealtTurn, session.dealtRiver, setWorld]);

  useEffect(() => setPlug('cardPick', cardPick), [setPlug, cardPick]);
  useEffect(() => setPlug('solvedGrid', solvedGrid), [setPlug, solvedGrid]);
  useEffect(
    () => () => {
      setPlug('cardPick', null);
      setPlug('solvedGrid', null);
    },
    [setPlug],
  );
}
