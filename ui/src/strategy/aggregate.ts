// From per-combo rows at a node to per-class figures for the 13 x 13 grid,
// plus the range-weighted frequencies and minimum defence frequency.

import { ALL_CLASSES } from '../poker/handClasses';
import { classCombos, isBlocked, normalizeCombo, swappedCombo } from './combos';
import type { NodeActionValue, NodeRow, UiTreeNode } from './tree';

export interface ClassNodeData {
  actions: Record<string, NodeActionValue>;
  /** The class's EV at the node; null when the rows carry no EVs. */
  cellMixedEv: number | null;
  cellEquity?: number;
  /** How many of the class's live combos had a row. */
  rowCount: number;
  /** Σ range weight × reach over the class's combos with rows: its share of the range-wide figures (absent: none). */
  weight?: number;
}

export type ClassWeights = Record<string, number>;

/** Rows of a node by combo text (upper-case ranks, lower-case suits). */
export function rowIndex(rows: readonly NodeRow[]): Map<string, NodeRow> {
  const map = new Map<string, NodeRow>();
  for (const r of rows) if (typeof r.combo === 'string') map.set(normalizeCombo(r.combo), r);
  return map;
}

export function findRow(index: Map<string, NodeRow>, combo: string): NodeRow | undefined {
  const c = normalizeCombo(combo);
  return index.get(c) ?? index.get(swappedCombo(c));
}

/**
 * Per class: action frequencies and EVs, the mixed EV and the mean equity of
 * its live combos with rows, each combo weighing its range weight (the
 * class's) times its reach at the node (`reachOf`, 1 when not given).
 * `actionKeys[g]` names the row's edge g. A class no combo of which reaches
 * the node still shows its strategy, weighed by range weight alone; its
 * `weight` is 0, so it counts for nothing in the range-wide figures.
 */
export function aggregateRows(
  rows: readonly NodeRow[],
  actionKeys: readonly string[],
  classes: ClassWeights | null,
  board: readonly string[],
  reachOf: (combo: string) => number = () => 1,
): Record<string, ClassNodeData> {
  const index = rowIndex(rows);
  const entries: [string, number][] =
    classes === null
      ? ALL_CLASSES.map((c) => [c, 1])
      : Object.entries(classes).filter(([, w]) => typeof w === 'number' && w > 0);
  const out: Record<string, ClassNodeData> = {};
  for (const [cls, rawWeight] of entries) {
    const live = classCombos(cls).filter((c) => !isBlocked(c, board));
    if (live.length === 0) continue;
    // Clamped to 0-1 as the solve requests clamp it.
    const rangeWeight = Number.isFinite(rawWeight) ? Math.min(1, Math.max(0, rawWeight)) : 1;
    const withRows: [NodeRow, number][] = [];
    let reached = 0;
    for (const combo of live) {
      const row = findRow(index, combo);
      if (!row) continue;
      const r = reachOf(row.combo);
      const w = rangeWeight * (Number.isFinite(r) && r > 0 ? r : 0);
      withRows.push([row, w]);
      reached += w;
    }
    const useReach = reached > 1e-12;
    const data = classFigures(withRows.map(([row, w]) => [row, useReach ? w : rangeWeight]), actionKeys);
    data.weight = useReach ? reached : 0;
    out[classDisplayKey(cls)] = data;
  }
  return out;
}

/** A class's figures from its rows, each with its weight. */
function classFigures(weighted: readonly [NodeRow, number][], actionKeys: readonly string[]): ClassNodeData {
  const freq = new Map<string, number>();
  // Per action: EV weighted by frequency, and a weighted mean for an action the class never takes.
  const evSum = new Map<string, number>();
  const evFreq = new Map<string, number>();
  const plainSum = new Map<string, number>();
  const plainShare = new Map<string, number>();
  // The mixed EV is a mean over the combos that have one: a combo without an
  // EV must not pull it to 0.
  let mixed = 0;
  let mixedWeight = 0;
  let eqSum = 0;
  let eqWeight = 0;
  for (const [row, share] of weighted) {
    let comboEv: number | null = 0;
    actionKeys.forEach((key, g) => {
      const a = row.actions[g];
      if (!a) return;
      freq.set(key, (freq.get(key) ?? 0) + a.freq * share);
      if (a.ev === null) {
        if (a.freq > 0) comboEv = null;
        return;
      }
      evSum.set(key, (evSum.get(key) ?? 0) + a.freq * a.ev * share);
      evFreq.set(key, (evFreq.get(key) ?? 0) + a.freq * share);
      plainSum.set(key, (plainSum.get(key) ?? 0) + a.ev * share);
      plainShare.set(key, (plainShare.get(key) ?? 0) + share);
      if (comboEv !== null) comboEv += a.freq * a.ev;
    });
    if (comboEv !== null) {
      mixed += share * comboEv;
      mixedWeight += share;
    }
    if (Number.isFinite(row.equity)) {
      eqSum += share * row.equity;
      eqWeight += share;
    }
  }
  let total = 0;
  for (const v of freq.values()) total += v;
  const actions: Record<string, NodeActionValue> = {};
  for (const key of actionKeys) {
    const f = freq.get(key) ?? 0;
    const fe = evFreq.get(key) ?? 0;
    const ps = plainShare.get(key) ?? 0;
    const ev = fe > 1e-12 ? evSum.get(key)! / fe : ps > 1e-12 ? plainSum.get(key)! / ps : null;
    actions[key] = { freq: total > 1e-12 ? f / total : 0, ev };
  }
  const data: ClassNodeData = { actions, cellMixedEv: mixedWeight > 1e-12 ? mixed / mixedWeight : null, rowCount: weighted.length, weight: 0 };
  if (eqWeight > 1e-12) data.cellEquity = eqSum / eqWeight;
  return data;
}

/** Classes are reported under their shown name ("AKs"), whatever case the range keys use. */
function classDisplayKey(key: string): string {
  const up = key.toUpperCase();
  return up.length === 3 ? up.slice(0, 2) + up[2].toLowerCase() : up;
}

export function aggregateNodeRows(
  node: UiTreeNode,
  actionKeys: readonly string[],
  classes: ClassWeights | null,
  board: readonly string[],
  reachOf?: (combo: string) => number,
): Record<string, ClassNodeData> {
  return aggregateRows(node.strategy, actionKeys, classes, board, reachOf);
}

/** Node EV and per-hand equity from elsewhere take the place of the rows' own figures; a class without such an equity has none. */
export function overrideClassFigures(
  data: Record<string, ClassNodeData>,
  nodeEv: Record<string, number | null> | null | undefined,
  equities: Record<string, number | null> | null | undefined,
): Record<string, ClassNodeData> {
  if (!nodeEv && !equities) return data;
  const out: Record<string, ClassNodeData> = {};
  for (const [cls, d] of Object.entries(data)) {
    const next = { ...d };
    const ev = lookupClass(nodeEv, cls);
    if (typeof ev === 'number' && Number.isFinite(ev)) next.cellMixedEv = ev;
    // Equities given replace the rows' own: a class they leave out has none.
    if (equities) {
      const eq = lookupClass(equities, cls);
      if (typeof eq === 'number' && Number.isFinite(eq)) next.cellEquity = eq;
      else delete next.cellEquity;
    }
    out[cls] = next;
  }
  return out;
}

function lookupClass(map: Record<string, number | null> | null | undefined, cls: string): number | null | undefined {
  if (!map) return undefined;
  return map[cls] ?? map[cls.toUpperCase()];
}

/**
 * The range's frequencies at the node: Σ weight × freq(key) / Σ weight over the
 * classes, each weighing range weight × reach summed over its combos, so every
 * combo counts by what of it reaches the node. Null when nothing reaches it.
 */
export function weightedFrequencies(data: Record<string, ClassNodeData>, actionKeys: readonly string[]): Record<string, number> | null {
  let wSum = 0;
  const sums: Record<string, number> = {};
  for (const key of actionKeys) sums[key] = 0;
  for (const d of Object.values(data)) {
    const w = d.weight ?? 0;
    if (!(w > 0) || d.rowCount === 0) continue;
    wSum += w;
    for (const key of actionKeys) sums[key] += w * (d.actions[key]?.freq ?? 0);
  }
  if (wSum <= 1e-12) return null;
  for (const key of actionKeys) sums[key] /= wSum;
  return sums;
}

/** parent pot / node pot at a node facing a bet (it offers fold, call or raise); null elsewhere. */
export function minimumDefenceFrequency(node: UiTreeNode, parent: UiTreeNode | undefined): number | null {
  if (!parent) return null;
  if (!(node.pot - parent.pot > 1e-6)) return null;
  if (!node.actions.some((e) => e.type === 'fold' || e.type === 'call' || e.type === 'raise')) return null;
  return parent.pot / node.pot;
}

export interface MdfView {
  mdf: number;
  actual: number;
  deviation: number;
}

/** The MDF block's figures, when the MDF is in (0, 1] and the weighted frequencies exist. */
export function mdfView(node: UiTreeNode, parent: UiTreeNode | undefined, weighted: Record<string, number> | null, keys: readonly string[]): MdfView | null {
  const mdf = minimumDefenceFrequency(node, parent);
  if (mdf === null || !(mdf > 0 && mdf <= 1) || !weighted) return null;
  let cont = 0;
  node.actions.forEach((e, g) => {
    if (e.type === 'call' || e.type === 'raise') cont += weighted[keys[g]] ?? 0;
  });
  const actual = Math.min(1, Math.max(0, cont));
  return { mdf, actual, deviation: actual - mdf };
}
