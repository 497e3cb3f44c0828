// What the page says of the discounted method: a running solve's last
// exploitability check against its target, and how a finished (or stopped,
// or loaded) result was reached. Figures are percent of the pot, as the back
// end gives them.

import type { SolveMethodReport } from '../state/situation';
import { discountedPreset, iterationsFor, qualityOption, solveMethodOf } from '../settings/solveQuality';
import type { SolveKind } from './inputs';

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

/** The largest target a method report may give: the whole pot. */
const MOST_TARGET = 100;

/** A value as a notice quotes it: its JSON, cut after 60 characters. */
function shown(v: unknown): string {
  const text = JSON.stringify(v) ?? String(v);
  return text.length > 60 ? `${text.slice(0, 60)}… (${text.length} characters)` : text;
}

/**
 * Why `v` does not read as a discounted solve's figures (the method's name, a
 * target above 0 and at most 100 percent of the pot, an exploitability of 0
 * or more, or null when no check ran); null when it does, or when there is
 * nothing (absent or null: a CFR+ result or an older document).
 */
export function methodReportProblem(v: unknown): string | null {
  if (v === undefined || v === null) return null;
  if (!isRecord(v)) return `it is ${shown(v)}, not the method's figures`;
  if (v.method !== 'discounted') return `its method ${shown(v.method)} is not one this page knows`;
  const target = v.target_exploitability;
  if (!finite(target) || !(target > 0) || target > MOST_TARGET)
    return `its target ${shown(target)} is not a share of the pot above 0 and at most ${MOST_TARGET}%`;
  const pct = v.exploitability_pct ?? null;
  if (pct !== null && (!finite(pct) || pct < 0)) return `its exploitability ${shown(pct)} is not a share of the pot of 0 or more`;
  return null;
}

/**
 * The method of a result (its trailing keys) or of a document's `solveMethod`;
 * null for a CFR+ result, an older document, or keys that do not read as a
 * discounted solve's (methodReportProblem).
 */
export function methodReportOf(v: unknown): SolveMethodReport | null {
  if (!isRecord(v) || methodReportProblem(v) !== null) return null;
  const pct = v.exploitability_pct ?? null;
  return { method: 'discounted', target_exploitability: v.target_exploitability as number, exploitability_pct: pct as number | null };
}

/** What the console says of a loaded document whose `solveMethod` is dropped; null when it is kept or absent. */
export function droppedMethodNotice(v: unknown): string | null {
  const problem = methodReportProblem(v);
  return problem === null ? null : `The situation's solveMethod is dropped: ${problem}. Its result reads as solved with CFR+.`;
}

/** A share of the pot in percent: two decimals, or two significant digits below 0.1. */
export function pctText(v: number): string {
  return `${Math.abs(v) >= 0.1 ? v.toFixed(2) : v.toPrecision(2)}%`;
}

/** Digits a figure is given at most beyond its usual two before it is rounded up instead. */
const MORE_DIGITS = 4;

/**
 * A figure said beside its target. At or under the target it reads as
 * `pctText` does; above it, it takes as many more digits as it needs to read
 * above the target (0.302 against 0.30, never 0.30), and a figure closer to
 * the target than those digits tell is rounded up, never down onto it.
 */
export function pctVersus(v: number, target: number): string {
  if (!(v > target)) return pctText(v);
  const small = Math.abs(v) < 0.1;
  const targetShown = pctText(target).slice(0, -1);
  for (let more = 0; more <= MORE_DIGITS; more++) {
    const text = small ? v.toPrecision(2 + more) : v.toFixed(2 + more);
    if (Number(text) > target && text !== targetShown) return `${text}%`;
  }
  const decimals = small ? 2 + MORE_DIGITS - Math.floor(Math.log10(Math.abs(v))) - 1 : 2 + MORE_DIGITS;
  const scale = 10 ** decimals;
  return `${(Math.ceil(v * scale) / scale).toFixed(decimals)}%`;
}

/**
 * The progress detail of a running discounted solve: its last check (and the
 * iteration it followed) against the target, or that none has been made yet.
 * The iteration it is at is said beside it.
 */
export function convergenceDetail(reading: ConvergenceReading | null): string {
  if (reading === null) return 'exploitability not measured yet';
  const target = pctText(reading.target);
  if (reading.pct === null) return `exploitability not measured yet, target ${target}`;
  return `exploitability ${pctVersus(reading.pct, reading.target)} of pot at iteration ${reading.checkedAt}, target ${target}`;
}

/** True once the last check is at or under the target: the solve is building its result. */
export function targetReached(reading: ConvergenceReading | null): boolean {
  return reading !== null && reading.pct !== null && reading.pct <= reading.target;
}

/** What a stopped discounted solve reached: its last check against the target, or that none was made. */
export function stoppedReachedText(report: SolveMethodReport): string {
  const target = pctText(report.target_exploitability);
  const pct = report.exploitability_pct;
  if (pct === null) return `exploitability not measured, target ${target}`;
  return `exploitability ${pctVersus(pct, report.target_exploitability)} of pot, target ${target}`;
}

/** How a discounted result was reached, in one line; `stopped` for a stopped solve's partial result. */
export function methodLine(report: SolveMethodReport, stopped: boolean): string {
  const target = pctText(report.target_exploitability);
  const pct = report.exploitability_pct;
  if (pct === null) return `Discounted method, target ${target} of pot: exploitability not measured`;
  const reached = pctVersus(pct, report.target_exploitability);
  if (stopped) return `Discounted method: exploitability ${reached} of pot at the last check, target ${target}`;
  if (pct <= report.target_exploitability) return `Discounted method: exploitability ${reached} of pot, target ${target} reached`;
  return `Discounted method: exploitability ${reached} of pot at the iteration cap, target ${target} not reached`;
}

/**
 * What a press of SOLVE runs on a spot of `kind`, said beside the button:
 * the method and its preset ("CFR+ · Normal", "Discounted · 0.5%"). River
 * spots are always solved with CFR+, whichever method is chosen.
 */
export function nextSolveText(method: string | undefined, preset: string, kind: SolveKind): { label: string; title: string } {
  const change = 'Click to change it in Settings.';
  const quality = qualityOption(preset).label;
  if (solveMethodOf(method) === 'discounted') {
    const { target, cap } = discountedPreset(preset);
    if (kind !== 'river')
      return {
        label: `Discounted · ${target}%`,
        title: `Discounted method (${quality}): stops when exploitability reaches ${target}% of the pot, or after ${cap} iterations. ${change}`,
      };
    return {
      label: `CFR+ · ${quality}`,
      title: `River spots are solved with CFR+ (${quality}: ${iterationsFor(preset, 'river')} iterations); the discounted method is for flop and turn spots. ${change}`,
    };
  }
  return { label: `CFR+ · ${quality}`, title: `CFR+ (${quality}): ${iterationsFor(preset, kind)} iterations on a ${kind} spot. ${change}` };
}
