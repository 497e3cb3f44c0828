// The workspace's solve session: solving and progress, the result being shown
// with its frozen ranges and fractions, the street tree and the walk across
// streets. It lives inside the workspace's provider, keeps the workspace's
// shared session in step (result, frozen values, dealt cards, node pot and
// stacks), and plugs the card pick and the solved grid views into the spot
// entry. The solve, strategy and street panels read it with useSolveSession().

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import type { RiverBundle } from '../bridge/records';
import { useAppState } from '../state/store';
import { useWorkspace } from '../workspace/context';
import { boardTexts } from '../workspace/spot';
import type { GridCellView } from '../components/RangeGrid';
import { publishTestState, withdrawTestState } from '../shell/testHook';
import type { FrozenSpot, SolverProgressReading } from './inputs';
import type { StopNote } from './stopRelease';
import { unshownEndText } from './solveLifecycle';
import { buildStreetTree, treeInputsKey, type StreetTree, type UiTreeNode } from '../strategy/tree';
import { attachSolverRows } from '../strategy/attach';
import { displayLabel, facingBetOrder, wireOrder } from '../strategy/actionKeys';
import { solvedCellView, type ViewMode } from '../strategy/cellView';
import { sideReach, sideView, type SideView } from '../strategy/sideViews';
import { classReach } from '../strategy/reach';
import { nodeEquity, rangeAtNode } from '../equity/nodeEquity';
import {
  canGoBack,
  carriedInto,
  goBack,
  goToCrumb,
  moveAlong,
  resolvePath,
  streetNotKept as notKeptStreet,
  type CarriedReach,
  type NavWorld,
  type PathEntry,
} from '../streets/navigation';
import { nodeEvAt, nodeEvRequest } from '../streets/nodeEv';
import { useNodeEv, type NodeEv } from '../streets/useNodeEv';
import { useCardPick } from '../streets/useCardPick';
import { useWorkspaceSync } from './useWorkspaceSync';
import { useSolveSpot } from './useSolveSpot';
import { useSolveRun } from './useSolveRun';
import { emptyWorld, notKeptText, type SessionWorld } from './sessionWorld';

export interface SolveSession {
  riverSolving: boolean;
  backgroundSolving: boolean;
  solving: boolean;
  elapsed: number;
  progress: number;
  /** This solve's iteration, null during set-up (before the first iteration). */
  iteration: SolverProgressReading | null;
  /** Stop Solve (or Reset) was pressed and the solve has not answered yet. */
  stopping: boolean;
  /** The solve running is one the back end ran before the page opened. */
  earlier: boolean;
  /** SOLVE was refused while a stopped solve still builds its result: the page waits for that result. */
  finishing: boolean;
  /** SOLVE was refused while a stopped solve whose result is not shown still builds it: the page starts once it has ended. */
  waitingToStart: boolean;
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
  /** How a solve ended whose result was not shown because another situation was on screen; null otherwise. */
  notice: string | null;
  dismissNotice: () => void;

  resultShown: boolean;
  world: SessionWorld;
  /** The board with dealt navigation cards in their places. */
  board: string[];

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

function fractionsOf(w: NavWorld, frozen: FrozenSpot | null, liveRiver: number[]): number[] {
  if ((!w.shown && !w.multi) || !frozen) return liveRiver;
  if (!w.multi) return frozen.river;
  if (w.nav.level === 'root') return frozen.first ?? frozen.river;
  if (w.nav.level === 'turn') return frozen.second ?? frozen.river;
  return frozen.river;
}

interface Start {
  pot: number;
  hero: number;
  villain: number;
}

function startOf(w: NavWorld, first: Start): Start {
  if (w.nav.level === 'river' && w.nav.riverStart) return w.nav.riverStart;
  if (w.nav.level !== 'root' && w.nav.turnStart) return w.nav.turnStart;
  return first;
}

export function SolveSessionProvider({ children }: { children?: ReactNode }) {
  const { state } = useAppState();
  const ws = useWorkspace();
  const [world, setWorld] = useState<SessionWorld>(emptyWorld);
  const [viewMode, setViewMode] = useState<ViewMode>('strategy');
  const [showReach, setShowReach] = useState(false);
  const { nav, frozen, multi } = world;
  const resultShown = world.shown !== null || multi !== null;

  // ---- spot values ----
  const board = useMemo(() => boardTexts(ws.spot, { turn: nav.dealtTurn, river: nav.dealtRiver }), [ws.spot, nav.dealtTurn, nav.dealtRiver]);
  // The tree starts from the pot and stack the shown result was solved with;
  // before a solve, from those a solve would be sent (CO's stack for both).
  const firstStart = useMemo<Start>(
    () =>
      resultShown && frozen
        ? { pot: frozen.pot, hero: frozen.stack, villain: frozen.stack }
        : { pot: ws.spot.startingPot, hero: ws.heroStack, villain: ws.heroStack },
    [resultShown, frozen, ws.spot.startingPot, ws.heroStack],
  );

  // ---- the spot a solve would be sent, and whether the shown result is its ----
  const { liveFractions, villainPick, spotInput, staleParts } = useSolveSpot({ state, ws, resultShown, frozen, setWorld });

  // ---- the solve's run: start, Stop, Reset, owed results, elapsed time and progress ----
  const run = useSolveRun({ ws, setWorld, setViewMode, resultShown, staleParts, spotInput });
  const { riverSolving, backgroundSolving, solving, elapsed, progress, iteration, stopping, earlier, finishing, waitingToStart } = run;
  const { error, setError, stopNote, unshown, setUnshown, solve, stopSolve, reset } = run;

  // ---- the street tree with the solver's rows ----
  const treeFractions = fractionsOf(world, frozen, liveFractions.river);
  // Labels name sizes with the fractions of the street being shown, so a flop
  // line is not labelled with the river's sizes.
  const labelFractions = treeFractions;
  const start = startOf(world, firstStart);
  const treeKey = treeInputsKey(start.pot, start.hero, start.villain, treeFractions);
  const baseTree = useMemo(
    () => buildStreetTree(start.pot, start.hero, start.villain, treeFractions),
    // Rebuilt only when the pot, stacks or fractions change (compared as texts).
    [treeKey],
  );
  const tree = useMemo(
    () => withSolverRows(baseTree, world, frozen, (line) => console.log(line)),
    // Only the rows shown, the result, the street and the frozen fractions count.
    [baseTree, world.shown, multi, nav.level, frozen],
  );

  const path = useMemo(() => resolvePath(nav.path, tree) ?? nav.path, [nav.path, tree]);
  const currentId = path[path.length - 1]?.nodeId ?? -1;
  const currentNode = tree.nodes[currentId] ?? null;
  useEffect(() => {
    if (tree.nodes.length > 0 && !currentNode) console.warn(`[solver UI] Missing tree node id ${currentId} — may be outside solved range.`);
    else if (resultShown && currentNode && currentNode.actions.length > 0 && currentNode.strategy.length === 0)
      console.log(`[solver UI] No strategy for decision node ${currentNode.id} (${currentNode.actor}) — deeper node, display only.`);
  }, [tree, currentNode, currentId, resultShown]);

  // ---- per-side figures ----
  // The class weights every solve is sent (river, turn and flop alike).
  const heroClasses = useMemo(
    () => (resultShown && frozen ? frozen.heroRange.hands : ws.heroRange.hands),
    [resultShown, frozen, ws.heroRange],
  );
  const villainClasses = useMemo(
    () => (resultShown && frozen ? frozen.villainRange.hands : villainPick.range.hands),
    [resultShown, frozen, villainPick],
  );
  const evRequest = useMemo(() => (resultShown && !solving ? nodeEvRequest(world) : null), [resultShown, solving, world]);
  const streetNodeEv = useNodeEv(evRequest, world.solveId ?? null);
  const nodeEv = useMemo(() => nodeEvAt(path, streetNodeEv), [path, streetNodeEv]);
  const focusIndex = ws.villains.findIndex((v) => v.id === ws.focusedVillain?.id);
  const offFirstStreet = nav.level !== 'root';
  const carried = carriedInto(nav);
  // Equity at the node: each range weighed by range weight × reach along the line.
  const heroHere = useMemo(() => sideReach({ tree, path, side: 'hero', carried, offFirstStreet }), [tree, path, carried, offFirstStreet]);
  const villainHere = useMemo(() => sideReach({ tree, path, side: 'villain', carried, offFirstStreet }), [tree, path, carried, offFirstStreet]);
  const atNode = useMemo(
    () => (resultShown ? nodeEquity(board, rangeAtNode(heroHere, heroClasses), rangeAtNode(villainHere, villainClasses)) : null),
    [resultShown, board, heroHere, villainHere, heroClasses, villainClasses],
  );
  const heroEq = resultShown ? atNode?.heroByClass ?? {} : ws.equity?.heroPerHand ?? null;
  const villainEq = resultShown ? atNode?.villainByClass ?? {} : (focusIndex >= 0 ? ws.equity?.villainPerHand?.[focusIndex] : null) ?? null;
  const hero = useMemo(
    () => sideView({ tree, path, side: 'hero', classes: heroClasses, board, nodeEv: nodeEv?.hero ?? null, equities: heroEq, carried, offFirstStreet }),
    [tree, path, heroClasses, board, nodeEv, heroEq, carried, offFirstStreet],
  );
  const villain = useMemo(
    () => sideView({ tree, path, side: 'villain', classes: villainClasses, board, nodeEv: nodeEv?.villain ?? null, equities: villainEq, carried, offFirstStreet }),
    [tree, path, villainClasses, board, nodeEv, villainEq, carried, offFirstStreet],
  );

  // The reach at the end of a line through a street's tree, from what that street was carried.
  const reachAt = useCallback((p: readonly PathEntry[], t: StreetTree, from: CarriedReach | null): CarriedReach => {
    const resolved = resolvePath(p, t) ?? p.slice();
    const args = { tree: t, path: resolved, carried: from, offFirstStreet: from !== null };
    return { hero: sideReach({ ...args, side: 'hero' }), villain: sideReach({ ...args, side: 'villain' }) };
  }, []);
  const reach = useMemo(
    () => (showReach && resultShown ? { hero: classReach(hero.reach, heroClasses), villain: classReach(villain.reach, villainClasses) } : null),
    [showReach, resultShown, hero, villain, heroClasses, villainClasses],
  );

  // ---- navigation ----
  const takeEdge = useCallback(
    (edgeIndex: number) => setWorld((w) => ({ ...w, ...moveAlong(withPath(w, path), tree, edgeIndex, reachAt, console.log) })),
    [tree, reachAt, path],
  );
  const back = useCallback(() => setWorld((w) => ({ ...w, ...goBack(withPath(w, path), tree, reachAt) })), [tree, reachAt, path]);
  const crumb = useCallback(
    (index: number) => {
      // The tree of the street a crumb leads to, with that street's rows (its reach is read from them).
      const treeFor = (w: NavWorld) => {
        const s = startOf(w, firstStart);
        return withSolverRows(buildStreetTree(s.pot, s.hero, s.villain, fractionsOf(w, frozen, liveFractions.river)), w, frozen);
      };
      setWorld((w) => ({ ...w, ...goToCrumb(withPath(w, path), index, treeFor, reachAt) }));
    },
    [reachAt, path, frozen, firstStart, liveFractions.river],
  );
  const cardPick = useCardPick(world, setWorld, board);

  // ---- the workspace's shared session and plugs ----
  const solverEquity = atNode?.hero != null ? atNode.hero * 100 : null;
  const streetLoading = nav.loading?.label ?? null;
  const notKeptAt = notKeptStreet(nav);
  const notKeptCard = notKeptAt?.card ?? null;
  const streetNotKept = notKeptAt !== null ? notKeptText(world.info, notKeptAt.street, notKeptAt.why) : null;
  const stale = staleParts.length > 0;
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
  });

  useEffect(() => {
    publishTestState('solve', {
      riverSolving,
      backgroundSolving,
      progress,
      iteration,
      stopping,
      error,
      resultShown,
      stale: staleParts,
      earlier,
      finishing,
      waitingToStart,
      stopNote,
      notice,
      // The equity shown at the node, unrounded (percent).
      nodeEquity: solverEquity,
      loading: streetLoading,
      notKept: notKeptCard,
      kind: world.kind,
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
  }, [riverSolving, backgroundSolving, progress, iteration, stopping, error, resultShown, staleParts, streetLoading, notKeptCard, earlier, finishing, waitingToStart, stopNote, notice, solverEquity, world.kind, nav, path, currentNode, tree]);
  useEffect(() => () => withdrawTestState('solve'), []);

  const value: SolveSession = {
    riverSolving,
    backgroundSolving,
    solving,
    elapsed,
    progress,
    iteration,
    stopping,
    waitingToStart,
    staleParts,
    streetLoading,
    streetNotKept,
    earlier,
    finishing,
    error,
    dismissError: () => setError(null),
    stopNote,
    notice,
    dismissNotice: () => setUnshown(null),
    resultShown,
    world,
    board,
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

/** A street's tree with the solver's rows of the world's street attached. */
function withSolverRows(base: StreetTree, w: NavWorld, frozen: FrozenSpot | null, log: (line: string) => void = () => {}): StreetTree {
  if (!w.shown) return base;
  const onFirstStreetOfMulti = w.multi !== null && w.nav.level === 'root';
  const wire = wireOrder(onFirstStreetOfMulti && frozen?.first ? frozen.first : frozen?.river ?? []);
  const orders = { wire, facingBet: facingBetOrder(frozen?.river ?? []) };
  const deeper = onFirstStreetOfMulti ? w.multi!.turn_node_strategies : w.shown.river_node_strategies;
  return attachSolverRows(base, w.shown, orders, deeper ?? [], log).tree;
}

/** The world with the path's node ids as resolved in the current tree. */
function withPath(w: SessionWorld, resolved: PathEntry[]): SessionWorld {
  if (resolved.length !== w.nav.path.length || resolved.some((e, i) => e.label !== w.nav.path[i].label)) return w;
  return { ...w, nav: { ...w.nav, path: resolved } };
}

export type { RiverBundle };
