// A stop always ends. After Stop the page waits for the stopped job's end; when
// that has not come in time (on a busy machine the stopped job may take
// seconds more to build its partial result, or the back end may not answer at
// all), the page gives SOLVE back, asks how the solve stands and says what the
// answer was once it comes. A result that still arrives later is shown as usual.

import { errorText } from '../bridge/commandClient';
import { failureText } from './background';
import { progressReading, type SolveKind } from './inputs';

/** How long the page waits for the stopped job's end, and then for the status answer. */
export const STOP_RELEASE_MS = 5000;

/** What the page says of the status between giving SOLVE back and the status answer. */
export const STOP_ASKING_TEXT = 'Asking the back end how the solve stands';

/** The status answer: its value, the reason it failed, or none within the wait. */
export type StopStatus = { answered: true; value: unknown } | { answered: false; error: unknown };

const NO_ANSWER: StopStatus = { answered: false, error: null };

/** The chip and detail while a stopped solve's end is owed after SOLVE came back. */
export interface StopNote {
  chip: string;
  detail: string;
}

/** What a status answer means for the stopped solve. */
type StopOutcome = 'finishing' | 'ended' | 'failed' | 'idle' | 'unread' | 'unknown';

function stopOutcome(kind: SolveKind, status: StopStatus | null): StopOutcome {
  // Before the answer: the end did not come within the wait, so the partial
  // result is still being built (on two cores that commonly takes 4-7 s).
  if (status === null) return 'finishing';
  if (!status.answered) return 'unread';
  if (kind === 'river') return progressReading(status.value) === null ? 'unknown' : 'finishing';
  switch (statusOf(status.value)) {
    case 'running':
      return 'finishing';
    case 'complete':
      return 'ended';
    case 'failed':
      return 'failed';
    case 'idle':
      return 'idle';
    default:
      return 'unknown';
  }
}

/**
 * The note once SOLVE was given back without the stopped solve's end: what
 * the solve is doing as its status (null while it is asked) tells, and what
 * comes next. `kept` is false for a solve whose result the page will not show
 * (Reset dropped it, or another situation is on screen).
 */
export function stopNoteOf(kind: SolveKind, status: StopStatus | null, kept = true): StopNote {
  const outcome = stopOutcome(kind, status);
  const said = status === null ? STOP_ASKING_TEXT : stopStatusText(kind, status);
  const notShown = '; its result will not be shown';
  const chipAndNext: Record<StopOutcome, [string, string]> = {
    finishing: ['The stopped solve is still finishing', kept ? '; its partial result is shown when it comes' : notShown],
    ended: ['The stopped solve has ended', kept ? '' : notShown],
    failed: ['The stopped solve failed', ''],
    idle: [`No ${kind} solve is running`, '; no partial result is expected'],
    unread: ["The solve's status could not be read", kept ? '; a partial result that still comes is shown' : notShown],
    unknown: ["The stopped solve's state is not known", kept ? '; a partial result that still comes is shown' : notShown],
  };
  const [chip, next] = chipAndNext[outcome];
  return { chip, detail: `${said}. SOLVE is free again${next}.` };
}

function statusOf(v: unknown): unknown {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as { status?: unknown }).status : undefined;
}

/** The status answer as the page tells it, for a solve of this kind. */
export function stopStatusText(kind: SolveKind, status: StopStatus): string {
  if (!status.answered) {
    const why = status.error === null ? '' : errorText(status.error);
    return why ? `The status could not be read: ${why}` : 'The back end did not answer the status request';
  }
  const v = status.value;
  if (kind === 'river') {
    // The river solve's only status is its progress counter.
    const r = progressReading(v);
    if (r === null) return 'The river solve tells no progress';
    return r.current >= r.total ? `The river solve has done its ${r.total} iterations` : `The river solve reads iteration ${r.current} of ${r.total}`;
  }
  switch (statusOf(v)) {
    case 'running':
      return `The ${kind} solve is still running`;
    case 'complete':
      return `The ${kind} solve has ended; its result follows`;
    case 'failed':
      return `The ${kind} solve failed: ${failureText(v) ?? 'no reason given'}`;
    case 'idle':
      return `No ${kind} solve is running`;
    default:
      return `The ${kind} solve's status is not known`;
  }
}

export interface StopWatchDeps {
  /** True once the stopped solve has ended (or another solve has taken its place). */
  ended: () => boolean;
  /** Asks the back end how the solve stands. */
  askStatus: () => Promise<unknown>;
  /** Called at most once, when the end did not come in time: SOLVE is given back while the status is asked. */
  release: () => void;
  /** Called after `release` with the status answer (or why there is none), unless the solve has ended. */
  tell: (status: StopStatus) => void;
  /** The wait for the end, and again for the status answer. */
  waitMs?: number;
}

/** Starts the wait after Stop; returns the function that calls it off. */
export function watchStop(deps: StopWatchDeps): () => void {
  const wait = deps.waitMs ?? STOP_RELEASE_MS;
  let off = false;
  let answerTimer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    off = true;
    clearTimeout(endTimer);
    if (answerTimer !== null) clearTimeout(answerTimer);
  };
  const askWithin = (): Promise<StopStatus> =>
    new Promise((resolve) => {
      answerTimer = setTimeout(() => resolve(NO_ANSWER), wait);
      let asked: Promise<unknown>;
      try {
        asked = deps.askStatus();
      } catch (e) {
        asked = Promise.reject(e);
      }
      asked.then(
        (value) => resolve({ answered: true, value }),
        (error) => resolve({ answered: false, error: error ?? 'unknown error' }),
      );
    });
  // SOLVE comes back when the wait is over, whether or not the status
  // request answers (a busy back end may take seconds more).
  const endTimer = setTimeout(() => {
    if (off || deps.ended()) return;
    deps.release();
    void askWithin().then((status) => {
      if (answerTimer !== null) clearTimeout(answerTimer);
      if (off || deps.ended()) return;
      off = true;
      deps.tell(status);
    });
  }, wait);
  return cancel;
}
