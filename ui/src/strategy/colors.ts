// Colours of actions and the EV and equity ramps of the grid views.

import type { UiEdge } from './tree';

// Passive actions green, fold blue, bets and raises from amber (smallest size)
// to deep red and plum (largest): distinct from one another and dark enough
// for white cell text.
const PASSIVE = 'rgb(38, 166, 91)';
const FOLD = 'rgb(74, 119, 184)';
const AGGRESSIVE = ['rgb(233, 150, 45)', 'rgb(222, 78, 58)', 'rgb(184, 38, 78)', 'rgb(140, 40, 122)', 'rgb(98, 46, 150)'];
const OTHER = 'rgb(120, 130, 146)';
export const MISSING_COLOR = 'rgba(80, 80, 80, 0.55)';
export const EMPTY_CELL = 'rgba(6, 19, 33, 0.72)';

const rgb = (r: number, g: number, b: number) => `rgb(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)})`;

/** The colour of the i-th bet or raise size. */
export function sizeColor(i: number): string {
  return AGGRESSIVE[Math.min(Math.max(0, i), AGGRESSIVE.length - 1)];
}

/** Colour of an edge at the current node. */
export function edgeColor(edge: UiEdge): string {
  switch (edge.type) {
    case 'check':
    case 'call':
      return PASSIVE;
    case 'fold':
      return FOLD;
    case 'raise':
    case 'bet':
      return sizeColor(edge.sizeIndex ?? 0);
    default:
      return OTHER;
  }
}

/** Colours of the street root's keys when no node is current. */
export function keyColors(keys: readonly string[]): Record<string, string> {
  const bets = keys.filter((k) => k.startsWith('bet_'));
  const out: Record<string, string> = {};
  for (const key of keys) {
    if (key === 'check' || key === 'call') out[key] = PASSIVE;
    else if (key === 'fold') out[key] = FOLD;
    else if (key.startsWith('bet_')) out[key] = sizeColor(bets.indexOf(key));
    else if (key.startsWith('raise_')) out[key] = sizeColor(Number(key.slice(6)) || 0);
    else out[key] = OTHER;
  }
  return out;
}

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

/** EV colour between the grid's smallest (lo) and largest (hi) cell EV. */
export function evColor(x: number, lo: number, hi: number): string {
  if (Math.abs(x) < 1e-9) return 'rgb(118, 118, 125)';
  if (Math.abs(hi - lo) < 1e-12) return x >= 0 ? 'rgb(0, 155, 60)' : 'rgb(200, 55, 55)';
  if (x > 0) {
    const a = clamp01(x / Math.max(hi, 1e-9));
    return rgb(0, Math.min(255, 55 + 200 * a), 45);
  }
  const b = clamp01(x / Math.min(lo, -1e-9));
  return rgb(Math.min(255, 165 + 90 * b), 48, 48);
}

export function equityColor(e: number): string {
  const x = clamp01(e);
  if (x < 0.5) {
    const s = x / 0.5;
    return rgb(200 - 60 * s, 45 + 110 * s, 45);
  }
  const t = (x - 0.5) / 0.5;
  return rgb(140 - 140 * t, 155 + 100 * t, 45);
}

export const EV_LEGEND_GRADIENT = 'linear-gradient(90deg, rgb(200, 48, 48), rgb(118, 118, 125), rgb(0, 255, 45))';
export const EQUITY_LEGEND_GRADIENT = 'linear-gradient(90deg, rgb(200, 45, 45), rgb(140, 155, 45), rgb(0, 255, 45))';
