// How a class cell looks on a solved grid: strategy bars, EV or equity colours,
// and the reach fill. A large grid shows the class name over the view's
// figure; a small one has room for the figure alone, its class named by its
// place and its tooltip.

import { createElement, type CSSProperties, type ReactNode } from 'react';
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
  /** What an action key is called ("Bet 30%"); tooltips name actions with it. */
  label?: (key: string) => string;
  /** A small grid: figures alone, an EV with one decimal. */
  compact?: boolean;
}

export const NO_FIGURE = '—';

/** A figure with its value's sign however it rounds: -0.004 reads "-0.00", +0.004 "+0.00" (never "+" on a negative value). */
export function signed(x: number, digits: number): string {
  return `${x < 0 ? '-' : '+'}${Math.abs(x).toFixed(digits)}`;
}

/** An EV in big blinds with sign and two decimals ("+1.75bb", "-0.00bb"), or "—" when there is none. */
export function evText(ev: number | null | undefined): string {
  return typeof ev === 'number' && Number.isFinite(ev) ? `${signed(ev, 2)}bb` : NO_FIGURE;
}

/** An EV short enough for a grid cell: fewer decimals as it grows, no unit. */
export function evCellText(ev: number): string {
  const a = Math.abs(ev);
  return signed(ev, a < 9.995 ? 2 : a < 99.95 ? 1 : 0);
}

/** "+1.23" or "—" when there is no EV. */
export function evOrDash(ev: number | null | undefined, digits = 2): string {
  return typeof ev === 'number' && Number.isFinite(ev) ? signed(ev, digits) : NO_FIGURE;
}

/** Smallest and largest cell EV of a grid. */
export function evRange(data: Record<string, ClassNodeData>): [number, number] {
  let lo = Infinity;
  let hi = -Infinity;
  for (const d of Object.values(data)) {
    if (d.rowCount === 0 || d.cellMixedEv === null) continue;
    lo = Math.min(lo, d.cellMixedEv);
    hi = Math.max(hi, d.cellMixedEv);
  }
  return Number.isFinite(lo) ? [lo, hi] : [0, 0];
}

// Glyph widths in em of a wide bold sans (DejaVu Sans Bold); other faces are
// narrower. Digits are 0.7.
const GLYPH_EMS: Record<string, number> = { '+': 0.84, '-': 0.48, '.': 0.38, '%': 1.0, [NO_FIGURE]: 1.0 };

/** How wide a figure is in em, at least 1: a small cell sizes its text by it. */
export function figureEms(text: string): number {
  let ems = 0;
  for (const ch of text) ems += GLYPH_EMS[ch] ?? 0.7;
  return Math.max(1, Number(ems.toFixed(2)));
}

/** A small cell's one text, sized to fit the cell. */
function smallText(tag: 'span' | 'small', className: string, text: string): ReactNode {
  return createElement(tag, { className, style: { '--figure-ems': figureEms(text) } as CSSProperties }, text);
}

function cellText(cls: string, figure: string, compact: boolean): ReactNode {
  if (compact) return smallText('span', 'cell-figure', figure);
  return [createElement('span', { key: 'c', className: 'cell-class' }, cls), createElement('span', { key: 'f', className: 'cell-figure' }, figure)];
}

function withReach(view: GridCellView, cls: string, reach: Record<string, number> | null, compact: boolean): GridCellView {
  if (!reach) return view;
  const r = reach[cls] ?? reach[cls.toUpperCase()];
  if (r === undefined || r >= 0.995) return view;
  const h = r <= 0 ? 0 : Math.max(0.1, Math.min(1, r)) * 100;
  const color = view.background ?? 'rgba(43, 220, 127, 0.92)';
  const label = `${Math.round(r * 100)}%`;
  // The strategy bars rise as high as the class reaches; the reach takes the figure's place in the text.
  const reachText = compact ? smallText('small', 'reach-label', label) : createElement('small', { className: 'reach-label' }, label);
  return {
    ...view,
    background: view.segments ? EMPTY_CELL : `linear-gradient(to top, ${color} ${h}%, ${EMPTY_CELL} ${h}%)`,
    ...(view.segments ? { barHeight: h } : {}),
    text: compact ? reachText : createElement('span', { className: 'cell-lines' }, createElement('span', { className: 'cell-class' }, cls), reachText),
    title: `${view.title} • reach ${label}`,
    data: { ...(view.data ?? {}), reach: label },
  };
}

/**
 * What a strategy cell's figure is the share of: betting and raising where
 * the node offers them, else calling, else its first action. (The frequencies
 * of all actions always sum to 100 %, which says nothing.)
 */
export function figureKeys(keys: readonly string[], label: (key: string) => string = (k) => k): { keys: string[]; name: string } {
  const aggressive = keys.filter((k) => k.startsWith('bet') || k.startsWith('raise') || k === 'allin');
  if (aggressive.length > 0) {
    const bets = aggressive.some((k) => k.startsWith('bet'));
    const raises = aggressive.some((k) => k.startsWith('raise'));
    return { keys: aggressive, name: bets && raises ? 'Bet + Raise' : raises ? 'Raise' : 'Bet' };
  }
  if (keys.includes('call')) return { keys: ['call'], name: 'Call' };
  return { keys: keys.slice(0, 1), name: keys.length > 0 ? label(keys[0]) : '' };
}

/** The cell view factory for one solved grid. */
export function solvedCellView(input: SolvedGridInput): (cls: string) => GridCellView {
  const [lo, hi] = evRange(input.data);
  const compact = input.compact ?? false;
  const name = input.label ?? ((k: string) => k);
  return (cls: string) => {
    const d = input.data[cls];
    // A class outside the range shows its name only: "—" marks missing figures of classes in it.
    if (d === undefined) return { text: createElement('span', { className: 'cell-class' }, cls), title: cls, background: EMPTY_CELL, className: 'solved-cell solved-out' };
    const has = d.rowCount > 0;
    const empty = (): GridCellView => ({ text: cellText(cls, NO_FIGURE, compact), title: `${cls} • ${NO_FIGURE}`, background: EMPTY_CELL, data: { figure: NO_FIGURE } });
    let view: GridCellView;
    if (input.mode === 'ev') {
      if (has) {
        const ev = d.cellMixedEv;
        const figure = ev === null ? NO_FIGURE : compact ? signed(ev, 1) : evCellText(ev);
        // The class's EV, then each action's own: taking it here and following the solved strategies.
        const perAction = input.keys.map((k) => `${name(k)} ${evText(d.actions[k]?.ev)}`);
        view = {
          text: cellText(cls, figure, compact),
          title: [`${cls} • EV ${evText(ev)}`, ...(perAction.length > 0 ? [perAction.join(', ')] : [])].join(' • '),
          background: ev !== null ? evColor(ev, lo, hi) : EMPTY_CELL,
          data: { figure },
        };
      } else view = empty();
    } else if (input.mode === 'equity') {
      const eq = d?.cellEquity;
      const text = eq !== undefined ? `${Math.round(eq * 100)}%` : '';
      view = eq !== undefined ? { text: cellText(cls, text, compact), title: `${cls} • Equity ${text}`, background: equityColor(eq), data: { figure: text } } : empty();
    } else if (has) {
      const shared = figureKeys(input.keys);
      const share = shared.keys.reduce((s, k) => s + (d.actions[k]?.freq ?? 0), 0);
      const figure = `${Math.round(share * 100)}%`;
      const parts = input.keys.map((k) => `${name(k)} ${Math.round((d.actions[k]?.freq ?? 0) * 100)}%`);
      view = {
        text: cellText(cls, figure, compact),
        title: `${cls} • ${parts.join(', ')}`,
        background: EMPTY_CELL,
        segments: input.keys
          .map((k) => ({ color: input.colors[k] ?? MISSING_COLOR, share: (d.actions[k]?.freq ?? 0) * 100 }))
          .filter((s) => s.share > 0),
        data: { figure },
      };
    } else view = empty();
    return withReach({ ...view, className: `solved-cell solved-${input.mode}` }, cls, input.reach, compact);
  };
}
