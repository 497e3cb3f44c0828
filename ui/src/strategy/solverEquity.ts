// The solver's own hero equity along the line being viewed, for when the live
// equity poll has no figure yet.

import { comboClass } from './combos';
import { comboKey, type ComboReach } from './reach';
import type { StreetTree } from './tree';

/**
 * At the last hero node on the path with rows: the rows' equity averaged with
 * each combo's range weight times its reach at the current node (reach 1 for
 * a combo the map lacks when no map is given; rows weighing 0 or less
 * skipped), in percent; else 0.
 */
export function solverHeroEquity(
  tree: StreetTree,
  pathIds: readonly number[],
  reach: ComboReach | null = null,
  classes: Record<string, number> | null = null,
): number {
  let heroNode = null;
  for (let i = pathIds.length - 1; i >= 0; i--) {
    const n = tree.nodes[pathIds[i]];
    if (n && n.actor === 'hero' && !n.terminal && n.strategy.length > 0) {
      heroNode = n;
      break;
    }
  }
  if (!heroNode) return 0;
  let sum = 0;
  let wsum = 0;
  for (const row of heroNode.strategy) {
    const cls = comboClass(row.combo);
    const rangeWeight = classes && cls ? classes[cls] ?? classes[cls.toUpperCase()] ?? 0 : 1;
    const w = rangeWeight * (reach ? reach[comboKey(row.combo)] ?? 0 : 1);
    if (!(w > 0)) continue;
    sum += w * row.equity;
    wsum += w;
  }
  return wsum > 0 ? (sum / wsum) * 100 : 0;
}
