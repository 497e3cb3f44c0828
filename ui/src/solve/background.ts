// Waiting for a background flop or turn solve: the completion event and a
// status poll race, and whichever arrives first is applied, once.
//
// Each solve the back end runs is a numbered job. The first status answer
// after this wait's start names its job (the back end runs one solve at a
// time, so no earlier job can still be the newest). From then on an answer or
// event of another job is ignored; an event that names no job only makes the
// wait ask the status at once, whose answer is then the one applied. A back
// end whose status names no job is taken at its word, as before.

import type { SolveStatus } from '../bridge/records';
import type { EventHandler } from '../bridge/commandClient';

export const STATUS_POLL_MS = 5000;
export const PROGRESS_POLL_MS = 2000;
/** Polls while a stop is pending, or after an event whose job is not known yet. */
export const STATUS_POLL_SOON_MS = 500;

/** How the job ended, as far as the back end told. */
export interface JobEnd {
  /** The job's number, when the back end numbers them. */
  job: number | null;
  /** True when it was stopped before its last iteration; null when not told. */
  stopped: boolean | null;
  /** The iteration it stopped at, when told. */
  iteration: number | null;
  /** The identity of the retained solve it left, when told (deeper streets are read only from that one). */
  solve?: string;
}

export interface BackgroundSolveDeps<T> {
  /** Subscribes to the completion event; resolves with the unsubscribe function. */
  listen: (handler: EventHandler<T>) => Promise<() => void>;
  /** Sends the solve command. */
  start: () => Promise<unknown>;
  /** Sends the status command. */
  poll: () => Promise<SolveStatus>;
  /** Called once with the finished result. */
  onResult: (result: T, end: JobEnd) => void;
  /** Called once when the job reports that it failed, with its error text. */
  onFailure: (error: string) => void;
  /** Called when subscribing or starting fails; the wait is over. */
  onStartError: (error: unknown) => void;
  /** Called for each failed poll; polling goes on. */
  onPollError: (error: unknown) => void;
  /** True while a stop is pending: the status is then asked more often. */
  stopping?: () => boolean;
  /** True once nobody waits for this job any more (another solve has started): the wait ends without a word. */
  abandoned?: () => boolean;
}

const NO_END: JobEnd = { job: null, stopped: null, iteration: null };

function jobOf(v: unknown): number | null {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const j = (v as { job?: unknown }).job;
  return typeof j === 'number' && Number.isFinite(j) ? j : null;
}

/** The job's end as a status answer tells it. */
export function jobEndOf(status: unknown): JobEnd {
  if (!status || typeof status !== 'object') return NO_END;
  const s = status as { stopped?: unknown; iteration?: unknown; solve_id?: unknown };
  const job = jobOf(status);
  return {
    job,
    // A back end that numbers its jobs tells "stopped" only of a stopped one.
    stopped: typeof s.stopped === 'boolean' ? s.stopped : job !== null ? false : null,
    iteration: typeof s.iteration === 'number' && Number.isFinite(s.iteration) ? s.iteration : null,
    solve: typeof s.solve_id === 'string' && s.solve_id !== '' ? s.solve_id : undefined,
  };
}

/** How long a running job has run, in ms, when its status says so (older back ends do not). */
export function ranForMs(status: unknown): number | null {
  if (!status || typeof status !== 'object') return null;
  const ms = (status as { elapsed_ms?: unknown }).elapsed_ms;
  return typeof ms === 'number' && Number.isFinite(ms) && ms >= 0 ? ms : null;
}

/** Runs one wait; resolves when it has subscribed and sent the command (or failed to). */
export async function runBackgroundSolve<T>(deps: BackgroundSolveDeps<T>): Promise<void> {
  let done = false;
  let started = false;
  let unsubscribe: (() => void) | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  // Unknown until the first status answer after the start; then this wait's
  // job number, or null for a back end that numbers no jobs.
  let job: { id: number | null } | null = null;
  // An event that came before the first status answer said whose it is.
  let heldEvent: T | null = null;
  let asking = false;
  // Status requests sent so far; while an event awaits its answer, how many
  // had been sent when it came: only a request sent after it answers for it.
  let sent = 0;
  let soonAfter: number | null = null;
  const awaitAnswer = () => {
    soonAfter = sent;
  };

  const settle = (apply: () => void) => {
    if (done) return;
    done = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    unsubscribe?.();
    unsubscribe = null;
    apply();
  };
  const finish = (result: T, end: JobEnd) => settle(() => deps.onResult(result, end));
  const fail = (error: string) => settle(() => deps.onFailure(error));

  const takeEvent = (payload: T) => {
    const failure = failureText(payload);
    if (failure !== null) fail(failure);
    else finish(payload, { ...NO_END, job: jobOf(payload) });
  };

  const takeStatus = (status: SolveStatus) => {
    if (done || !status) return;
    const named = jobOf(status);
    if (job === null) {
      job = { id: named };
      const held = heldEvent;
      heldEvent = null;
      // Without job numbers the event is taken as before.
      if (named === null && held !== null) {
        takeEvent(held);
        return;
      }
    }
    if (job.id !== null && named !== job.id) return;
    if (status.status === 'complete' && 'result' in status && status.result) finish(status.result as T, jobEndOf(status));
    else if (status.status === 'failed') fail(failureText(status) ?? 'the solve failed');
  };

  const ask = () => {
    if (done || asking) return;
    asking = true;
    const n = ++sent;
    deps.poll().then(
      (status) => {
        asking = false;
        // Answered for the event: the status goes back to its usual pace.
        if (soonAfter !== null && n > soonAfter) soonAfter = null;
        takeStatus(status);
      },
      (e) => {
        asking = false;
        if (!done) deps.onPollError(e);
      },
    );
  };

  // Ticks every STATUS_POLL_SOON_MS; the status is asked at every tick while
  // a stop is pending or an event awaits its answer, else every STATUS_POLL_MS.
  // An event of another job (one dropped or stopped before this start) is
  // answered by the first status asked after it; the pace then goes back.
  let sinceAsked = 0;
  const schedule = () => {
    if (done) return;
    timer = setTimeout(() => {
      timer = null;
      if (deps.abandoned?.()) {
        settle(() => {});
        return;
      }
      sinceAsked += STATUS_POLL_SOON_MS;
      if (soonAfter !== null || (deps.stopping?.() ?? false) || sinceAsked >= STATUS_POLL_MS) {
        sinceAsked = 0;
        ask();
      }
      schedule();
    }, STATUS_POLL_SOON_MS);
  };

  const onEvent = (payload: T) => {
    if (done) return;
    const named = jobOf(payload);
    if (job !== null && job.id === null) {
      takeEvent(payload);
      return;
    }
    if (job !== null && named !== null) {
      if (named === job.id) takeEvent(payload);
      return;
    }
    // Whose event it is is not known yet: the status answers.
    if (job === null) heldEvent = payload;
    // Before the start is answered a status may still be the previous job's.
    if (!started) return;
    awaitAnswer();
    if (timer !== null) clearTimeout(timer);
    timer = null;
    ask();
    schedule();
  };

  try {
    const off = await deps.listen((event) => onEvent(event.payload));
    if (done) off();
    else unsubscribe = off;
    await deps.start();
    started = true;
  } catch (e) {
    if (!done) {
      done = true;
      unsubscribe?.();
      unsubscribe = null;
      deps.onStartError(e);
    }
    return;
  }
  if (done) return;
  if (heldEvent !== null) {
    awaitAnswer();
    ask();
  }
  schedule();
}

/** The error text of a failed job's event payload or status ({"error": text}); null for anything else. */
export function failureText(payload: unknown): string | null {
  if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return null;
  const e = (payload as { error?: unknown }).error;
  return typeof e === 'string' ? e : null;
}
