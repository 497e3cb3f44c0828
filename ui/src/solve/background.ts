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
  /** Called once when the job reports that it failed, with its error text. */
  onFailure: (error: string) => void;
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

  const settle = (apply: () => void) => {
    if (done) return;
    done = true;
    if (timer !== null) clearInterval(timer);
    timer = null;
    unsubscribe?.();
    unsubscribe = null;
    apply();
  };
  const finish = (result: T) => settle(() => deps.onResult(result));
  const fail = (error: string) => settle(() => deps.onFailure(error));

  try {
    const off = await deps.listen((event) => {
      const failure = failureText(event.payload);
      if (failure !== null) fail(failure);
      else finish(event.payload);
    });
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
        if (!status) return;
        if (status.status === 'complete' && 'result' in status && status.result) finish(status.result as T);
        else if (status.status === 'failed') fail(failureText(status) ?? 'the solve failed');
      },
      (e) => {
        if (!done) deps.onPollError(e);
      },
    );
  }, STATUS_POLL_MS);
}

/** The error text of a failed job's event payload or status ({"error": text}); null for anything else. */
export function failureText(payload: unknown): string | null {
  if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return null;
  const e = (payload as { error?: unknown }).error;
  return typeof e === 'string' ? e : null;
}
