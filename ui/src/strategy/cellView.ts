// How a class cell looks on a solved grid: strategy bars, EV or equity colours,
// and the reach fill.

import { createElement } from 'react';
import type { GridCellView } from '../components/RangeGrid';
import type { ClassNodeData } from './aggregate';
import { EMPTY_CELL, MISSING_COLOR, equityColor, evColor } from './colors';

export type ViewMode = 'strategy' | 'ev' | 'equity';

export interface SolvedGridInput {
  mode: ViewMode;
  data: Record<string, ClassNodeData>;
  /** Action keys in display order, with their colours. */
  keys: readonly string[];
  colors: Record<string, string>;
  /** Class -> reach 0-1, when the Reach toggle is on. */
  reach: Record<string, number> | null;
  /** The small villain grid shows EVs with one decimal and no unit. */
  compact?: boolean;
}

export function signed(x: number, digits: number): string {
  const text = Math.abs(x).toFixed(digits);
  return `${x < 0 && Number(text) !== 0 ? '-' : '+'}${text}`;
}

export function evText(ev: number, compact = false): string {
  return compact ? signed(ev, 1) : `${signed(ev, 2)}bb`;
}

/** Smallest and largest cell EV of a grid. */
export function evRange(data: Record<string, ClassNodeData>): [number, number] {
  let lo = Infinity;
  let hi = -Infinity;
  for (const d of Object.values(data)) {
    if (d.rowCount === 0) continue;
    lo = Math.min(lo, d.cellMixedEv);
    hi = Math.max(hi, d.cellMixedEv);
  }
  return Number.isFinite(lo) ? [lo, hi] : [0, 0];
}

function withReach(view: GridCellView, cls: string, reach: Record<string, number> | null): GridCellView {
  if (!reach) return view;
  const r = reach[cls] ?? reach[cls.toUpperCase()];
  if (r === undefined || r >= 0.995) return view;
  const h = r <= 0 ? 0 : Math.max(0.1, Math.min(1, r)) * 100;
  const color = view.background ?? 'rgba(43, 220, 127, 0.92)';
  const label = `${Math.round(r * 100)}%`;
  return {
    ...view,
    background: `linear-gradient(to top, ${color} ${h}%, ${EMPTY_CELL} ${h}%)`,
    text: createElement('span', null, view.text, createElement('small', { className: 'reach-label', style: { color: 'rgba(31, 230, 199, 0.85)' } }, label)),
    data: { ...(view.data ?? {}), reach: label },
  };
}

/** The cell view factory for one solved grid. */
export function solvedCellView(input: SolvedGridInput): (cls: string) => GridCellView {
  const [lo, hi] = evRange(input.data);
  return (cls: string) => {
    const d = input.data[cls];
    const has = d !== undefined && d.rowCount > 0;
    let view: GridCellView;
    if (input.mode === 'ev') {
      view = has
        ? { text: evText(d.cellMixedEv, input.compact), title: `${cls} • EV ${evText(d.cellMixedEv, input.compact)}`, background: evColor(d.cellMixedEv, lo, hi) }
        : { text: '—', title: cls, background: EMPTY_CELL };
    } else if (input.mode === 'equity') {
      const eq = d?.cellEquity;
      view =
        eq !== undefined
          ? { text: `${Math.round(eq * 100)}%`, title: `${cls} • Equity ${Math.round(eq * 100)}%`, background: equityColor(eq) }
          : { text: '—', title: cls, background: EMPTY_CELL };
    } else if (has) {
      const total = input.keys.reduce((s, k) => s + (d.actions[k]?.freq ?? 0), 0);
      view = {
        text: `${Math.round(total * 100)}%`,
        title: `${cls} • ${input.keys.map((k) => `${k} ${Math.round((d.actions[k]?.freq ?? 0) * 100)}%`).join(', ')}`,
        background: EMPTY_CELL,
        segments: input.keys
          .map((k) => ({ color: input.colors[k] ?? MISSING_COLOR, share: (d.actions[k]?.freq ?? 0) * 100 }))
          .filter((s) => s.share > 0),
      };
    } else view = { text: '—', title: cls, background: EMPTY_CELL };
    return withReach({ ...view, className: `solved-cell solved-${input.mode}` }, cls, input.reach);
  };
}
