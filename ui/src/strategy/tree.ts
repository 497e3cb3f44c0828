// The page's own one-street betting tree: the same betting rules as the
// solver's street builder, so the solver's rows can be hung on its nodes and
// the user can walk any line of the street.

export type Actor = 'hero' | 'villain';
export type EdgeType = 'check' | 'bet' | 'call' | 'fold' | 'raise';
export type TerminalType = 'showdown' | 'foldwin';

export interface BuilderState {
  pot: number;
  heroStack: number;
  villainStack: number;
  heroStreet: number;
  villainStreet: number;
  toAct: Actor;
  preCheckCheck: 0 | 1;
}

export interface UiEdge {
  type: EdgeType;
  size?: number;
  sizeIndex?: number;
  nextNodeId: number;
}

export interface NodeActionValue {
  freq: number;
  /** The action's EV; null where the solver gave none. */
  ev: number | null;
}

/** One combo's strategy at a node: edge index -> frequency and EV. */
export interface NodeRow {
  combo: string;
  actions: Record<number, NodeActionValue>;
  equity: number;
}

export interface UiTreeNode {
  id: number;
  street: 'river';
  actor: Actor;
  pot: number;
  stacks: { hero: number; villain: number };
  actions: UiEdge[];
  strategy: NodeRow[];
  parentId?: number;
  /** Set on nodes that end the street. */
  terminal?: TerminalType;
  heroWeights?: number[];
  villainWeights?: number[];
}

export interface StreetTree {
  nodes: UiTreeNode[];
  rootId: number;
  villainAfterHeroCheckId: number | null;
  heroFacingBetNodeIds: (number | undefined)[];
  heroFacingBetNodeId: number | null;
  villainFacingHeroBetNodeIds: (number | undefined)[];
  villainFacingHeroBetNodeId: number | null;
}

export const NODE_LIMIT = 8000;

export function emptyTree(): StreetTree {
  return {
    nodes: [],
    rootId: 0,
    villainAfterHeroCheckId: null,
    heroFacingBetNodeIds: [],
    heroFacingBetNodeId: null,
    villainFacingHeroBetNodeIds: [],
    villainFacingHeroBetNodeId: null,
  };
}

const micro = (x: number) => Math.round(x * 1_000_000);

export function stateKey(s: BuilderState): string {
  return [micro(s.pot), micro(s.heroStack), micro(s.villainStack), micro(s.heroStreet), micro(s.villainStreet), s.toAct, s.preCheckCheck].join('|');
}

export function edgeKey(edge: { type: EdgeType; sizeIndex?: number }): string {
  if (edge.type === 'bet' || edge.type === 'raise') return `${edge.type}_${edge.sizeIndex ?? 0}`;
  return edge.type;
}

const other = (a: Actor): Actor => (a === 'hero' ? 'villain' : 'hero');
const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

/** An edge before it is placed in the tree: a terminal type or the next state to expand. */
export interface LegalEdge {
  type: EdgeType;
  size?: number;
  sizeIndex?: number;
  next: BuilderState;
  terminal?: TerminalType;
}

function putIn(s: BuilderState, amount: number): BuilderState {
  return s.toAct === 'hero'
    ? { ...s, heroStack: s.heroStack - amount, heroStreet: s.heroStreet + amount, pot: s.pot + amount }
    : { ...s, villainStack: s.villainStack - amount, villainStreet: s.villainStreet + amount, pot: s.pot + amount };
}

export function legalEdges(s: BuilderState, fractions: readonly number[]): LegalEdge[] {
  const hero = s.toAct === 'hero';
  const stack = hero ? s.heroStack : s.villainStack;
  const mine = hero ? s.heroStreet : s.villainStreet;
  const theirs = hero ? s.villainStreet : s.heroStreet;
  const diff = theirs - mine;
  const edges: LegalEdge[] = [];
  if (diff >= 1e-9) {
    edges.push({ type: 'fold', next: s, terminal: 'foldwin' });
    const call = Math.min(diff, stack);
    if (call > 1e-12) edges.push({ type: 'call', next: putIn(s, call), terminal: 'showdown' });
    if (stack > diff + 1e-12) {
      // Sizes that come to the same amount (all those capped at the stack) are one action, the first size's.
      const seen = new Set<number>();
      fractions.forEach((f, i) => {
        const raise = clamp(f * (s.pot + diff), 0, stack - diff);
        if (raise < 1e-9 || seen.has(micro(raise))) return;
        seen.add(micro(raise));
        const next = { ...putIn(s, diff + raise), preCheckCheck: 0 as const, toAct: other(s.toAct) };
        edges.push({ type: 'raise', size: f, sizeIndex: i, next });
      });
    }
    return edges;
  }
  const bothZero = s.heroStreet < 1e-12 && s.villainStreet < 1e-12;
  if (bothZero && !hero && s.preCheckCheck === 1) {
    edges.push({ type: 'check', next: s, terminal: 'showdown' });
  } else {
    const pcc: 0 | 1 = hero ? (bothZero ? 1 : s.preCheckCheck) : 0;
    edges.push({ type: 'check', next: { ...s, toAct: other(s.toAct), preCheckCheck: pcc } });
  }
  const seen = new Set<number>();
  fractions.forEach((f, i) => {
    const amount = clamp(f * s.pot, 0, stack);
    if (amount < 1e-9 || seen.has(micro(amount))) return;
    seen.add(micro(amount));
    edges.push({ type: 'bet', size: f, sizeIndex: i, next: { ...putIn(s, amount), preCheckCheck: 0, toAct: other(s.toAct) } });
  });
  return edges;
}

/** The street's tree from its starting pot and stacks; at most about `limit` nodes. */
export function buildStreetTree(
  pot: number,
  heroStack: number,
  villainStack: number,
  fractions: readonly number[],
  limit: number = NODE_LIMIT,
): StreetTree {
  const tree = emptyTree();
  if (fractions.length === 0) return tree;
  const byKey = new Map<string, number>();
  const makeNode = (s: BuilderState, actor: Actor, parentId: number | undefined, terminal?: TerminalType): UiTreeNode => {
    const node: UiTreeNode = {
      id: tree.nodes.length,
      street: 'river',
      actor,
      pot: s.pot,
      stacks: { hero: s.heroStack, villain: s.villainStack },
      actions: [],
      strategy: [],
    };
    if (parentId !== undefined) node.parentId = parentId;
    if (terminal) node.terminal = terminal;
    tree.nodes.push(node);
    return node;
  };
  const root: BuilderState = { pot, heroStack, villainStack, heroStreet: 0, villainStreet: 0, toAct: 'hero', preCheckCheck: 0 };
  byKey.set(stateKey(root), makeNode(root, 'hero', undefined).id);
  const pending: BuilderState[] = [root];

  while (pending.length > 0 && tree.nodes.length <= limit) {
    const state = pending.pop()!;
    const node = tree.nodes[byKey.get(stateKey(state))!];
    if (node.actions.length > 0) continue;
    let firstRootBet = true;
    for (const e of legalEdges(state, fractions)) {
      let target: number;
      if (e.terminal) {
        const key = `term:${e.terminal}:${stateKey(e.next)}`;
        let id = byKey.get(key);
        if (id === undefined) {
          // The fold winner, or the player whose call / check closed the street's action.
          const actor = e.type === 'check' ? 'hero' : other(state.toAct);
          id = makeNode(e.next, actor, node.id, e.terminal).id;
          byKey.set(key, id);
        }
        target = id;
      } else {
        const key = stateKey(e.next);
        let id = byKey.get(key);
        if (id === undefined) {
          id = makeNode(e.next, e.next.toAct, node.id).id;
          byKey.set(key, id);
          pending.push(e.next);
        }
        target = id;
      }
      const edge: UiEdge = { type: e.type, nextNodeId: target };
      if (e.size !== undefined) edge.size = e.size;
      if (e.sizeIndex !== undefined) edge.sizeIndex = e.sizeIndex;
      node.actions.push(edge);

      if (node.id === tree.rootId) {
        if (e.type === 'check' && tree.villainAfterHeroCheckId === null) tree.villainAfterHeroCheckId = target;
        if (e.type === 'bet') {
          tree.villainFacingHeroBetNodeIds[e.sizeIndex!] = target;
          if (firstRootBet) tree.villainFacingHeroBetNodeId = target;
          firstRootBet = false;
        }
      } else if (node.id === tree.villainAfterHeroCheckId && e.type === 'bet') {
        if (tree.heroFacingBetNodeIds[e.sizeIndex!] === undefined) tree.heroFacingBetNodeIds[e.sizeIndex!] = target;
      }
    }
    if (node.id === tree.villainAfterHeroCheckId) tree.heroFacingBetNodeId = firstDefined(tree.heroFacingBetNodeIds);
  }
  return tree;
}

function firstDefined(ids: readonly (number | undefined)[]): number | null {
  for (const id of ids) if (id !== undefined) return id;
  return null;
}

/** The key a tree is rebuilt on: the pot, the stacks and the fractions as texts with six decimals. */
export function treeInputsKey(pot: number, heroStack: number, villainStack: number, fractions: readonly number[]): string {
  return [pot, heroStack, villainStack, ...fractions].map((x) => (Number.isFinite(x) ? x.toFixed(6) : String(x))).join(',');
}
