// Owns the workspace's state while the screen is shown: the spot, the shared
// session, the plugs, the live equity poll, and what happens on entry (the
// default seats, or a situation being loaded).

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { commands } from '../bridge/commands';
import { createEquityPoller, type EquityResult, type EquitySpot } from '../equity/equityPoll';
import { restoreSituation } from '../saved/document';
import { loadedStoresOf } from '../streets/flopStores';
import { heroTestRange, villainTestRange, type AppState } from '../state/appState';
import { useAppState } from '../state/store';
import { publishTestState, withdrawTestState } from '../shell/testHook';
import { WorkspaceContext, type WorkspaceContextValue } from './context';
import { playersOnWorkspaceEntry } from './entry';
import { firstWeightedClass, heroRangeOf, isClassIn, villainRangeOf } from './rangeEdit';
import { villainsOf } from './seats';
import { initialSession, isResultShown, isSolving, type WorkspacePlugs, type WorkspaceSession } from './session';
import { clampFocus, heroHandTexts, initialSpot, slotBoardTexts, type SpotState } from './spot';
import { resultBoardOf, shownBoard as boardShownOf } from './shownBoard';

const EQUITY_POLL_MS = 500;

/** Seats after the workspace Reset: CO the hero with the test range, BTN the one villain. */
function playersAfterReset(state: AppState): AppState {
  return {
    ...state,
    pendingSituationToLoad: null,
    players: state.players.map((p) => {
      if (p.id === 'CO') return { ...p, isVillain: false, range: heroTestRange() };
      if (p.id === 'BTN') return { ...p, isVillain: true, range: villainTestRange() };
      return { ...p, isVillain: false };
    }),
  };
}

export function WorkspaceProvider({ children }: { children: ReactNode }) {
  const { state, setAppState } = useAppState();
  const [spot, setSpot] = useState<SpotState>(() => initialSpot());
  const [session, setSession] = useState<WorkspaceSession>(() => initialSession());
  const [plugs, setPlugs] = useState<WorkspacePlugs>({ cardPick: null, solvedGrid: null });
  const [equity, setEquity] = useState<EquityResult | null>(null);

  const updateSpot = useCallback((fn: (s: SpotState) => SpotState) => setSpot(fn), []);
  const updateSession = useCallback((fn: (s: WorkspaceSession) => WorkspaceSession) => setSession(fn), []);
  const setPlug = useCallback(<K extends keyof WorkspacePlugs>(key: K, value: WorkspacePlugs[K]) => {
    setPlugs((p) => (p[key] === value ? p : { ...p, [key]: value }));
  }, []);

  // A situation put in place: the spot, the seats and the result it holds
  // (once per document, however many effects see it pending).
  const restored = useRef<unknown>(null);
  const restore = useCallback(
    (pending: NonNullable<AppState['pendingSituationToLoad']>, players: AppState['players']) => {
      if (restored.current === pending) return;
      restored.current = pending;
      const r = restoreSituation(pending);
      setSpot((s) => ({ ...s, ...r.spot }));
      const doc = pending as unknown as { name?: unknown; createdAt?: unknown };
      const stores = r.session.multiStreetResult ? loadedStoresOf(pending) : null;
      setSession((prev) => ({
        ...r.session,
        flopStores: stores,
        resultEpoch: prev.resultEpoch + 1,
        loadedFrom: {
          name: typeof doc.name === 'string' ? doc.name : '',
          createdAt: typeof doc.createdAt === 'number' && Number.isFinite(doc.createdAt) ? doc.createdAt : null,
        },
      }));
      if (r.restoredBundle) console.log('[LOAD] Restored solverComboBundle');
      if (r.restoredTurnBundle) console.log('[LOAD] Restored turnSolveBundle');
      if (r.methodNotice !== null) console.warn(`[LOAD] ${r.methodNotice}`);
      setAppState((prev) => ({
        ...prev,
        players: r.players ?? prev.players,
        tournament: r.maxPlayers === null ? prev.tournament : { ...prev.tournament, totalPlayers: r.maxPlayers },
        pendingSituationToLoad: null,
      }));
      const seats = r.players ?? players;
      const villains = villainsOf(seats);
      setSpot((s) => ({
        ...s,
        selectedHeroClass: firstWeightedClass(heroRangeOf(seats)),
        selectedVillainClass: villains[s.focusedVillainIndex] ? firstWeightedClass(villainRangeOf(villains[s.focusedVillainIndex])) : null,
      }));
    },
    [setAppState],
  );

  // Entering: restore a pending situation, else start from the default seats.
  // The ref keeps a strict-mode second run from undoing a restore.
  const entered = useRef(false);
  useLayoutEffect(() => {
    if (entered.current) return;
    entered.current = true;
    const pending = state.pendingSituationToLoad;
    if (pending) {
      restore(pending, state.players);
      return;
    }
    const players = playersOnWorkspaceEntry(state.players);
    setAppState((prev) => ({ ...prev, players: playersOnWorkspaceEntry(prev.players) }));
    const firstVillain = villainsOf(players)[0];
    setSpot({
      ...initialSpot(
        firstWeightedClass(heroRangeOf(players)),
        firstVillain ? firstWeightedClass(villainRangeOf(firstVillain)) : null,
      ),
    });
  }, []);

  // The workspace stays open behind the other tabs: a situation loaded on the
  // SAVED screen is put in place as it comes.
  useLayoutEffect(() => {
    const pending = state.pendingSituationToLoad;
    if (!entered.current || !pending) return;
    restore(pending, state.players);
  }, [state.pendingSituationToLoad, state.players, restore]);

  const villains = useMemo(() => villainsOf(state.players), [state.players]);

  // The focus follows the number of villains (from the first change on: entry sets it itself).
  const villainCount = useRef(villains.length);
  useEffect(() => {
    if (villainCount.current === villains.length) return;
    villainCount.current = villains.length;
    setSpot((s) => {
      const i = clampFocus(s.focusedVillainIndex, villains.length);
      return i === s.focusedVillainIndex ? s : { ...s, focusedVillainIndex: i };
    });
  }, [villains.length]);

  const resultShown = isResultShown(session);
  const solving = isSolving(session);
  const heroRange = useMemo(() => heroRangeOf(state.players), [state.players]);
  const shownHeroRange = resultShown && session.frozenHeroRange ? session.frozenHeroRange : heroRange;
  const focusedVillain = villains[clampFocus(spot.focusedVillainIndex, villains.length)] ?? null;
  const focusedVillainRange = useMemo(() => (focusedVillain ? villainRangeOf(focusedVillain) : null), [focusedVillain]);
  const shownVillainRange = resultShown && session.frozenVillainRange ? session.frozenVillainRange : focusedVillainRange;
  const resultBoard = resultBoardOf(session);
  const resultBoardKey = resultBoard?.join(' ') ?? null;
  const shownBoard = useMemo(
    () => boardShownOf(spot, resultBoard, { turn: session.dealtTurn, river: session.dealtRiver }),
    // The result's board is compared as text: the session is written anew with every change.
    [spot, resultBoardKey, session.dealtTurn, session.dealtRiver],
  );
  const board = shownBoard.cards;
  const enteredBoard = useMemo(() => slotBoardTexts(spot), [spot]);
  const heroStack = state.players.find((p) => p.id === 'CO')?.stackBB ?? 0;

  // Another villain, or another range for it: the selected class (and its
  // combo filter) follows, unless the class is in the new range too.
  const villainRangeKey = focusedVillain && focusedVillainRange ? `${focusedVillain.id}|${focusedVillainRange.name}` : '';
  const lastVillainRangeKey = useRef(villainRangeKey);
  useEffect(() => {
    if (lastVillainRangeKey.current === villainRangeKey) return;
    lastVillainRangeKey.current = villainRangeKey;
    setSpot((s) =>
      s.selectedVillainClass !== null && isClassIn(focusedVillainRange, s.selectedVillainClass)
        ? s
        : { ...s, selectedVillainClass: firstWeightedClass(focusedVillainRange) },
    );
  }, [villainRangeKey, focusedVillainRange]);

  const resetSpot = useCallback(() => {
    setSpot((s) => ({ ...initialSpot(s.selectedHeroClass, s.selectedVillainClass) }));
    setAppState(playersAfterReset);
  }, [setAppState]);

  // Live equity: a tick every 500 ms; requests go out only when the spot changed.
  const equitySpot = useMemo<EquitySpot>(
    () => ({
      board,
      heroRange: shownHeroRange,
      villains: villains.map((v) => ({ seat: v.position, range: villainRangeOf(v) })),
      holeCards: heroHandTexts(spot),
      heroExclusions: spot.heroExclusions,
      villainExclusions: spot.villainExclusions,
    }),
    [board, shownHeroRange, villains, spot],
  );
  const latest = useRef({ equitySpot, solving });
  latest.current = { equitySpot, solving };
  const [poller] = useState(() => createEquityPoller({ send: (input) => commands.compute_range_equity(input), apply: setEquity }));
  useEffect(() => {
    const timer = setInterval(() => {
      void poller.tick(latest.current.equitySpot, latest.current.solving);
    }, EQUITY_POLL_MS);
    return () => clearInterval(timer);
  }, [poller]);
  // The poll pauses while a solve runs; the spot solved is read once as the
  // solve starts, so a click just before SOLVE is measured too. Until that
  // reading comes, no figures of the spot before the click are shown. SOLVE
  // asks for it in its own click, before the page shows the solve running; a
  // solve the page did not start (a job found running) when it shows.
  const readEquityAsSolveStarts = useCallback(() => {
    void poller.tick(latest.current.equitySpot, true);
    void poller.tick(latest.current.equitySpot, false);
  }, [poller]);
  const wasSolving = useRef(solving);
  useEffect(() => {
    const starts = solving && !wasSolving.current;
    wasSolving.current = solving;
    if (starts) readEquityAsSolveStarts();
  }, [solving, readEquityAsSolveStarts]);

  useEffect(() => {
    publishTestState('workspace', { spot, board, enteredBoard, equity, session: { ...session, riverResult: null, multiStreetResult: null }, resultShown });
  }, [spot, board, enteredBoard, equity, session, resultShown]);
  useEffect(() => () => withdrawTestState('workspace'), []);

  const value = useMemo<WorkspaceContextValue>(
    () => ({
      spot,
      updateSpot,
      session,
      updateSession,
      plugs,
      setPlug,
      heroRange,
      shownHeroRange,
      villains,
      focusedVillain,
      focusedVillainRange,
      shownVillainRange,
      heroStack,
      board,
      shownBoard,
      enteredBoard,
      resultShown,
      solving,
      equity,
      resetSpot,
      readEquityAsSolveStarts,
    }),
    [spot, updateSpot, session, updateSession, plugs, setPlug, heroRange, shownHeroRange, villains, focusedVillain,
      focusedVillainRange, shownVillainRange, heroStack, board, shownBoard, enteredBoard, resultShown, solving, equity, resetSpot, readEquityAsSolveStarts],
  );
  return <WorkspaceContext.Provider value={value}>{children}</WorkspaceContext.Provider>;
}
