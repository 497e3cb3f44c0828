// Which node-EV query the navigation position calls for, if any.

import { isMarker, type NavWorld, type PathEntry } from './navigation';

export type NodeEvRequest =
  | { command: 'get_local_node_ev_turn'; riverCard: string; turnSubPathKeys: string[] }
  | { command: 'get_local_node_ev'; pathKeys: string[]; turnCard: string; riverCard: string | null; turnSubPathKeys: string[] };

export function nodeEvRequest(world: NavWorld): NodeEvRequest | null {
  const nav = world.nav;
  if (world.multi === null) return null;
  if (world.kind === 'turn' && nav.level === 'river' && nav.dealtRiver && !nav.dealtTurn) {
    return { command: 'get_local_node_ev_turn', riverCard: nav.dealtRiver, turnSubPathKeys: nav.firstKeys.slice() };
  }
  if (nav.level === 'root' || !nav.dealtTurn) return null;
  return {
    command: 'get_local_node_ev',
    pathKeys: nav.firstKeys.slice(),
    turnCard: nav.dealtTurn,
    riverCard: nav.level === 'river' ? nav.dealtRiver : null,
    turnSubPathKeys: nav.turnKeys.slice(),
  };
}

/**
 * The node EV is the value at a dealt street's first node, so it stands in
 * for the class EVs only while the path ends there; below it every node's
 * rows carry their own action EVs.
 */
export function nodeEvAt<T>(path: readonly PathEntry[], ev: T | null): T | null {
  const last = path[path.length - 1];
  return ev !== null && last !== undefined && isMarker(last) ? ev : null;
}
