// The world the page shows: the result (a solve's or a loaded situation's)
// with its frozen spot and the walk across its streets, and what the page
// says of it. Apart from the provider, so the session's hooks and the workspace
// sync read it without importing each other.

import type { SolveMethodReport, StoppedAt } from '../state/situation';
import { stoppedAtText } from '../saved/list';
import { initialNav, type NavWorld, type NotKeptWhy } from '../streets/navigation';
import type { FrozenSpot, SolverProgressReading } from './inputs';
import type { KeptGone } from './keptResult';

/**
 * What the shown result is: a solve (finished or stopped early) or a situation
 * loaded from disk; `method` tells a discounted solve's target and the
 * exploitability it reached (absent or null: CFR+).
 */
export type ResultInfo =
  | {
      source: 'solve';
      seconds: number;
      stopped: boolean;
      stopAt: SolverProgressReading | null;
      token: number;
      method?: SolveMethodReport | null;
    }
  | { source: 'loaded'; name: string; createdAt: number | null; stoppedAt: StoppedAt | null; method?: SolveMethodReport | null };

/** A solve stopped in its set-up, which left no result: how long it ran, and its method (null: CFR+). */
export interface SetUpStop {
  seconds: number;
  method: SolveMethodReport | null;
}

export interface SessionWorld extends NavWorld {
  frozen: FrozenSpot | null;
  info: ResultInfo | null;
  /**
   * The result's later streets are gone, and why: its solve was let go to
   * make room for the next solve, another solve replaced it, a load replaced
   * a flop's later streets, or the solver has been restarted. Only its first
   * street is left.
   */
  gone?: KeptGone | null;
}

export function emptyWorld(): SessionWorld {
  return { multi: null, kind: null, shown: null, nav: initialNav(), frozen: null, info: null, solveId: null };
}

/**
 * What the page says where a later street's rows cannot be shown: they cannot
 * come from the solve that produced the result (`why` says who holds their
 * place: a solve, a load, or not known), or, for a river, the turn above has
 * none to weigh them by.
 */
export function notKeptText(info: ResultInfo | null, street: 'turn' | 'river' = 'river', why: NotKeptWhy = 'solve', gone: KeptGone | null = null): string {
  if (why === 'turn')
    return 'The river strategies are not shown: the turn strategies they are weighed by are not kept. Solve the spot again to see them.';
  if (info?.source === 'loaded') return `The ${street} strategies of a loaded situation are not kept. Solve the spot again to see them.`;
  if (gone === 'room') return `The ${street} strategies of this result are no longer kept: they were let go to make room for the next solve. Solve the spot again to see them.`;
  if (gone === 'restart') return `The ${street} strategies of this result are no longer kept: the solver has been restarted since. Solve the spot again to see them.`;
  const since = why === 'solve' ? ': another solve has replaced it' : why === 'load' ? ': a situation loaded since has replaced them' : '';
  return `The ${street} strategies of this result are no longer kept${since}. Solve the spot again to see them.`;
}

/** Where the shown result's solve stopped; null for a result solved to its end. */
export function stoppedAtOfInfo(info: ResultInfo | null): StoppedAt | null {
  if (!info) return null;
  if (info.source === 'loaded') return info.stoppedAt;
  if (!info.stopped) return null;
  const at = info.stopAt;
  if (at && at.current >= at.total) return null;
  return { iteration: at?.current ?? null, total: at?.total ?? null };
}

/** The result's state in words where the page would say SOLVED; null for a result solved to its end. */
export function stoppedText(info: ResultInfo | null): string | null {
  const at = stoppedAtOfInfo(info);
  if (!at) return null;
  // A discounted solve ends at its target, mostly long before its cap: where
  // it stopped is said without a share of that cap.
  if (methodOfInfo(info) !== null && at.iteration !== null && at.iteration > 0) return stoppedAtText({ ...at, total: null });
  return stoppedAtText(at);
}

/** The shown result's discounted method and what it reached; null for a CFR+ result. */
export function methodOfInfo(info: ResultInfo | null): SolveMethodReport | null {
  return info?.method ?? null;
}
