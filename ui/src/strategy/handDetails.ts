// Texts of the per-hand list and the combos panel for one selected class.

import type { ClassNodeData } from './aggregate';
import { findRow, rowIndex } from './aggregate';
import { classCombos, isBlocked } from './combos';
import { comboKey, type ComboReach } from './reach';
import { evOrDash, signed } from './cellView';
import { edgeKey, type Actor, type StreetTree, type UiTreeNode } from './tree';

export interface HandLine {
  key: string;
  label: string;
  /** "37.5%" or "—" */
  freq: string;
  /** "EV: +1.23", "EV: —" where the action has none; null without class data. */
  ev: string | null;
  eq: string | null;
}

export function handLines(data: ClassNodeData | undefined, keys: readonly string[], label: (k: string) => string): HandLine[] {
  return keys.map((key) => {
    const a = data?.actions[key];
    return {
      key,
      label: label(key),
      freq: a ? `${(a.freq * 100).toFixed(1)}%` : '—',
      ev: a ? `EV: ${evOrDash(a.ev)}` : null,
      eq: data?.cellEquity !== undefined ? `Eq: ${(data.cellEquity * 100).toFixed(1)}%` : null,
    };
  });
}

/** The last node of that player on the path (from the street's start) that has rows. */
export function lastNodeWithRows(tree: StreetTree, pathIds: readonly number[], side: Actor): UiTreeNode | null {
  for (let i = pathIds.length - 1; i >= 0; i--) {
    const n = tree.nodes[pathIds[i]];
    if (n && n.actor === side && !n.terminal && n.strategy.length > 0) return n;
  }
  return null;
}

export interface ComboChip {
  label: string;
  text: string;
}

/**
 * A combo's chip text for one action after its label: "40% (+1.25)". The EV
 * in brackets only when there is one and it is not zero (a fold's real 0 says
 * nothing there); a small value that prints "+0.00" is not zero and keeps it.
 */
export function chipText(freq: number, ev: number | null | undefined): string {
  const share = `${Math.round(freq * 100)}%`;
  return typeof ev === 'number' && Number.isFinite(ev) && ev !== 0 ? `${share} (${signed(ev, 2)})` : share;
}

export interface ComboEntry {
  combo: string;
  weight: string;
  ev: string;
  eq: string | null;
  chips: ComboChip[];
  notInRange: boolean;
}

export function comboEntries(args: {
  tree: StreetTree;
  node: UiTreeNode;
  side: Actor;
  cls: string;
  board: readonly string[];
  label: (k: string) => string;
  classEv?: number | null;
  classEquity?: number | null;
  /** The side's combo reach at the current node; a combo outside it weighs 0. Without it, every combo reaches. */
  reach?: ComboReach | null;
  /** The class's range weight (1 when not given). */
  rangeWeight?: number;
}): ComboEntry[] {
  const { node, cls, board, label } = args;
  const index = rowIndex(node.strategy);
  const rangeWeight = typeof args.rangeWeight === 'number' && Number.isFinite(args.rangeWeight) ? Math.max(0, args.rangeWeight) : 1;
  const keys = node.actions.map(edgeKey);
  const out: ComboEntry[] = [];
  for (const combo of classCombos(cls)) {
    if (isBlocked(combo, board)) continue;
    const row = findRow(index, combo);
    // What of the combo is at the node: its range weight times its reach along the line.
    const w = rangeWeight * (args.reach ? args.reach[comboKey(combo)] ?? 0 : 1);
    let mixed: number | null = 0;
    let anyFreq = false;
    const chips: ComboChip[] = keys.map((key, g) => {
      const a = row?.actions[g] ?? { freq: 0, ev: null };
      if (a.ev === null) {
        if (a.freq > 0) mixed = null;
      } else if (mixed !== null) mixed += a.freq * a.ev;
      if (a.freq !== 0) anyFreq = true;
      return { label: label(key), text: chipText(a.freq, a.ev) };
    });
    const ev = typeof args.classEv === 'number' && Number.isFinite(args.classEv) ? args.classEv : row ? mixed : null;
    const eqValue = typeof args.classEquity === 'number' && Number.isFinite(args.classEquity) ? args.classEquity : row ? row.equity : null;
    out.push({
      combo,
      weight: `${(w * 100).toFixed(1)}%`,
      ev: evOrDash(ev),
      eq: eqValue === null ? null : `Eq ${Math.round(eqValue * 100)}%`,
      chips,
      notInRange: !anyFreq,
    });
  }
  return out;
}
