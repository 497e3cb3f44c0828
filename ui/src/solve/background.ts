// Waiting for a background flop or turn solve: the completion event and a
// status poll race, and whichever arrives first is applied, once.

import type { SolveStatus } from '../bridge/records';
import type { EventHandler } from '../bridge/commandClient';

export const STATUS_POLL_MS = 5000;
export const PROGRESS_POLL_MS = 2000;

export interface BackgroundSolveDeps<T> {
  /** Subscribes to the completion event; resolves with the unsubscribe function. */
  listen: (handler: EventHandler<T>) => Promise<() => void>;
  /** Sends the solve command. */
  start: () => Promise<unknown>;
  /** Sends the status command. */
  poll: () => Promise<SolveStatus>;
  /** Called once with the finished result. */
  onResult: (result: T) => void;
  /** Called when subscribing or starting fails; the wait is over. */
  onStartError: (error: unknown) => void;
  /** Called for each failed poll; polling goes on. */
  onPollError: (error: unknown) => void;
}

/** Runs one wait; resolves when it has subscribed and sent the command (or failed to). */
export async function runBackgroundSolve<T>(deps: BackgroundSolveDeps<T>): Promise<void> {
  let done = false;
  let unsubscribe: (() => void) | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;

  const finish = (result: T) => {
    if (done) return;
    done = true;
    if (timer !== null) clearInterval(timer);
    timer = null;
    unsubscribe?.();
    unsubscribe = null;
    deps.onResult(result);
  };

  try {
    const off = await deps.listen((event) => finish(event.payload));
    if (done) off();
    else unsubscribe = off;
    await deps.start();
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
  timer = setInterval(() => {
    if (done) return;
    deps.poll().then(
      (status) => {
        if (status && status.status === 'complete' && 'result' in status && status.result) finish(status.result as T);
      },
      (e) => {
        if (!done) deps.onPollError(e);
      },
    );
  }, STATUS_POLL_MS);
}
