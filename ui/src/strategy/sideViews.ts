// Per-player figures at the node the player's grid shows: the player's
// current or most recent node on the path, its per-class data, colours and
// reach.

import { aggregateNodeRows, overrideClassFigures, type ClassNodeData } from './aggregate';
import { edgeColor } from './colors';
import { comboKey, comboReach, type ComboReach, type ReachStep } from './reach';
import { edgeKey, type Actor, type StreetTree, type UiTreeNode } from './tree';

interface PathLike {
  nodeId: number;
  key?: string;
  label: string;
}

function streetStart(path: readonly PathLike[]): number {
  for (let i = path.length - 1; i >= 0; i--) if (path[i].label.startsWith('▼')) return i;
  return 0;
}

export function reachSteps(path: readonly PathLike[]): ReachStep[] {
  const start = streetStart(path);
  const steps: ReachStep[] = [];
  for (let i = start + 1; i < path.length; i++) if (path[i].key) steps.push({ fromId: path[i - 1].nodeId, key: path[i].key! });
  return steps;
}

export interface SideReachInput {
  tree: StreetTree;
  path: readonly PathLike[];
  side: Actor;
  /** Combo reach carried from the previous street; only used off the first street. */
  carried: { hero: ComboReach | null; villain: ComboReach | null } | null;
  offFirstStreet: boolean;
}

/** The side's combo reach at the end of the path (from the street's start, times what was carried). */
export function sideReach(input: SideReachInput): ComboReach {
  const carried = input.offFirstStreet && input.carried ? input.carried[input.side] : null;
  return comboReach(input.tree, input.side, reachSteps(input.path), carried);
}

/**
 * The node a player's grid shows: the current node when that player acts
 * there, else the player's last node on the street's path with rows, else the
 * player's reply to the current node.
 */
export function sideNode(tree: StreetTree, path: readonly PathLike[], side: Actor): UiTreeNode | null {
  const last = path[path.length - 1];
  const current = last ? tree.nodes[last.nodeId] : undefined;
  if (current && current.actor === side && !current.terminal && current.actions.length > 0) return current;
  for (let i = path.length - 1; i >= streetStart(path); i--) {
    const n = tree.nodes[path[i].nodeId];
    if (n && n.actor === side && !n.terminal && n.strategy.length > 0) return n;
  }
  // Not yet acted on this street: the player's reply to the current node's first action with rows.
  for (const edge of current?.actions ?? []) {
    const n = tree.nodes[edge.nextNodeId];
    if (n && n.actor === side && !n.terminal && n.strategy.length > 0) return n;
  }
  return null;
}

export interface SideView {
  node: UiTreeNode | null;
  keys: string[];
  colors: Record<string, string>;
  data: Record<string, ClassNodeData>;
  /** The side's combo reach at the current node. */
  reach: ComboReach;
}

/** Where the side's node lies on the path; -1 when it is the reply to the current node. */
function indexOnPath(path: readonly PathLike[], node: UiTreeNode): number {
  for (let i = path.length - 1; i >= streetStart(path); i--) if (path[i].nodeId === node.id) return i;
  return -1;
}

export interface SideViewInput {
  tree: StreetTree;
  path: readonly PathLike[];
  side: Actor;
  classes: Record<string, number>;
  board: readonly string[];
  nodeEv: Record<string, number | null> | null;
  equities: Record<string, number | null> | null;
  carried: { hero: ComboReach | null; villain: ComboReach | null } | null;
  offFirstStreet: boolean;
}

/** The side's grid at its node: class figures weighed by range weight × reach at that node. */
export function sideView(input: SideViewInput): SideView {
  const { tree, path, side, classes, board, nodeEv, equities } = input;
  const reach = sideReach(input);
  const node = sideNode(tree, path, side);
  if (!node) return { node: null, keys: [], colors: {}, data: {}, reach };
  const keys = node.actions.map(edgeKey);
  const colors: Record<string, string> = {};
  node.actions.forEach((e, g) => (colors[keys[g]] = edgeColor(e)));
  // The side's own reach changes only at its own nodes, so at a reply node it is the current one.
  const at = indexOnPath(path, node);
  const atNode = at < 0 ? reach : sideReach({ ...input, path: path.slice(0, at + 1) });
  const reachOf = (combo: string) => atNode[comboKey(combo)] ?? 0;
  const data = overrideClassFigures(aggregateNodeRows(node, keys, classes, board, reachOf), nodeEv, equities);
  return { node, keys, colors, data, reach };
}
