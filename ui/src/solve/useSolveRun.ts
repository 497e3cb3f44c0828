// The solve's run: SOLVE, Stop and Reset, a stopped solve still owed, a job
// the back end already ran when the page opened, and a situation loaded over
// a solve. Which solve is the page's and what becomes of each end is decided
// by the solve's lifecycle; this hook drives it and keeps the state the
// controls read.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { commands, onSolveFlopResult, onSolveTurnResult } from '../bridge/commands';
import { commandTransport, errorText } from '../bridge/commandClient';
import type { SolveTurnOutput } from '../bridge/records';
import type { WorkspaceContextValue } from '../workspace/context';
import type { ViewMode } from '../strategy/cellView';
import type { MultiKind } from '../streets/navigation';
import { prepareSolve, type SolveKind, type SolveSpot, type SolverProgressReading } from './inputs';
import { jobEndOf, ranForMs, runBackgroundSolve, STATUS_POLL_SOON_MS, type JobEnd } from './background';
import { solveSpotText, spotKeyOf } from './spotParts';
import { stopNoteOf, watchStop, type StopNote, type StopStatus } from './stopRelease';
import { createSolveLifecycle, takeEnd, type HeldSolve, type SolveFate, type StopRecord, type UnshownEnd } from './solveLifecycle';
import { firstStreetBundle, normalizeBundle, normalizeMultiStreet, slimBundleSummary } from './results';
import { emptyWorld, type ResultInfo, type SessionWorld, type SetUpStop } from './sessionWorld';
import { useSolveProgress } from './useSolveProgress';
import { methodReportOf } from './method';

/** The back end's refusal of a flop or turn solve while another job has not stored its outcome. */
const ALREADY_RUNNING = 'A solve is already running; stop it first';

/** A start called off (Stop, Reset or a load) while it waited for a stopped solve's end. */
const START_CALLED_OFF = new Error('the solve was called off before it started');

/** Whether a job ended stopped: as the back end told, else whether the page stopped it. */
function stoppedEnd(end: JobEnd, stop: StopRecord | null): boolean {
  return end.stopped ?? stop !== null;
}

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

/** A flop or turn reply with no first-street rows: the solve left no result (it was stopped in its set-up). */
export function leftNoRows(raw: unknown): boolean {
  const rows = raw !== null && typeof raw === 'object' ? (raw as { turn_hero?: unknown }).turn_hero : undefined;
  return !Array.isArray(rows) || rows.length === 0;
}

/** Whether the back end runs a flop or turn job now. Only a back end that numbers its jobs is asked to be waited for. */
async function aJobRuns(): Promise<boolean> {
  const runs = (v: unknown) => jobEndOf(v).job !== null && (v as { status?: unknown }).status === 'running';
  const [flop, turn] = await Promise.all([commands.get_flop_solve_status().catch(() => null), commands.get_turn_solve_status().catch(() => null)]);
  return runs(flop) || runs(turn);
}

/** Solves reach the back end through the desktop window's handler or the local bridge that served the page. */
function solverReachable(): boolean {
  if (typeof window === 'undefined') return false;
  if (commandTransport() === 'window') return true;
  return typeof fetch === 'function' && /^https?:$/.test(window.location?.protocol ?? '');
}

const NOT_IN_WINDOW = 'The solver runs only inside the Tevlo Solver window, or in the page its local bridge serves.';

export interface SolveRunInput {
  ws: WorkspaceContextValue;
  /** The shown result, put in place when a solve ends and cleared by Reset. */
  setWorld: Dispatch<SetStateAction<SessionWorld>>;
  setViewMode: (m: ViewMode) => void;
  resultShown: boolean;
  /** What in the spot differs from the shown result's: SOLVE on a result of this very spot starts over. */
  staleParts: string[];
  /** The spot SOLVE sends. */
  spotInput: SolveSpot;
}

export function useSolveRun({ ws, setWorld, setViewMode, resultShown, staleParts, spotInput }: SolveRunInput) {
  const [riverSolving, setRiverSolving] = useState(false);
  const [backgroundSolving, setBackgroundSolving] = useState(false);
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
  // The page's last solve was stopped in its set-up and left no result: said,
  // while what was shown before it stays shown.
  const [setUpStop, setSetUpStop] = useState<SetUpStop | null>(null);
  // Which solve is the page's, its stop, a stopped one still owed, and what becomes of each end.
  const [life] = useState(createSolveLifecycle);
  // The number of a solve the page found running (another page's or an
  // earlier one's), which Reset never stops.
  const adopted = useRef<number | null>(null);
  // SOLVE was refused because the stopped solve is still finishing: the page waits for it.
  const [finishing, setFinishing] = useState(false);
  const [waitingToStart, setWaitingToStart] = useState(false);
  // SOLVE found a solve this page did not start running (another page's, or
  // the command line's): this one starts once it has ended. Stop, Reset or a
  // load calls the wait off, and never stops that other solve.
  const [waitingForOther, setWaitingForOther] = useState(false);
  const otherWait = useRef<{ token: number; callOff: () => void } | null>(null);
  const callOffOtherWait = useCallback(() => {
    const w = otherWait.current;
    otherWait.current = null;
    w?.callOff();
  }, []);
  // The page's solve is a discounted one: its progress is its last check against the target.
  const [converging, setConverging] = useState(false);
  const solving = riverSolving || backgroundSolving;
  const { elapsed, progress, iteration, convergence, startTimer, stopTimer, forgetReadings, clear, started } = useSolveProgress(
    solving,
    progressLive,
    life,
    // A job found running may be a discounted one: its checks are asked for too.
    converging || earlier,
  );

  // An error speaks of the spot it came from: once that spot changes, it goes.
  const errorSpot = useRef<string | null>(null);
  const spotText = useMemo(() => (error === null ? null : solveSpotText(spotInput)), [error, spotInput]);
  useEffect(() => {
    if (error === null || spotText === null) errorSpot.current = null;
    else if (errorSpot.current === null) errorSpot.current = spotText;
    else if (errorSpot.current !== spotText) setError(null);
  }, [error, spotText]);

  const showResult = useCallback((next: SessionWorld) => {
    setWorld(next);
    setStopNote(null);
    setSetUpStop(null);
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

  const { readEquityAsSolveStarts } = ws;
  const solve = useCallback(() => {
    if (riverSolving || backgroundSolving || stopping) return;
    setUnshown(null);
    setSetUpStop(null);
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
    readEquityAsSolveStarts();
    const total = req.input.iterations ?? 0;
    // A stopped flop or turn solve given up on stays owed until the back end takes this start.
    const token = life.begin(req.kind, total, started());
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
    setConverging(req.kind !== 'river' && req.input.method === 'discounted');
    forgetReadings();
    startTimer();
    const startedAt = Date.now();
    // How the result is labelled: solved to its end, or stopped at an iteration.
    const infoFor = (end: JobEnd | null = null): Extract<ResultInfo, { source: 'solve' }> => {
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
          (reply) =>
            takeEnd(life.fate(token), { ended: life.stopOf(token) !== null ? 'stopped' : 'finished' }, {
              show: () => showResult({ ...emptyWorld(), shown: normalizeBundle(reply), frozen: req.frozen, info: infoFor() }),
              tell: setUnshown,
            }),
          (e) =>
            takeEnd(life.fate(token), { ended: 'failed', reason: errorText(e) }, {
              show: () => setError(`Solver error: ${errorText(e) || 'Unknown error — check dev console for details.'}`),
              tell: setUnshown,
            }),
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
    // A solve this page did not start runs: this one is sent once it has
    // ended, unless Stop, Reset or a load calls it off meanwhile (throws START_CALLED_OFF).
    const untilOtherEnds = (): Promise<void> => {
      console.log("[solve] Another solve is running; this spot's solve starts once it has ended");
      let callOff!: () => void;
      const calledOff = new Promise<boolean>((resolve) => (callOff = () => resolve(false)));
      otherWait.current = { token, callOff };
      setWaitingForOther(true);
      return Promise.race([untilNoJobRuns(() => life.fate(token) === 'show' && otherWait.current?.token === token), calledOff]).then((free) => {
        if (otherWait.current?.token === token) otherWait.current = null;
        if (life.current(token)) setWaitingForOther(false);
        if (!free) throw START_CALLED_OFF;
      });
    };
    // Refused as already running, by a solve neither stopped by this page nor
    // owed to it: waited for, and sent again (as often as another solve comes first).
    const sendWhenFree = (): Promise<unknown> =>
      send().catch((e: unknown) => {
        if (!errorText(e).includes(ALREADY_RUNNING) || life.startsAfterStop(token) || life.owesStopped(token) || life.fate(token) !== 'show') throw e;
        return untilOtherEnds().then(sendWhenFree);
      });
    // A stopped solve the page no longer shows has not ended yet: the start
    // is likely refused until it has, so the wait is said from the first moment.
    const waitsFirst = life.startsAfterStop(token);
    if (waitsFirst) setWaitingToStart(true);
    // Otherwise a job running now is not this page's (a stopped one still owed
    // is waited for through the refusal): waited for before anything is sent.
    const firstFree = (): Promise<void> =>
      waitsFirst || life.owesStopped(token) ? Promise.resolve() : aJobRuns().then((runs) => (runs && life.fate(token) === 'show' ? untilOtherEnds() : undefined));
    void runBackgroundSolve<SolveTurnOutput>({
      listen: isTurn ? onSolveTurnResult : onSolveFlopResult,
      start: () =>
        firstFree()
          .then(sendWhenFree)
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
          takeEnd(fate, { ended: stoppedEnd(end, life.stopOf(token)) ? 'stopped' : 'finished' }, {
            show: () => {
              // The result's own keys say how a discounted solve ended; a CFR+ one has none.
              const info = { ...infoFor(end), method: methodReportOf(raw) };
              // Stopped in its set-up it left nothing: what was shown before
              // it (a previous spot's result, or nothing) stays, as does what
              // Save writes; only the status says how it ended.
              if (info.stopped && leftNoRows(raw)) {
                setStopNote(null);
                setSetUpStop({ seconds: info.seconds, method: info.method ?? null });
                return;
              }
              const result = normalizeMultiStreet(raw);
              if (!isTurn) console.log('[flop solver] SLIM BUNDLE received:', slimBundleSummary(result));
              showResult({ ...emptyWorld(), multi: result, kind, shown: firstStreetBundle(result), frozen: req.frozen, info, solveId: end.solve ?? null });
            },
            tell: setUnshown,
          });
          finished();
          setBackgroundSolving(false);
        }),
      onFailure: (text) =>
        whenOwner((fate) => {
          takeEnd(fate, { ended: 'failed', reason: text }, {
            show: () => setError(`${isTurn ? 'Turn' : 'Flop'} solver error: ${text || 'Unknown error — check dev console.'}`),
            tell: setUnshown,
          });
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
        // Refused: an end like any other, shown only while this solve is still the page's.
        const reason = errorText(e);
        takeEnd(refusal.fate, { ended: 'failed', reason }, {
          show: () =>
            setError(
              isTurn
                ? `Turn solver error: ${reason || 'Unknown error — check dev console.'}`
                : `Flop solver error: ${`${reason}${e instanceof Error && e.stack ? `\n${e.stack}` : ''}`.slice(0, 400)}`,
            ),
          tell: setUnshown,
        });
        finished();
        setBackgroundSolving(false);
      },
      onPollError: (e) => console.warn(isTurn ? '[turn solver] Poll error (non-fatal):' : '[flop solver] Poll error (non-fatal):', e),
    });
  }, [riverSolving, backgroundSolving, stopping, resultShown, staleParts, spotInput, readEquityAsSolveStarts, startTimer, stopTimer, forgetReadings, started, showResult, resumeOwed, life]);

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
  const stopSolve = useCallback(() => {
    // Waiting for a solve this page did not start: only this spot's solve is called off.
    if (otherWait.current?.token === life.token()) {
      console.log('[STOP SOLVE] The solve waiting for another one to end is called off; that one runs on');
      callOffOtherWait();
      return;
    }
    requestStop(true);
  }, [requestStop, callOffOtherWait, life]);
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
      adopted.current = token;
      setConverging(false);
      setEarlier(true);
      setBackgroundSolving(true);
      setProgressLive(true);
      // Its time counts from its launch where the back end says it; else no time is said.
      const ran = ranForMs(kind === 'flop' ? flop : turn);
      startTimer(ran === null ? null : Date.now() - ran);
      // Its end is told (unless Reset dropped it), never shown.
      const over = (end: UnshownEnd | null) => {
        if (!life.current(token)) return;
        if (end) takeEnd(life.fate(token), end, { tell: setUnshown });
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
        onResult: (_, end) => over({ ended: stoppedEnd(end, life.stopOf(token)) ? 'stopped' : 'finished', elsewhere: true }),
        onFailure: (reason) => over({ ended: 'failed', reason, elsewhere: true }),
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
    // A running solve this page started is stopped, its result dropped
    // without a word: the page does not leave a job running that it no
    // longer shows. Nothing of it is shown any more, so SOLVE is given back
    // at once; one pressed while the stopped job still builds its result
    // waits for its end and starts. A solve the page found running is
    // another page's work: Reset drops it from this page and leaves it
    // running (only Stop stops it). A stopped solve's late result is dropped
    // as a running one's.
    const own = adopted.current !== life.token();
    const waitingOnOther = otherWait.current?.token === life.token();
    life.reset(solving);
    if (waitingOnOther) {
      // Nothing of this page's runs yet: its start is called off, the other solve runs on.
      callOffOtherWait();
    } else if (solving && own) {
      if (!stopping) requestStop(false);
      const stop = life.stopOf(life.token());
      if (stop !== null && !stop.released) {
        life.watch(null);
        giveSolveBack(stop);
      }
    } else if (solving) {
      // Not this page's: what it shows of it goes, the solve runs on.
    } else if (own && life.stoppedUnended()) {
      // Its own stopped solve, given up on, still builds its result: asked again to stop.
      commands.cancel_solve().catch(() => {});
    }
    // Otherwise nothing of this page's runs: a solve another page started is
    // left running, its progress still shown.
    if (own || !solving) clear();
    setWorld(emptyWorld());
    setError(null);
    setStopNote(null);
    setSetUpStop(null);
    setUnshown(null);
    setViewMode('strategy');
    resetSpot();
    console.log('[RESET] Full workspace reset — solver stopped, memory freed');
  }, [resetSpot, solving, stopping, requestStop, giveSolveBack, clear, callOffOtherWait, life]);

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
    // A start waiting for another solve's end is called off: the loaded situation is on screen.
    callOffOtherWait();
    setError(null);
    setStopNote(null);
    setSetUpStop(null);
    setUnshown(null);
    if (stop !== null && !stop.released) {
      life.watch(null);
      giveSolveBack(stop);
    } else if (solving) setEarlier(true);
  }, [ws.session.resultEpoch, solving, life, giveSolveBack, callOffOtherWait]);


  return {
    riverSolving,
    backgroundSolving,
    solving,
    elapsed,
    progress,
    iteration,
    converging,
    convergence,
    stopping,
    earlier,
    finishing,
    waitingToStart,
    waitingForOther,
    error,
    setError,
    stopNote,
    setUpStop,
    unshown,
    setUnshown,
    solve,
    stopSolve,
    reset,
  };
}
