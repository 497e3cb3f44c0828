// Colours of actions and the EV and equity ramps of the grid views.

import type { UiEdge } from './tree';

const GREEN = 'rgb(43,220,127)';
const GREY = 'rgb(150, 162, 178)';
export const MISSING_COLOR = 'rgba(80, 80, 80, 0.55)';
export const EMPTY_CELL = 'rgba(6, 19, 33, 0.72)';

const rgb = (r: number, g: number, b: number) => `rgb(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)})`;

/** Colour of an edge at the current node; the first size is lighter than the others. */
export function edgeColor(edge: UiEdge): string {
  const r = (edge.sizeIndex ?? 0) === 0 ? 0 : 1;
  switch (edge.type) {
    case 'check':
    case 'call':
      return GREEN;
    case 'fold':
      return GREY;
    case 'raise':
      return rgb(200 + 55 * r, 70 - 35 * r, 80 - 45 * r);
    case 'bet':
      return rgb(255, 200 - 85 * r, 200 - 145 * r);
    default:
      return GREY;
  }
}

const PALETTE = ['#22c55e', '#f87171', '#ef4444', '#b91c1c', '#6b7280'];

/** Colours of the street root's keys when no node is current. */
export function keyColors(keys: readonly string[]): Record<string, string> {
  const bets = keys.filter((k) => k.startsWith('bet_'));
  const n = bets.length;
  const out: Record<string, string> = {};
  keys.forEach((key, pos) => {
    if (key === 'check') out[key] = 'rgb(43, 220, 127)';
    else if (key.startsWith('bet_')) {
      const g = n <= 1 ? 0.5 : bets.indexOf(key) / (n - 1);
      out[key] = rgb(160 + 75 * g, 50 - 25 * g, 55 - 20 * g);
    } else out[key] = PALETTE[pos % PALETTE.length];
  });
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
