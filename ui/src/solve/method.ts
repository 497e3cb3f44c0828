// What the page says of the discounted method: a running solve's last
// exploitability check against its target, and how a finished (or stopped,
// or loaded) result was reached. Figures are percent of the pot, as the back
// end gives them.

import type { SolveMethodReport } from '../state/situation';

/** A running discounted solve's target and last check, from `get_solve_convergence`. */
export interface ConvergenceReading {
  target: number;
  /** Null before the first check. */
  pct: number | null;
  /** The iteration the last check followed (0 before the first). */
  checkedAt: number;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A convergence reply of a discounted solve; null for `null` (no discounted solve) or anything malformed. */
export function convergenceOf(reply: unknown): ConvergenceReading | null {
  if (!isRecord(reply) || reply.method !== 'discounted') return null;
  const { target_exploitability: target, exploitability_pct: pct, checked_at: at } = reply;
  if (!finite(target) || !(target > 0)) return null;
  if (pct !== null && !finite(pct)) return null;
  return { target, pct: pct as number | null, checkedAt: finite(at) && at >= 0 ? at : 0 };
}

/**
 * The method of a result (its trailing keys) or of a document's `solveMethod`;
 * null for a CFR+ result, an older document, or keys that do not read as a
 * discounted solve's.
 */
export function methodReportOf(v: unknown): SolveMethodReport | null {
  if (!isRecord(v) || v.method !== 'discounted') return null;
  const target = v.target_exploitability;
  const pct = v.exploitability_pct ?? null;
  if (!finite(target) || !(target > 0)) return null;
  if (pct !== null && !finite(pct)) return null;
  return { method: 'discounted', target_exploitability: target, exploitability_pct: pct as number | null };
}

/** A share of the pot in percent: two decimals, or two significant digits below 0.1. */
export function pctText(v: number): string {
  return `${Math.abs(v) >= 0.1 ? v.toFixed(2) : v.toPrecision(2)}%`;
}

/** The progress detail of a running discounted solve at iteration `current`. */
export function convergenceDetail(reading: ConvergenceReading | null, current: number): string {
  if (reading === null || reading.pct === null) return `iteration ${current}, exploitability not measured yet`;
  return `exploitability ${pctText(reading.pct)} of pot, target ${pctText(reading.target)} (iteration ${reading.checkedAt})`;
}

/** True once the last check is at or under the target: the solve is building its result. */
export function targetReached(reading: ConvergenceReading | null): boolean {
  return reading !== null && reading.pct !== null && reading.pct <= reading.target;
}

/** How a discounted result was reached, in one line; `stopped` for a stopped solve's partial result. */
export function methodLine(report: SolveMethodReport, stopped: boolean): string {
  const target = pctText(report.target_exploitability);
  const pct = report.exploitability_pct;
  if (pct === null) return `Discounted method, target ${target} of pot: exploitability not measured`;
  const reached = pctText(pct);
  if (stopped) return `Discounted method: exploitability ${reached} of pot at the last check, target ${target}`;
  if (pct <= report.target_exploitability) return `Discounted method: exploitability ${reached} of pot, target ${target} reached`;
  return `Discounted method: exploitability ${reached} of pot at the iteration cap, target ${target} not reached`;
}
