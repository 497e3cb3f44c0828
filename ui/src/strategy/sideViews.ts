// Per-player figures at the node the player's grid shows: the player's
// current or most recent node on the path, its per-class data, colours and
// reach.

import { aggregateNodeRows, overrideClassFigures, type ClassNodeData } from './aggregate';
import { edgeColor } from './colors';
import { classReach, type ReachStep } from './reach';
import { edgeKey, type Actor, type StreetTree, type UiTreeNode } from './tree';

interface PathLike {
  nodeId: number;
  key?: string;
  label: string;
}

const weighted = (classes: Record<string, number>) =>
  Object.entries(classes)
    .filter(([, w]) => typeof w === 'number' && w > 0)
    .map(([k]) => k);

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
  classes: Record<string, number>;
  carried: { hero: Record<string, number> | null; villain: Record<string, number> | null } | null;
  offFirstStreet: boolean;
}

export function sideReach(input: SideReachInput): Record<string, number> | null {
  const last = input.path[input.path.length - 1];
  if (!last) return null;
  return classReach({
    tree: input.tree,
    side: input.side,
    classes: weighted(input.classes),
    nodeId: last.nodeId,
    steps: reachSteps(input.path),
    carried: input.carried ? input.carried[input.side] : null,
    offFirstStreet: input.offFirstStreet,
  });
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
}

export function sideView(
  tree: StreetTree,
  path: readonly PathLike[],
  side: Actor,
  classes: Record<string, number>,
  board: readonly string[],
  nodeEv: Record<string, number | null> | null,
  equities: Record<string, number | null> | null,
): SideView {
  const node = sideNode(tree, path, side);
  if (!node) return { node: null, keys: [], colors: {}, data: {} };
  const keys = node.actions.map(edgeKey);
  const colors: Record<string, string> = {};
  node.actions.forEach((e, g) => (colors[keys[g]] = edgeColor(e)));
  const data = overrideClassFigures(aggregateNodeRows(node, keys, classes, board), nodeEv, equities);
  return { node, keys, colors, data };
}
