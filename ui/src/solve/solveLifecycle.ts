// The life of the solve the page waits for, apart from React: which solve is
// the page's (each gets a number; a reply of an older one is not applied), how
// it was stopped, whether a stopped one is still owed while a new SOLVE's
// start is unanswered, whether its result is to be shown or dropped, and when
// it ended. The solve's run (useSolveRun) drives it and keeps the state the
// page renders from what it decides.
//
// A solve is running from its start until it ends; a stop makes it stopped,
// and released once SOLVE was given back without its end. A stopped, released
// flop or turn solve is held while a new SOLVE's start is unanswered: the back
// end refuses that start while the stopped job still builds its result, and
// the page then resumes waiting for the held one. A solve is discarded when
// Reset drops it (silently) or when the screen shows another situation (its
// end is then told, never shown). A SOLVE sent while a stopped, discarded
// solve (or one another page started) still builds its result is refused
// the same way: it waits for that solve's end and is sent again.

import { createProgressTracker, type SolveKind, type SolverProgressReading } from './inputs';

export type ProgressTracker = ReturnType<typeof createProgressTracker>;

/** A stop asked of one solve; `released` once the wait for its end was given up. */
export interface StopRecord {
  token: number;
  /** The iteration it stopped at, once read. */
  at: Promise<SolverProgressReading | null>;
  released?: boolean;
}

/** A stopped solve whose result is still owed while the SOLVE started after it (`by`) is unanswered. */
export interface HeldSolve {
  token: number;
  by: number;
  kind: SolveKind;
  stop: StopRecord;
  tracker: ProgressTracker;
  /** When it started, for the elapsed time once it is waited for again. */
  started: number;
  /** Shows its end, when that came while it was held. */
  deferred: (() => void) | null;
}

/**
 * What becomes of a solve's end: `show` its result or failure; `notice` — say
 * it ended but keep the situation on screen; `silent` — Reset dropped it;
 * `held` — keep it for when the refused SOLVE gives it back; `gone` — another
 * solve has taken its place.
 */
export type SolveFate = 'show' | 'notice' | 'silent' | 'held' | 'gone';

/**
 * What a refused start leads to: nothing (no longer the page's solve),
 * waiting again for the owed stopped solve, or the end of this solve, met
 * with its fate as any other end (an error only while it is the page's own).
 */
export type Refusal = { to: 'gone' } | { to: 'resume'; owed: HeldSolve } | { to: 'end'; fate: SolveFate };

type DropReason = 'reset' | 'elsewhere';

export interface SolveLifecycle {
  /** The newest solve's number; 0 before any. */
  token(): number;
  current(token: number): boolean;
  /** The kind of the solve with this number, as far as known (a stop of an unknown one is a flop's). */
  kindOf(token: number): SolveKind;
  /** The progress readings of the page's solve. */
  tracker(): ProgressTracker;
  /** A new SOLVE: returns its number. `total` is its iteration count, `startedBefore` when the solve before it started. */
  begin(kind: SolveKind, total: number, startedBefore: number): number;
  /** A solve already running when the page opened, shown but not the page's; null once the page has a solve of its own. */
  adopt(kind: SolveKind): number | null;
  /** Its start was answered: a stopped solve still owed is owed no more. True while it is the page's solve. */
  taken(token: number): boolean;
  /**
   * True when this solve was sent while a solve the page had stopped, whose
   * result is not to be shown, had not ended: a start refused as already
   * running is sent again once that solve has ended.
   */
  startsAfterStop(token: number): boolean;
  /** True while a stopped solve of this page's is owed until this solve's start is answered (its refusal then resumes the wait for it). */
  owesStopped(token: number): boolean;
  /** The back end refused its start. */
  refused(token: number, alreadyRunning: boolean): Refusal;
  /** Makes the owed stopped solve the page's again; returns its end when that already came. */
  resume(owed: HeldSolve): (() => void) | null;
  /** What becomes of this solve's end, were it to come now. */
  fate(token: number): SolveFate;
  /** Keeps a held solve's end for later. */
  defer(token: number, apply: () => void): void;
  /** True once nobody waits for this solve's end. */
  abandoned(token: number): boolean;
  /** Stop pressed for the page's solve. */
  stop(at: Promise<SolverProgressReading | null>): StopRecord;
  /** The stop asked of this solve, if any. */
  stopOf(token: number): StopRecord | null;
  /** A stop of this solve is waited for (not yet given up). */
  stopPending(token: number): boolean;
  /** The wait for a stopped solve's end is given up: SOLVE is back. */
  release(stop: StopRecord): void;
  /** The solve ended (result, failure or refusal). */
  end(token: number): void;
  /** True once this solve ended, or another took its place. */
  over(token: number): boolean;
  /**
   * True while a solve this page started (or took over) was stopped and has
   * not ended: the page no longer waits for it, but the job still runs.
   */
  stoppedUnended(): boolean;
  /** Reset: a running solve, or a stopped one not yet ended, is dropped without a word. */
  reset(solving: boolean): void;
  /** Another situation is shown: a solve not yet ended is no longer shown when it ends. */
  replaced(): void;
  /** Keeps the function that calls off the wait after Stop, calling off the one before. */
  watch(cancel: (() => void) | null): void;
}

export function createSolveLifecycle(): SolveLifecycle {
  let newest = 0;
  let running: { token: number; kind: SolveKind } | null = null;
  let ended = 0;
  let stopped: StopRecord | null = null;
  let held: HeldSolve | null = null;
  let afterStop: number | null = null;
  let dropped: { token: number; why: DropReason } | null = null;
  let tracker = createProgressTracker();
  let unwatch: (() => void) | null = null;

  const current = (token: number) => token === newest;
  const fate = (token: number): SolveFate => {
    if (!current(token)) return held?.token === token ? 'held' : 'gone';
    if (dropped?.token !== token) return 'show';
    return dropped.why === 'reset' ? 'silent' : 'notice';
  };
  const drop = (why: DropReason) => {
    dropped = { token: newest, why };
  };

  return {
    token: () => newest,
    current,
    kindOf: (token) => (running?.token === token ? running.kind : 'flop'),
    tracker: () => tracker,

    begin(kind, total, startedBefore) {
      const before = newest;
      // A stopped flop or turn solve that has not ended may still be building its result.
      const stoppedBefore =
        kind !== 'river' && stopped !== null && stopped.token === before && ended !== before && running?.token === before && running.kind !== 'river';
      // Given up on (SOLVE came back before its result) and still the page's:
      // it stays owed until the back end takes this start. Discarded (Reset,
      // another situation, a job of another page): its end is waited for
      // before this one starts, never shown.
      const owed = stoppedBefore && stopped!.released === true && dropped?.token !== before;
      const token = ++newest;
      held = owed ? { token: before, by: token, kind: running!.kind, stop: stopped!, tracker, started: startedBefore, deferred: null } : null;
      afterStop = !owed && stoppedBefore ? token : null;
      running = { token, kind };
      dropped = null;
      stopped = null;
      tracker = createProgressTracker(tracker.last(), total > 0 ? total : null);
      return token;
    },

    adopt(kind) {
      if (newest !== 0) return null;
      const token = ++newest;
      running = { token, kind };
      drop('elsewhere');
      tracker = createProgressTracker();
      return token;
    },

    taken(token) {
      if (!current(token)) return false;
      if (held?.by === token) held = null;
      return true;
    },

    startsAfterStop: (token) => current(token) && afterStop === token,
    owesStopped: (token) => held?.by === token,

    refused(token, alreadyRunning) {
      if (!current(token)) return { to: 'gone' };
      const owed = held?.by === token ? held : null;
      held = null;
      // Refused because the stopped job still builds its result: that result is waited for again.
      if (owed && alreadyRunning) return { to: 'resume', owed };
      // Reset or a load may have called it off meanwhile.
      return { to: 'end', fate: fate(token) };
    },

    resume(owed) {
      newest = owed.token;
      running = { token: owed.token, kind: owed.kind };
      stopped = owed.stop;
      tracker = owed.tracker;
      dropped = null;
      if (owed.deferred) return owed.deferred;
      owed.stop.released = false;
      return null;
    },

    fate,

    defer(token, apply) {
      if (held?.token === token) held.deferred = apply;
    },

    abandoned: (token) => !current(token) && held?.token !== token,

    stop(at) {
      stopped = { token: newest, at };
      return stopped;
    },
    stopOf: (token) => (stopped?.token === token ? stopped : null),
    stopPending: (token) => stopped?.token === token && !stopped.released,
    release(stop) {
      stop.released = true;
    },

    end(token) {
      ended = token;
    },
    over: (token) => !current(token) || ended === token,

    stoppedUnended: () => running !== null && stopped?.token === running.token && current(running.token) && ended !== running.token,

    reset(solving) {
      held = null;
      // A running solve, or a stopped one whose end has not come: its end is dropped.
      if (solving || (newest !== 0 && ended !== newest)) drop('reset');
    },

    replaced() {
      held = null;
      // A solve Reset dropped stays dropped without a word.
      if (ended !== newest && !(dropped?.token === newest && dropped.why === 'reset')) drop('elsewhere');
    },

    watch(cancel) {
      unwatch?.();
      unwatch = cancel;
    },
  };
}

/**
 * How a solve whose result the page did not show (another situation was on
 * screen) ended: to its last iteration, stopped, or failed. `elsewhere` marks
 * a solve this page never showed the spot of (a job it found running).
 */
export type UnshownEnd = ({ ended: 'finished' } | { ended: 'stopped' } | { ended: 'failed'; reason: string }) & { elsewhere?: boolean };

/** What the page says of a solve that ended while another situation was on screen. */
export function unshownEndText(end: UnshownEnd): string {
  const reason = end.ended === 'failed' ? end.reason.trim().replace(/[.\s]+$/, '') || 'no reason given' : '';
  // A spot this page never showed is not called an earlier spot of its own.
  if (end.elsewhere) return end.ended === 'failed' ? `The solve started earlier failed: ${reason}.` : `The solve started earlier has ${end.ended}; its result is not this page's.`;
  if (end.ended === 'finished')
    return "The earlier spot's solve has finished; its result was not shown. The situation on screen stays: solve that spot again to see its result.";
  if (end.ended === 'stopped')
    return "The earlier spot's solve has stopped; its partial result was not shown. The situation on screen stays: solve that spot again to see its result.";
  return `The earlier spot's solve failed: ${reason}. The situation on screen stays.`;
}

/** What the page does with an end: `show` puts the result or failure on screen (absent for a solve never shown); `tell` says how it ended. */
export interface EndTakers {
  show?: () => void;
  tell: (end: UnshownEnd) => void;
}

/**
 * The one place a solve's end meets its fate, whichever way the solve ended
 * (a river reply or error, a flop or turn result or failure, a refused start,
 * the end of a job found running): shown, or only told while another
 * situation is on screen. An end Reset dropped or another solve replaced is
 * let go without a word; a held one is kept by its caller until the refused
 * SOLVE gives it back.
 */
export function takeEnd(fate: SolveFate, end: UnshownEnd, on: EndTakers): void {
  if (fate === 'show') on.show?.();
  else if (fate === 'notice') on.tell(end);
}
