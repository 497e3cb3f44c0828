// The solver's own hero equity along the line being viewed, for when the live
// equity poll has no figure yet.

import { normalizeCombo } from './combos';
import { comboOrder } from './reach';
import type { StreetTree } from './tree';

/**
 * At the last hero node on the path with rows: the rows' equity averaged with
 * the current node's hero weights (by the row's place in the hero's combo
 * order, 1 when absent; rows weighing 0 or less skipped), in percent; else 0.
 */
export function solverHeroEquity(tree: StreetTree, pathIds: readonly number[]): number {
  let heroNode = null;
  for (let i = pathIds.length - 1; i >= 0; i--) {
    const n = tree.nodes[pathIds[i]];
    if (n && n.actor === 'hero' && !n.terminal && n.strategy.length > 0) {
      heroNode = n;
      break;
    }
  }
  if (!heroNode) return 0;
  const current = tree.nodes[pathIds[pathIds.length - 1]];
  const weights = current?.heroWeights;
  const order = weights ? comboOrder(tree, 'hero') : [];
  const position = new Map(order.map((c, i) => [c, i]));
  let sum = 0;
  let wsum = 0;
  for (const row of heroNode.strategy) {
    const i = position.get(normalizeCombo(row.combo));
    const w = weights && i !== undefined && i < weights.length ? weights[i] : 1;
    if (!(w > 0)) continue;
    sum += w * row.equity;
    wsum += w;
  }
  return wsum > 0 ? (sum / wsum) * 100 : 0;
}
