// How much of each class still reaches the current node: from the node's own
// weights when the solver sent them, else by multiplying the frequencies of
// the actions taken along the street.

import { classCombos, normalizeCombo, swappedCombo } from './combos';
import { edgeKey, type Actor, type StreetTree } from './tree';

/** The combos of the first node (by id) of that player that has rows, in row order. */
export function comboOrder(tree: StreetTree, side: Actor): string[] {
  for (const node of tree.nodes) {
    if (node.actor === side && !node.terminal && node.strategy.length > 0) return node.strategy.map((r) => normalizeCombo(r.combo));
  }
  return [];
}

export interface ReachStep {
  /** Node the step starts from. */
  fromId: number;
  /** Action key of the edge taken. */
  key: string;
}

export interface ReachInput {
  tree: StreetTree;
  side: Actor;
  /** Class keys of the side's range with a weight above 0. */
  classes: readonly string[];
  /** The current node. */
  nodeId: number;
  /** Steps from the street's start to the current node. */
  steps: readonly ReachStep[];
  /** Class reach carried from the previous street; only used off the first street. */
  carried: Record<string, number> | null;
  offFirstStreet: boolean;
}

function classAverage(classes: readonly string[], values: Map<string, number>): Record<string, number> {
  const out: Record<string, number> = {};
  for (const cls of classes) {
    let sum = 0;
    let n = 0;
    for (const c of classCombos(cls)) {
      const v = values.get(c) ?? values.get(swappedCombo(c));
      if (v === undefined) continue;
      sum += v;
      n++;
    }
    out[cls.toUpperCase()] = n > 0 ? sum / n : 0;
  }
  return out;
}

export function classReach(input: ReachInput): Record<string, number> | null {
  const { tree, side, classes, nodeId, steps, carried, offFirstStreet } = input;
  const node = tree.nodes[nodeId];
  if (!node) return null;
  const order = comboOrder(tree, side);
  const weights = side === 'hero' ? node.heroWeights : node.villainWeights;
  if (weights && order.length > 0 && classes.length > 0) {
    const values = new Map<string, number>();
    order.forEach((c, i) => {
      if (i < weights.length) values.set(c, weights[i]);
    });
    return classAverage(classes, values);
  }
  const carry = offFirstStreet ? carried : null;
  if (steps.length === 0) return carry ? { ...carry } : null;
  const values = new Map<string, number>(order.map((c) => [c, 1]));
  for (const step of steps) {
    const from = tree.nodes[step.fromId];
    if (!from || from.actor !== side || from.strategy.length === 0) continue;
    const g = from.actions.findIndex((e) => edgeKey(e) === step.key);
    if (g < 0) continue;
    for (const row of from.strategy) {
      const c = normalizeCombo(row.combo);
      const key = values.has(c) ? c : swappedCombo(c);
      if (!values.has(key)) continue;
      values.set(key, values.get(key)! * (row.actions[g]?.freq ?? 0));
    }
  }
  const out = classAverage(classes, values);
  if (carry) for (const cls of Object.keys(out)) out[cls] *= carry[cls] ?? carry[cls.toUpperCase()] ?? 1;
  return out;
}
