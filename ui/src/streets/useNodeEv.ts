// Node-EV queries for the position being viewed: sent only when their
// parameters change; a reply for outdated parameters is dropped, and so is
// one the retained solve gave when it is not the one that produced the result.

import { useEffect, useRef, useState } from 'react';
import { commands } from '../bridge/commands';
import type { LocalNodeEv } from '../bridge/records';
import type { NodeEvRequest } from './nodeEv';
import { fromResultSolve } from './retained';

export interface NodeEv {
  hero: Record<string, number | null>;
  villain: Record<string, number | null>;
}

/** The node EV of the request's position, from the solve `solveId`; null without a request or a usable reply. */
export function useNodeEv(request: NodeEvRequest | null, solveId: string | null): NodeEv | null {
  const [ev, setEv] = useState<NodeEv | null>(null);
  const key = request ? JSON.stringify([request, solveId]) : '';
  const last = useRef('');
  const req = useRef({ request, solveId });
  req.current = { request, solveId };
  useEffect(() => {
    const { request: r, solveId: id } = req.current;
    if (!r) {
      last.current = '';
      setEv(null);
      return;
    }
    if (key === last.current) return;
    last.current = key;
    const sent = key;
    const send = fromResultSolve<LocalNodeEv | null>(r.command === 'get_local_node_ev_turn' ? 'turn' : 'flop', id, () =>
      r.command === 'get_local_node_ev_turn'
        ? commands.get_local_node_ev_turn(r.riverCard, r.turnSubPathKeys)
        : commands.get_local_node_ev(r.pathKeys, r.turnCard, r.riverCard, r.turnSubPathKeys),
    );
    send.then(
      (got) => {
        if (last.current !== sent) return;
        const reply = got.kept ? got.reply : null;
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
