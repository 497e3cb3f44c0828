// Node-EV queries for the position being viewed: sent only when their
// parameters change; a reply for outdated parameters is dropped.

import { useEffect, useRef, useState } from 'react';
import { commands } from '../bridge/commands';
import type { LocalNodeEv } from '../bridge/records';
import type { NodeEvRequest } from './nodeEv';

export interface NodeEv {
  hero: Record<string, number | null>;
  villain: Record<string, number | null>;
}

/** The node EV of the request's position; null without a request or a usable reply. */
export function useNodeEv(request: NodeEvRequest | null): NodeEv | null {
  const [ev, setEv] = useState<NodeEv | null>(null);
  const key = request ? JSON.stringify(request) : '';
  const last = useRef('');
  const req = useRef(request);
  req.current = request;
  useEffect(() => {
    const r = req.current;
    if (!r) {
      last.current = '';
      setEv(null);
      return;
    }
    if (key === last.current) return;
    last.current = key;
    const sent = key;
    const send: Promise<LocalNodeEv | null> =
      r.command === 'get_local_node_ev_turn'
        ? commands.get_local_node_ev_turn(r.riverCard, r.turnSubPathKeys)
        : commands.get_local_node_ev(r.pathKeys, r.turnCard, r.riverCard, r.turnSubPathKeys);
    send.then(
      (reply) => {
        if (last.current !== sent) return;
        const hero = reply && typeof reply.hero_ev === 'object' && reply.hero_ev ? reply.hero_ev : {};
        const villain = reply && typeof reply.villain_ev === 'object' && reply.villain_ev ? reply.villain_ev : {};
        setEv(Object.keys(hero).length > 0 || Object.keys(villain).length > 0 ? { hero, villain } : null);
      },
      (e) => {
        console.error(`[node-ev] ${r.command} failed:`, e);
        if (last.current !== sent) return;
        setEv(null);
        last.current = '';
      },
    );
  }, [key]);
  return ev;
}
