// How much of each combo still reaches a node: the product of the player's
// own frequencies of the actions taken along the line, read from the solver's
// rows by combo text (the rows of different nodes come in different orders,
// so positions are never used), times what a previous street carried.

import { classCombos, normalizeCombo } from './combos';
import { edgeKey, type Actor, type StreetTree } from './tree';

/** Combo key -> reach product (range weights not included). */
export type ComboReach = Record<string, number>;

/** One spelling per combo: normal case, the smaller card text first. */
export function comboKey(combo: string): string {
  const c = normalizeCombo(combo);
  if (c.length !== 4) return c;
  const a = c.slice(0, 2);
  const b = c.slice(2, 4);
  return a <= b ? a + b : b + a;
}

export interface ReachStep {
  /** Node the step starts from. */
  fromId: number;
  /** Action key of the edge taken. */
  key: string;
}

/** Every combo of the side that has a row at some node of the street. */
export function sideCombos(tree: StreetTree, side: Actor): Set<string> {
  const out = new Set<string>();
  for (const node of tree.nodes) {
    if (node.actor !== side || node.terminal) continue;
    for (const row of node.strategy) if (typeof row.combo === 'string') out.add(comboKey(row.combo));
  }
  return out;
}

/**
 * Reach of every combo of the side after the steps. The street starts from
 * `carried` (a previous street's reach) when given, else from 1; a combo the
 * street's rows do not know (blocked by the new card, or never in the range)
 * is left out. At a node of the side with rows, a combo without a row there
 * reaches nothing further.
 */
export function comboReach(tree: StreetTree, side: Actor, steps: readonly ReachStep[], carried: ComboReach | null): ComboReach {
  const known = sideCombos(tree, side);
  const out: ComboReach = {};
  if (carried) {
    for (const [k, v] of Object.entries(carried)) if (known.size === 0 || known.has(k)) out[k] = v;
  } else {
    for (const k of known) out[k] = 1;
  }
  for (const step of steps) {
    const from = tree.nodes[step.fromId];
    if (!from || from.actor !== side || from.terminal || from.strategy.length === 0) continue;
    const g = from.actions.findIndex((e) => edgeKey(e) === step.key);
    if (g < 0) continue;
    const freq = new Map<string, number>();
    for (const row of from.strategy) freq.set(comboKey(row.combo), row.actions[g]?.freq ?? 0);
    for (const k of Object.keys(out)) out[k] *= freq.get(k) ?? 0;
  }
  return out;
}

/**
 * Per class of the range (weight above 0): the mean reach of its combos that
 * are in the reach map (those of the range); 0 for a class with none.
 */
export function classReach(reach: ComboReach, classes: Record<string, number>): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [cls, w] of Object.entries(classes)) {
    if (!(typeof w === 'number' && w > 0)) continue;
    let sum = 0;
    let n = 0;
    for (const c of classCombos(cls)) {
      const v = reach[comboKey(c)];
      if (v === undefined) continue;
      sum += v;
      n++;
    }
    out[cls.toUpperCase()] = n > 0 ? sum / n : 0;
  }
  return out;
}
