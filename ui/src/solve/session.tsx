// The workspace's solve session: the provider joins the spot a solve would
// send, the solve's run and what the page shows of the result into the context
// the solve, strategy and street panels read with useSolveSession(). It lives
// inside the workspace's provider, keeps the workspace's shared session in step
// (result, frozen values, dealt cards, node pot and stacks), and plugs the card
// pick and the solved grid views into the spot entry.

import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useAppState } from '../state/store';
import { useWorkspace } from '../workspace/context';
import type { GridCellView } from '../components/RangeGrid';
import { publishTestState, withdrawTestState } from '../shell/testHook';
import type { SolverProgressReading } from './inputs';
import { nextSolveText, type ConvergenceReading } from './method';
import { solveKindFor } from './inputs';
import type { StopNote } from './stopRelease';
import { unshownEndText } from './solveLifecycle';
import type { StreetTree, UiTreeNode } from '../strategy/tree';
import { displayLabel } from '../strategy/actionKeys';
import { solvedCellView, type ViewMode } from '../strategy/cellView';
import type { SideView } from '../strategy/sideViews';
import { canGoBack, streetNotKept as notKeptStreet, type PathEntry } from '../streets/navigation';
import type { NodeEv } from '../streets/useNodeEv';
import { useWorkspaceSync } from './useWorkspaceSync';
import { commands, onKeptResultReleased } from '../bridge/commands';
import { keptFateOf, type KeptGone } from './keptResult';

/** How often the page asks whether the shown result's solve is still kept. */
const RELEASE_POLL_MS = 2000;
import { useSolveSpot } from './useSolveSpot';
import { useSolveRun } from './useSolveRun';
import { useShownResult } from './useShownResult';
import { emptyWorld, methodOfInfo, notKeptText, type SessionWorld, type SetUpStop } from './sessionWorld';

export interface SolveSession {
  riverSolving: boolean;
  backgroundSolving: boolean;
  solving: boolean;
  /** Seconds since the solve started; null when its start is not known (a job found running). */
  elapsed: number | null;
  progress: number;
  /** This solve's iteration, null during set-up (before the first iteration). */
  iteration: SolverProgressReading | null;
  /** The page's solve is a discounted one: how far it is is its last check against the target, not its iteration count. */
  converging: boolean;
  /** That solve's target and last exploitability check; null until its loop has started. */
  convergence: ConvergenceReading | null;
  /** Stop Solve (or Reset) was pressed and the solve has not answered yet. */
  stopping: boolean;
  /** The solve running is one the back end ran before the page opened. */
  earlier: boolean;
  /** SOLVE was refused while a stopped solve still builds its result: the page waits for that result. */
  finishing: boolean;
  /** SOLVE was refused while a stopped solve whose result is not shown still builds it: the page starts once it has ended. */
  waitingToStart: boolean;
  /** SOLVE found a solve this page did not start running: this spot's solve starts once it has ended. */
  waitingForOther: boolean;
  /**
   * What in the spot differs from the one the shown result was solved with
   * ("board", "ranges", "pot and stacks", "bet sizes"); empty while they agree.
   */
  staleParts: string[];
  /** The street whose rows are being fetched ("River Kd"), null when none is. */
  streetLoading: string | null;
  /** What the page says of a later street shown without rows, null when it has them. */
  streetNotKept: string | null;
  error: string | null;
  dismissError: () => void;
  /** What the page says of a stopped solve whose end did not come in time (SOLVE was given back); null otherwise. */
  stopNote: StopNote | null;
  /** The last solve was stopped in its set-up and left no result (what was shown before it stays); null otherwise. */
  setUpStop: SetUpStop | null;
  /** How a solve ended whose result was not shown because another situation was on screen; null otherwise. */
  notice: string | null;
  dismissNotice: () => void;

  resultShown: boolean;
  world: SessionWorld;
  /** The board with dealt navigation cards in their places. */
  board: string[];
  /** The method and preset a press of SOLVE starts the spot with, in words. */
  nextSolve: { label: string; title: string };

  tree: StreetTree;
  path: PathEntry[];
  currentNode: UiTreeNode | null;
  /** The fractions bet and raise labels are given with: those of the street shown. */
  labelFractions: number[];
  /** Per-class equities (0-1) of the live equity poll, for the hero and the focused villain. */
  perHandEquity: { hero: Record<string, number | null> | null; villain: Record<string, number | null> | null };
  /** The node EV of a dealt street while the path is at that street's start; null elsewhere. */
  nodeEv: NodeEv | null;
  viewMode: ViewMode;
  setViewMode: (m: ViewMode) => void;
  showReach: boolean;
  setShowReach: (on: boolean) => void;
  hero: SideView;
  villain: SideView;
  heroClasses: Record<string, number>;
  villainClasses: Record<string, number>;
  selectedHeroClass: string | null;
  selectedVillainClass: string | null;

  solve: () => void;
  stopSolve: () => void;
  reset: () => void;
  takeEdge: (edgeIndex: number) => void;
  back: () => void;
  canGoBack: boolean;
  goToCrumb: (index: number) => void;
}

const SessionContext = createContext<SolveSession | null>(null);

export function useSolveSession(): SolveSession {
  const ctx = useContext(SessionContext);
  if (!ctx) throw new Error('useSolveSession must be used within SolveSessionProvider');
  return ctx;
}

export function SolveSessionProvider({ children }: { children?: ReactNode }) {
  const { state } = useAppState();
  const ws = useWorkspace();
  // Held here, as the parts share them: the run puts a result in place (Reset
  // clears it and the view mode), the spot names the spot a loaded one belongs
  // to, and what is shown walks it.
  const [world, setWorld] = useState<SessionWorld>(emptyWorld);
  const [viewMode, setViewMode] = useState<ViewMode>('strategy');
  const { nav, frozen, multi } = world;
  const resultShown = world.shown !== null || multi !== null;

  // Called in the order their values flow: the spot feeds the run (what SOLVE
  // sends, and whether the shown result is that spot's), the run tells what is
  // shown whether a solve runs, and the sync mirrors them all. No effect waits
  // on another part's: progress is asked only while a solve runs, node EV only
  // while none does.

  // ---- the spot a solve would be sent, and whether the shown result is its ----
  const { liveFractions, villainPick, spotInput, staleParts } = useSolveSpot({ state, ws, resultShown, frozen, setWorld });

  // ---- the solve's run: start, Stop, Reset, owed results, elapsed time and progress ----
  const run = useSolveRun({ ws, setWorld, setViewMode, resultShown, staleParts, spotInput });
  const { riverSolving, backgroundSolving, solving, elapsed, progress, iteration, converging, convergence, stopping, earlier, finishing, waitingToStart, waitingForOther } = run;
  const { error, setError, stopNote, setUpStop, unshown, setUnshown, solve, stopSolve, reset } = run;

  // ---- what the page shows: the street tree with the solver's rows, the path, each side's figures, reach, node EV ----
  const shown = useShownResult({ ws, world, setWorld, resultShown, solving, liveFractions, villainPick });
  const { board, tree, path, currentNode, labelFractions, atNode, heroEq, villainEq, nodeEv, showReach, setShowReach } = shown;
  const { hero, villain, heroClasses, villainClasses, reach, takeEdge, back, crumb, cardPick } = shown;

  // ---- the workspace's shared session and plugs ----
  const solverEquity = atNode?.hero != null ? atNode.hero * 100 : null;
  const streetLoading = nav.loading?.label ?? null;
  const notKeptAt = notKeptStreet(nav);
  const notKeptCard = notKeptAt?.card ?? null;
  const streetNotKept = notKeptAt !== null ? notKeptText(world.info, notKeptAt.street, notKeptAt.why, world.gone ?? null) : null;
  const stale = staleParts.length > 0;
  const nextSolve = useMemo(
    () => nextSolveText(spotInput.method, spotInput.quality, solveKindFor(spotInput.board.length)),
    [spotInput.method, spotInput.quality, spotInput.board.length],
  );
  const notice = unshown === null ? null : unshownEndText(unshown);
  const solvedGrid = useMemo(() => {
    if (!resultShown) return null;
    if (streetLoading !== null) {
      // No figures while a street's rows are on their way: the grid says so.
      const title = `Loading the ${streetLoading} strategy…`;
      return { cellView: (_side: 'hero' | 'villain', cls: string): GridCellView => ({ text: `${cls}…`, title, className: 'cell-loading' }) };
    }
    if (streetNotKept !== null) {
      // No rows to show, and never another solve's: each cell says why.
      return { cellView: (_side: 'hero' | 'villain', cls: string): GridCellView => ({ text: cls, title: streetNotKept, className: 'cell-not-kept' }) };
    }
    const label = (key: string) => displayLabel(key, labelFractions);
    const views = (side: SideView, sideReachMap: Record<string, number> | null) => {
      const base = { mode: viewMode, data: side.data, keys: side.keys, colors: side.colors, reach: sideReachMap, label };
      return { large: solvedCellView(base), small: solvedCellView({ ...base, compact: true }) };
    };
    const heroCells = views(hero, reach?.hero ?? null);
    const villainCells = views(villain, reach?.villain ?? null);
    const previous = stale ? 'Result of the previous spot: ' : '';
    return {
      cellView: (side: 'hero' | 'villain', cls: string, compact: boolean): GridCellView | null => {
        const cells = side === 'hero' ? heroCells : villainCells;
        const view = (compact ? cells.small : cells.large)(cls);
        // A previous spot's figures are dimmed and say whose they are.
        if (!view || !stale) return view;
        return { ...view, title: `${previous}${view.title}`, className: `${view.className ?? ''} cell-stale`.trim() };
      },
    };
  }, [resultShown, streetLoading, streetNotKept, stale, viewMode, hero, villain, reach, labelFractions]);
  useWorkspaceSync({
    ws,
    world,
    setWorld,
    riverSolving,
    backgroundSolving,
    currentNode,
    viewMode,
    solverHeroEquity: solverEquity,
    heroRange: ws.heroRange,
    villainRange: villainPick.range,
    cardPick,
    solvedGrid,
    stale,
  });

  // The back end lets a kept result go when the next solve needs its room: the
  // page marks the result at once (its event), or when it next asks which
  // solves are kept (should the event be missed). That reply also tells a
  // result another solve or a load has replaced, or one of an earlier run of
  // the solver, each named as such: the let-go mark is only for a result the
  // back end says it let go for room.
  const releasable = world.info?.source === 'solve' && multi !== null && world.kind !== null && world.solveId ? { kind: world.kind, id: world.solveId } : null;
  const watchId = releasable && !world.gone ? releasable.id : null;
  const watchKind = releasable?.kind ?? null;
  useEffect(() => {
    if (watchId === null || watchKind === null) return;
    const mark = (gone: KeptGone) => setWorld((w) => (w.solveId === watchId && w.info?.source === 'solve' && !w.gone ? { ...w, gone } : w));
    let off: (() => void) | null = null;
    let live = true;
    void onKeptResultReleased(({ payload }) => {
      if (payload && payload.street === watchKind && payload.solve_id === watchId) mark('room');
    }).then((u) => {
      if (live) off = u;
      else u();
    });
    // Another page's solve or load replaces it as well as this page's: asked
    // while it is shown, one request at a time (a back end slow to answer is
    // not sent more of them).
    let asking = false;
    const ask = () => {
      if (asking) return;
      asking = true;
      commands
        .get_retained_solves()
        .then(
          (reply) => {
            const fate = live ? keptFateOf(reply, watchKind, watchId) : null;
            if (fate !== null && fate !== 'kept') mark(fate);
          },
          // Not known is not gone: asked again on the next tick.
          () => {},
        )
        .finally(() => {
          asking = false;
        });
    };
    ask();
    const timer = setInterval(ask, RELEASE_POLL_MS);
    return () => {
      live = false;
      off?.();
      clearInterval(timer);
    };
  }, [watchId, watchKind, setWorld]);

  useEffect(() => {
    publishTestState('solve', {
      riverSolving,
      backgroundSolving,
      progress,
      iteration,
      converging,
      convergence,
      stopping,
      error,
      resultShown,
      stale: staleParts,
      earlier,
      finishing,
      waitingToStart,
      waitingForOther,
      stopNote,
      notice,
      // The equity shown at the node, unrounded (percent).
      nodeEquity: solverEquity,
      loading: streetLoading,
      notKept: notKeptCard,
      kind: world.kind,
      // How the shown result was solved: a discounted solve's target and what it reached; null for CFR+.
      resultMethod: methodOfInfo(world.info),
      released: world.gone === 'room',
      // Gone otherwise: 'solve', 'load' or 'restart'; null while kept (or let go for room).
      replaced: world.gone && world.gone !== 'room' ? world.gone : null,
      noResult: setUpStop !== null,
      level: nav.level,
      pending: nav.pending,
      path: path.map((e) => e.label),
      firstKeys: nav.firstKeys,
      turnKeys: nav.turnKeys,
      dealtTurn: nav.dealtTurn,
      dealtRiver: nav.dealtRiver,
      nodeId: currentNode?.id ?? null,
      treeNodes: tree.nodes.length,
      rowsAtNode: currentNode?.strategy.length ?? 0,
    });
  }, [riverSolving, backgroundSolving, progress, iteration, converging, convergence, stopping, error, resultShown, staleParts, streetLoading, notKeptCard, earlier, finishing, waitingToStart, waitingForOther, stopNote, setUpStop, notice, solverEquity, world.kind, world.info, world.gone, nav, path, currentNode, tree]);
  useEffect(() => () => withdrawTestState('solve'), []);

  const value: SolveSession = {
    riverSolving,
    backgroundSolving,
    solving,
    elapsed,
    progress,
    iteration,
    converging,
    convergence,
    stopping,
    waitingToStart,
    waitingForOther,
    staleParts,
    streetLoading,
    streetNotKept,
    earlier,
    finishing,
    error,
    dismissError: () => setError(null),
    stopNote,
    setUpStop,
    notice,
    dismissNotice: () => setUnshown(null),
    resultShown,
    world,
    board,
    nextSolve,
    tree,
    path,
    currentNode,
    labelFractions,
    perHandEquity: { hero: heroEq, villain: villainEq },
    nodeEv,
    viewMode,
    setViewMode,
    showReach,
    setShowReach,
    hero,
    villain,
    heroClasses,
    villainClasses,
    selectedHeroClass: ws.spot.selectedHeroClass,
    selectedVillainClass: ws.spot.selectedVillainClass,
    solve,
    stopSolve,
    reset,
    takeEdge,
    back,
    canGoBack: canGoBack(nav),
    goToCrumb: crumb,
  };
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}
