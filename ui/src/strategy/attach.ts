// Hangs the solver's rows on the page's street tree: the few fixed nodes the
// bundle names, then the deeper node strategies addressed by action keys.

import type { ComboResult, TurnNodeStrategy } from '../bridge/records';
import { normalizeActionKey } from './actionKeys';
import { edgeKey, type NodeActionValue, type NodeRow, type StreetTree, type UiTreeNode } from './tree';

/** The row lists of a bundle that name fixed nodes of the street. */
export interface BundleRows {
  hero: ComboResult[];
  villain: ComboResult[];
  hero_facing_bet: ComboResult[];
  hero_facing_bet_by_bet: ComboResult[][];
  villain_facing_bet_by_bet: ComboResult[][];
}

export interface ActionOrders {
  wire: string[];
  facingBet: string[];
}

export interface AttachReport {
  attached: number;
  failed: number;
  failures: string[];
}

export function rowToNodeStrategy(row: ComboResult, node: UiTreeNode, order: readonly string[]): NodeRow {
  const actions = Array.isArray(row.actions) ? row.actions : [];
  const normalized = actions.map((a) => normalizeActionKey(String(a.action), order));
  const out: Record<number, NodeActionValue> = {};
  node.actions.forEach((edge, g) => {
    const key = g < order.length ? order[g] : edgeKey(edge);
    let hit = actions.find((a) => a.action === key);
    if (!hit) {
      const i = normalized.indexOf(key);
      if (i >= 0) hit = actions[i];
    }
    out[g] = hit ? { freq: num(hit.frequency), ev: evOf(hit.ev) } : { freq: 0, ev: null };
  });
  return { combo: row.combo, actions: out, equity: num(row.equity) };
}

function num(x: unknown): number {
  return typeof x === 'number' && Number.isFinite(x) ? x : 0;
}

function evOf(x: unknown): number | null {
  return typeof x === 'number' && Number.isFinite(x) ? x : null;
}

/**
 * A node's rows whose EVs are all zero carry no EVs at all (results saved by
 * earlier builds filled the field with 0 where none was computed): those
 * become missing, so the page shows "—" rather than a made-up +0.00.
 */
export function withoutPlaceholderEvs(rows: NodeRow[]): NodeRow[] {
  const anyEv = rows.some((r) => Object.values(r.actions).some((a) => a.ev !== null && a.ev !== 0));
  if (anyEv) return rows;
  return rows.map((r) => ({
    ...r,
    actions: Object.fromEntries(Object.entries(r.actions).map(([g, a]) => [g, { freq: a.freq, ev: null }])),
  }));
}

function give(tree: StreetTree, id: number | null | undefined, rows: ComboResult[] | undefined, order: readonly string[]): void {
  if (id === null || id === undefined || !rows || rows.length === 0) return;
  const node = tree.nodes[id];
  if (!node) return;
  node.strategy = withoutPlaceholderEvs(rows.map((r) => rowToNodeStrategy(r, node, order)));
}

/**
 * A copy of the tree with rows attached. `log` receives the console lines the
 * attachment reports; the returned report counts what attached and failed.
 */
export function attachSolverRows(
  base: StreetTree,
  bundle: BundleRows | null,
  orders: ActionOrders,
  nodeStrategies: readonly TurnNodeStrategy[],
  log: (line: string) => void = () => {},
): { tree: StreetTree; report: AttachReport } {
  const tree: StreetTree = { ...base, nodes: base.nodes.map((n) => ({ ...n, strategy: [] })) };
  const report: AttachReport = { attached: 0, failed: 0, failures: [] };
  if (tree.nodes.length === 0) return { tree, report };

  if (bundle) {
    give(tree, tree.rootId, bundle.hero, orders.wire);
    give(tree, tree.villainAfterHeroCheckId, bundle.villain, orders.wire);
    const facing = tree.villainFacingHeroBetNodeIds;
    if (facing.some((id) => id !== undefined)) {
      // List k belongs to the k-th Bet edge: sizes merged into an earlier one have no edge and no list.
      facing.filter((id) => id !== undefined).forEach((id, k) => give(tree, id, bundle.villain_facing_bet_by_bet?.[k], orders.facingBet));
    } else if (tree.villainFacingHeroBetNodeId !== null && tree.villainFacingHeroBetNodeId !== tree.villainAfterHeroCheckId) {
      give(tree, tree.villainFacingHeroBetNodeId, bundle.villain, orders.wire);
    }
    tree.heroFacingBetNodeIds
      .filter((id) => id !== undefined)
      .forEach((id, k) => {
        const rows = bundle.hero_facing_bet_by_bet?.[k] ?? (k === 0 ? bundle.hero_facing_bet : undefined);
        give(tree, id, rows, orders.facingBet);
      });
  }

  log(`[PATH_ATTACH] turnNodeStrategies: ${nodeStrategies.length} entries, rootId=${tree.rootId}`);
  for (const entry of nodeStrategies) {
    if (!entry || !Array.isArray(entry.combos) || entry.combos.length === 0) continue;
    const keys = Array.isArray(entry.path_keys) ? entry.path_keys : [];
    let node: UiTreeNode | undefined = tree.nodes[tree.rootId];
    let reason: string | null = null;
    let at = tree.rootId;
    for (const key of keys) {
      if (!node) break;
      const edge = node.actions.find((e) => edgeKey(e) === key);
      if (!edge) {
        reason = `key "${key}" not in [${node.actions.map(edgeKey).join(',')}] at node ${node.id}`;
        break;
      }
      at = edge.nextNodeId;
      node = tree.nodes[at];
    }
    if (!reason && !node) reason = `no node ${at}`;
    if (reason || !node) {
      report.failed++;
      if (report.failures.length < 10) {
        const line = `[PATH_ATTACH] ❌ FAIL path=[${keys.join('→')}] hero=${entry.is_hero} reason: ${reason}`;
        report.failures.push(line);
        log(line);
      }
      continue;
    }
    if (node.strategy.length === 0) {
      const target = node;
      target.strategy = withoutPlaceholderEvs(entry.combos.map((r) => rowToNodeStrategy(r, target, entry.action_keys ?? [])));
    }
    node.heroWeights = entry.hero_weights;
    node.villainWeights = entry.villain_weights;
    report.attached++;
  }
  log(`[PATH_ATTACH] ✅ attached=${report.attached}, ❌ failed=${report.failed}`);
  return { tree, report };
}
