// The workspace's solve session: solving and progress, the result being shown
// with its frozen ranges and fractions, the street tree and the walk across
// streets. It lives inside the workspace's provider, keeps the workspace's
// shared session in step (result, frozen values, dealt cards, node pot and
// stacks), and plugs the card pick and the solved grid views into the spot
// entry. The solve, strategy and street panels read it with useSolveSession().

import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { commands, onSolveFlopResult, onSolveTurnResult } from '../bridge/commands';
import { commandTransport, errorText } from '../bridge/commandClient';
import type { RiverBundle, SolveTurnOutput } from '../bridge/records';
import { useAppState } from '../state/store';
import { useWorkspace } from '../workspace/context';
import { boardTexts } from '../workspace/spot';
import type { GridCellView } from '../components/RangeGrid';
import { publishTestState, withdrawTestState } from '../shell/testHook';
import { prepareSolve, type FrozenSpot, type SolveKind, type SolverProgressReading } from './inputs';
import { jobEndOf, PROGRESS_POLL_MS, runBackgroundSolve, STATUS_POLL_SOON_MS, type JobEnd } from './background';
import { solveSpotText, spotKeyOf } from './spotKey';
import { stopNoteOf, watchStop, type StopNote, type StopStatus } from './stopRelease';
import { createSolveLifecycle, unshownEndText, type HeldSolve, type SolveFate, type StopRecord, type UnshownEnd } from './solveLifecycle';
import { firstStreetBundle, normalizeBundle, normalizeMultiStreet, slimBundleSummary } from './results';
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
  type MultiKind,
  type NavWorld,
  type PathEntry,
} from '../streets/navigation';
import { nodeEvAt, nodeEvRequest } from '../streets/nodeEv';
import { useNodeEv, type NodeEv } from '../streets/useNodeEv';
import { useCardPick } from '../streets/useCardPick';
import { useWorkspaceSync } from './useWorkspaceSync';
import { useSolveSpot } from './useSolveSpot';
import { emptyWorld, notKeptText, type ResultInfo, type SessionWorld } from './sessionWorld';

/** The back end's refusal of a flop or turn solve while another job has not stored its outcome. */
export const ALREADY_RUNNING = 'A solve is already running; stop it first';

/** A start called off (Stop, Reset or a load) while it waited for a stopped solve's end. */
const START_CALLED_OFF = new Error('the solve was called off before it started');

/** Waits until the back end runs no flop or turn job; false when `goOn` calls the wait off first. */
async function untilNoJobRuns(goOn: () => boolean): Promise<boolean> {
  const runs = (v: unknown) => v !== null && typeof v === 'object' && (v as { status?: unknown }).status === 'running';
  for (;;) {
    if (!goOn()) return false;
    const [flop, turn] = await Promise.all([commands.get_flop_solve_status().catch(() => null), commands.get_turn_solve_status().catch(() => null)]);
    if (!runs(flop) && !runs(turn)) return goOn();
    await new Promise((resolve) => setTimeout(resolve, STATUS_POLL_SOON_MS));
  }
}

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

/** Solves reach the back end through the desktop window's handler or the local bridge that served the page. */
export function solverReachable(): boolean {
  if (typeof window === 'undefined') return false;
  if (commandTransport() === 'window') return true;
  return typeof fetch === 'function' && /^https?:$/.test(window.location?.protocol ?? '');
}

export const NOT_IN_WINDOW = 'The solver runs only inside the Tevlo Solver window, or in the page its local bridge serves.';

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
  const [riverSolving, setRiverSolving] = useState(false);
  const [backgroundSolving, setBackgroundSolving] = useState(false);
  const [elapsed, setElapsed] = useState(0);
  const [progress, setProgress] = useState(0);
  const [iteration, setIteration] = useState<SolverProgressReading | null>(null);
  const [stopping, setStopping] = useState(false);
  // A solve the back end was already running when the page opened (the page
  // was reloaded): shown as running, with Stop, its result dropped.
  const [earlier, setEarlier] = useState(false);
  // Progress is asked for once the solve has reset it: at once for a river
  // solve, after the start is acknowledged for a background one.
  const [progressLive, setProgressLive] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [stopNote, setStopNote] = useState<StopNote | null>(null);
  // A solve that ended while another situation was on screen: said, never shown over it.
  const [unshown, setUnshown] = useState<UnshownEnd | null>(null);
  // Which solve is the page's, its stop, a stopped one still owed, and what becomes of each end.
  const [life] = useState(createSolveLifecycle);
  // SOLVE was refused because the stopped solve is still finishing: the page waits for it.
  const [finishing, setFinishing] = useState(false);
  const [waitingToStart, setWaitingToStart] = useState(false);
  const [viewMode, setViewMode] = useState<ViewMode>('strategy');
  const [showReach, setShowReach] = useState(false);
  const timer = useRef<{ id: ReturnType<typeof setInterval> | null; started: number }>({ id: null, started: 0 });
  const solving = riverSolving || backgroundSolving;
  const { nav, frozen, multi } = world;
  const resultShown = world.shown !== null || multi !== null;

  // ---- elapsed time (runs until the solve's result is applied, even off screen) ----
  // Counted from `started`: now for a new solve, its own start for one waited for again.
  const startTimer = useCallback((started: number = Date.now()) => {
    if (timer.current.id !== null) clearInterval(timer.current.id);
    const t = { id: null as ReturnType<typeof setInterval> | null, started };
    timer.current = t;
    setElapsed((Date.now() - started) / 1000);
    t.id = setInterval(() => setElapsed((Date.now() - t.started) / 1000), 100);
  }, []);
  const stopTimer = useCallback(() => {
    const t = timer.current;
    if (t.id !== null) clearInterval(t.id);
    t.id = null;
    if (t.started > 0) setElapsed((Date.now() - t.started) / 1000);
  }, []);

  // ---- progress poll while solving ----
  useEffect(() => {
    if (!solving || !progressLive) return;
    let live = true;
    setProgress(0);
    setIteration(null);
    const track = life.tracker();
    const ask = () =>
      commands.get_solver_progress().then(
        (reply) => {
          const r = live ? track.take(reply) : null;
          if (r === null) return;
          setProgress(Math.min(100, Math.round((r.current / r.total) * 100)));
          setIteration(r.current > 0 ? r : null);
        },
        () => {},
      );
    void ask();
    const id = setInterval(ask, PROGRESS_POLL_MS);
    return () => {
      live = false;
      clearInterval(id);
    };
  }, [solving, progressLive, life]);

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
  // An error speaks of the spot it came from: once that spot changes, it goes.
  const errorSpot = useRef<string | null>(null);
  const spotText = useMemo(() => (error === null ? null : solveSpotText(spotInput)), [error, spotInput]);
  useEffect(() => {
    if (error === null || spotText === null) errorSpot.current = null;
    else if (errorSpot.current === null) errorSpot.current = spotText;
    else if (errorSpot.current !== spotText) setError(null);
  }, [error, spotText]);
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

  // ---- solving ----
  const showResult = useCallback((next: SessionWorld) => {
    setWorld(next);
    setStopNote(null);
    setViewMode('strategy');
  }, []);

  // SOLVE is given back without the stopped solve's end: the page no longer waits for it.
  const giveSolveBack = useCallback(
    (stop: StopRecord) => {
      life.release(stop);
      stopTimer();
      setStopping(false);
      setFinishing(false);
      setEarlier(false);
      setRiverSolving(false);
      setBackgroundSolving(false);
    },
    [stopTimer, life],
  );

  // A stop always ends: without the job's end in time, SOLVE is given back and
  // the status, once it answers, is told.
  const watchStopped = useCallback(
    (token: number, kind: SolveKind, stop: StopRecord) => {
      // Whether its result is still to be shown is read when the note is made.
      const note = (status: StopStatus | null) => stopNoteOf(kind, status, life.fate(token) === 'show');
      life.watch(
        watchStop({
          ended: () => life.over(token),
          askStatus: kind === 'river' ? commands.get_solver_progress : kind === 'turn' ? commands.get_turn_solve_status : commands.get_flop_solve_status,
          release: () => {
            const said = note(null);
            console.log('[STOP SOLVE] Force-resetting UI state:', said.detail);
            giveSolveBack(stop);
            setStopNote(said);
          },
          tell: (status) => {
            const said = note(status);
            console.log('[STOP SOLVE] Status after the stop:', said.detail);
            setStopNote(said);
          },
        }),
      );
    },
    [giveSolveBack, life],
  );

  // The stopped solve a refused SOLVE found still finishing is the page's
  // again: its result is shown when it comes (at once when it already has),
  // with the same wait as after Stop.
  const resumeOwed = useCallback(
    (h: HeldSolve) => {
      const deferred = life.resume(h);
      setError(null);
      setStopNote(null);
      setProgressLive(false);
      if (deferred) {
        deferred();
        return;
      }
      console.log('[solve] The stopped solve is still finishing; waiting for its result');
      setBackgroundSolving(true);
      setStopping(true);
      setFinishing(true);
      if (h.started > 0) startTimer(h.started);
      watchStopped(h.token, h.kind, h.stop);
    },
    [startTimer, watchStopped, life],
  );

  const solve = useCallback(() => {
    if (riverSolving || backgroundSolving || stopping) return;
    setUnshown(null);
    // SOLVE on a result of this very spot starts over; on one of a previous
    // spot it solves the spot now entered.
    if (resultShown && staleParts.length === 0) {
      setWorld(emptyWorld());
      return;
    }
    if (!solverReachable()) {
      setError(NOT_IN_WINDOW);
      return;
    }
    setError(null);
    setStopNote(null);
    const prepared = prepareSolve(spotInput);
    if (!prepared.ok) {
      setError(prepared.error);
      return;
    }
    const req = prepared.request;
    req.frozen.key = spotKeyOf(spotInput);
    const total = req.input.iterations ?? 0;
    // A stopped flop or turn solve given up on stays owed until the back end takes this start.
    const token = life.begin(req.kind, total, timer.current.started);
    // Applied now while this solve is the page's; kept for later while a newer SOLVE's start is unanswered.
    const whenOwner = (apply: (fate: SolveFate) => void) => {
      const fate = life.fate(token);
      if (fate === 'held') life.defer(token, () => apply(life.fate(token)));
      else if (fate !== 'gone') apply(fate);
    };
    const track = life.tracker();
    setStopping(false);
    setFinishing(false);
    setProgressLive(req.kind === 'river');
    startTimer();
    const startedAt = Date.now();
    // How the result is labelled: solved to its end, or stopped at an iteration.
    const infoFor = (end: JobEnd | null = null): ResultInfo => {
      const seconds = (Date.now() - startedAt) / 1000;
      // The back end's word on the job's end comes first.
      if (end && end.stopped !== null) {
        // The job's own iteration, of its own count (the shared counters may read another solve's).
        const stopAt = end.stopped && end.iteration !== null ? { current: end.iteration, total } : null;
        return { source: 'solve', seconds, stopped: end.stopped, stopAt, token };
      }
      const stop = life.stopOf(token);
      if (stop) {
        void stop.at.then((at) => {
          const stopAt = track.mixed() ? null : at;
          setWorld((w) => (w.info?.source === 'solve' && w.info.token === token ? { ...w, info: { ...w.info, stopAt } } : w));
        });
      }
      return { source: 'solve', seconds, stopped: stop !== null, stopAt: null, token };
    };
    const finished = () => {
      life.end(token);
      stopTimer();
      setStopping(false);
      setFinishing(false);
      setEarlier(false);
      // A note that the stopped solve is still finishing holds no more.
      setStopNote(null);
    };
    if (req.kind === 'river') {
      setRiverSolving(true);
      console.log('[solve] payload:', req.input);
      commands
        .solve(req.input)
        .then(
          (reply) => {
            const fate = life.fate(token);
            if (fate === 'show') showResult({ ...emptyWorld(), shown: normalizeBundle(reply), frozen: req.frozen, info: infoFor() });
            else if (fate === 'notice') setUnshown({ ended: 'finished' });
          },
          (e) => {
            const fate = life.fate(token);
            if (fate === 'show') setError(`Solver error: ${errorText(e) || 'Unknown error — check dev console for details.'}`);
            else if (fate === 'notice') setUnshown({ ended: 'failed', reason: errorText(e) });
          },
        )
        .finally(() => {
          if (!life.current(token)) return;
          finished();
          setRiverSolving(false);
        });
      return;
    }
    setBackgroundSolving(true);
    const isTurn = req.kind === 'turn';
    const kind: MultiKind = isTurn ? 'turn' : 'flop';
    if (isTurn) console.log('🎯 SOLVE TURN PAYLOAD:', req.input);
    else {
      console.log('SOLVE FLOP PAYLOAD:', req.input);
      console.log(
        '[flop solver] classes:',
        Object.keys(req.frozen.heroRange.hands).length,
        Object.keys(req.frozen.villainRange.hands).length,
        'combos:',
        req.input.hero_range.length,
        req.input.villain_range.length,
        'samples:',
        req.input.hero_range.slice(0, 5),
        req.input.villain_range.slice(0, 5),
      );
    }
    const send = (): Promise<unknown> => (req.kind === 'turn' ? commands.solve_turn(req.input) : req.kind === 'flop' ? commands.solve_flop(req.input) : Promise.resolve());
    // Refused while a stopped solve whose result is not shown still builds it
    // (one Reset dropped, or another page's): sent again once it has ended,
    // unless Stop, Reset or a load calls this one off meanwhile.
    const sendAfterStopped = (e: unknown): Promise<unknown> => {
      if (!errorText(e).includes(ALREADY_RUNNING) || !life.startsAfterStop(token)) throw e;
      console.log('[solve] The stopped solve is still finishing; this solve starts once it has ended');
      setWaitingToStart(true);
      return untilNoJobRuns(() => life.fate(token) === 'show' && !life.stopPending(token))
        .finally(() => setWaitingToStart(false))
        .then((free) => {
          if (!free) throw START_CALLED_OFF;
          return send();
        });
    };
    // A stopped solve the page no longer shows has not ended yet: the start
    // is likely refused until it has, so the wait is said from the first moment.
    const waitsFirst = life.startsAfterStop(token);
    if (waitsFirst) setWaitingToStart(true);
    void runBackgroundSolve<SolveTurnOutput>({
      listen: isTurn ? onSolveTurnResult : onSolveFlopResult,
      start: () =>
        send()
          .catch(sendAfterStopped)
          .finally(() => {
            if (waitsFirst && life.current(token)) setWaitingToStart(false);
          })
          .then((reply) => {
            // Taken: a stopped solve still owed is owed no more.
            if (life.taken(token)) setProgressLive(true);
            return reply;
          }),
      poll: isTurn ? commands.get_turn_solve_status : commands.get_flop_solve_status,
      stopping: () => life.stopPending(token),
      abandoned: () => life.abandoned(token),
      onResult: (raw, end) =>
        whenOwner((fate) => {
          if (fate === 'show') {
            const result = normalizeMultiStreet(raw);
            if (!isTurn) console.log('[flop solver] SLIM BUNDLE received:', slimBundleSummary(result));
            showResult({ ...emptyWorld(), multi: result, kind, shown: firstStreetBundle(result), frozen: req.frozen, info: infoFor(end), solveId: end.solve ?? null });
          } else if (fate === 'notice') setUnshown({ ended: 'finished' });
          finished();
          setBackgroundSolving(false);
        }),
      onFailure: (text) =>
        whenOwner((fate) => {
          if (fate === 'show') setError(`${isTurn ? 'Turn' : 'Flop'} solver error: ${text || 'Unknown error — check dev console.'}`);
          else if (fate === 'notice') setUnshown({ ended: 'failed', reason: text });
          finished();
          setBackgroundSolving(false);
        }),
      onStartError: (e) => {
        if (e === START_CALLED_OFF) {
          finished();
          setBackgroundSolving(false);
          return;
        }
        const refusal = life.refused(token, errorText(e).includes(ALREADY_RUNNING));
        if (refusal.to === 'gone') return;
        if (refusal.to === 'resume') {
          // Refused because the stopped job still builds its result: wait for it again.
          resumeOwed(refusal.owed);
          return;
        }
        if (isTurn) setError(`Turn solver error: ${errorText(e) || 'Unknown error — check dev console.'}`);
        else setError(`Flop solver error: ${`${errorText(e)}${e instanceof Error && e.stack ? `\n${e.stack}` : ''}`.slice(0, 400)}`);
        finished();
        setBackgroundSolving(false);
      },
      onPollError: (e) => console.warn(isTurn ? '[turn solver] Poll error (non-fatal):' : '[flop solver] Poll error (non-fatal):', e),
    });
  }, [riverSolving, backgroundSolving, stopping, resultShown, staleParts, spotInput, startTimer, stopTimer, showResult, resumeOwed, life]);

  // Stops the page's solve and waits for its end. `said` logs the Stop
  // button's lines; Reset sends its cancel without a word (errors ignored).
  const requestStop = useCallback(
    (said: boolean) => {
      const token = life.token();
      const track = life.tracker();
      if (said) console.log('[STOP SOLVE] Button clicked, calling cancel_solve...');
      setStopping(true);
      // The iteration the solve stops at: read once the cancel is in (the
      // running iteration completes, no further one starts), else the last reading.
      // Where another solve counts on the same counters, no iteration read
      // there is surely this one's: the result then says it stopped early.
      const own = (r: SolverProgressReading | null) => (track.mixed() ? null : r);
      const at = commands.cancel_solve().then(
        () => {
          if (said) console.log('[STOP SOLVE] cancel_solve invoked successfully');
          return commands.get_solver_progress().then(
            (reply) => own(track.take(reply) ?? track.last()),
            () => own(track.last()),
          );
        },
        (e) => {
          if (said) console.error('[STOP SOLVE] cancel_solve failed:', e);
          return own(track.last());
        },
      );
      // The page waits for the stopped job's answer (SOLVE stays disabled):
      // the back end runs one solve at a time, and the answer is this job's.
      watchStopped(token, life.kindOf(token), life.stop(at));
    },
    [watchStopped, life],
  );
  const stopSolve = useCallback(() => requestStop(true), [requestStop]);
  useEffect(() => () => life.watch(null), [life]);

  // A job still running when the page opens is shown until it ends, so the
  // page never leaves running a solve it does not show.
  useEffect(() => {
    if (!solverReachable()) return;
    let live = true;
    const ask = (poll: () => Promise<unknown>) => poll().catch(() => null);
    void Promise.all([ask(commands.get_flop_solve_status), ask(commands.get_turn_solve_status)]).then(([flop, turn]) => {
      // Only a back end that numbers its jobs tells which job is running.
      const runs = (v: unknown) => jobEndOf(v).job !== null && (v as { status?: unknown }).status === 'running';
      const kind = runs(flop) ? 'flop' : runs(turn) ? 'turn' : null;
      if (!live || kind === null) return;
      const token = life.adopt(kind);
      if (token === null) return;
      setEarlier(true);
      setBackgroundSolving(true);
      setProgressLive(true);
      startTimer();
      // Its end is told (unless Reset dropped it), never shown.
      const over = (end: UnshownEnd | null) => {
        if (!life.current(token)) return;
        if (end && life.fate(token) === 'notice') setUnshown(end);
        life.end(token);
        stopTimer();
        setStopping(false);
        setEarlier(false);
        setBackgroundSolving(false);
        setStopNote(null);
      };
      void runBackgroundSolve<SolveTurnOutput>({
        listen: kind === 'turn' ? onSolveTurnResult : onSolveFlopResult,
        start: () => Promise.resolve(),
        poll: kind === 'turn' ? commands.get_turn_solve_status : commands.get_flop_solve_status,
        stopping: () => life.stopPending(token),
        abandoned: () => !life.current(token),
        onResult: () => over({ ended: 'finished' }),
        onFailure: (reason) => over({ ended: 'failed', reason }),
        onStartError: () => over(null),
        onPollError: (e) => console.warn('[solve] Poll error (non-fatal):', e),
      });
    });
    return () => {
      live = false;
    };
    // Once, when the workspace opens.
  }, []);

  const { resetSpot } = ws;
  const reset = useCallback(() => {
    // A running solve is stopped, its result dropped without a word: the page
    // does not leave a job running that it no longer shows. Nothing of it is
    // shown any more, so SOLVE is given back at once; one pressed while the
    // stopped job still builds its result waits for its end and starts.
    life.reset(solving);
    if (solving) {
      if (!stopping) requestStop(false);
      const stop = life.stopOf(life.token());
      if (stop !== null && !stop.released) {
        life.watch(null);
        giveSolveBack(stop);
      }
    } else {
      commands.cancel_solve().catch(() => {});
    }
    setIteration(null);
    const t = timer.current;
    if (t.id !== null) clearInterval(t.id);
    timer.current = { id: null, started: 0 };
    setElapsed(0);
    setProgress(0);
    setWorld(emptyWorld());
    setError(null);
    setStopNote(null);
    setUnshown(null);
    setViewMode('strategy');
    resetSpot();
    console.log('[RESET] Full workspace reset — solver stopped, memory freed');
  }, [resetSpot, solving, stopping, requestStop, giveSolveBack, life]);

  // A situation loaded on the SAVED screen replaces the spot while the
  // workspace stays open: a solve still running, or a stopped one whose result
  // is still owed, is no longer the page's result; its end is told, not shown.
  // A running one is shown as one the page did not start, with Stop.
  // A stopped one's wait ends at once: its partial result will not be shown
  // over the loaded situation (its end is still told).
  const epochSeen = useRef(ws.session.resultEpoch);
  useLayoutEffect(() => {
    if (ws.session.resultEpoch === epochSeen.current) return;
    epochSeen.current = ws.session.resultEpoch;
    const stop = solving ? life.stopOf(life.token()) : null;
    life.replaced();
    setError(null);
    setStopNote(null);
    setUnshown(null);
    if (stop !== null && !stop.released) {
      life.watch(null);
      giveSolveBack(stop);
    } else if (solving) setEarlier(true);
  }, [ws.session.resultEpoch, solving, life, giveSolveBack]);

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
