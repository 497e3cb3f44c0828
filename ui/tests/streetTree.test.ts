import { describe, expect, it } from 'vitest';
import { buildStreetTree, edgeKey, legalEdges, stateKey, treeInputsKey, type BuilderState, type StreetTree, type UiTreeNode } from '../src/strategy/tree';

const child = (tree: StreetTree, node: UiTreeNode, key: string): UiTreeNode => {
  const edge = node.actions.find((e) => edgeKey(e) === key);
  if (!edge) throw new Error(`no ${key} at node ${node.id}: ${node.actions.map(edgeKey).join(',')}`);
  return tree.nodes[edge.nextNodeId];
};

const root = (tree: StreetTree) => tree.nodes[tree.rootId];

describe('street tree', () => {
  const tree = buildStreetTree(10, 100, 100, [0.3, 0.8]);

  it('offers check and one bet per fraction at the root, sized by the pot', () => {
    const r = root(tree);
    expect(r.actor).toBe('hero');
    expect(r.actions.map(edgeKey)).toEqual(['check', 'bet_0', 'bet_1']);
    expect(child(tree, r, 'bet_0').pot).toBeCloseTo(13, 9);
    expect(child(tree, r, 'bet_1').pot).toBeCloseTo(18, 9);
    expect(child(tree, r, 'bet_0').stacks).toEqual({ hero: 97, villain: 100 });
  });

  it('ends the street when the villain checks behind, with the hero named on the terminal', () => {
    const afterCheck = child(tree, root(tree), 'check');
    expect(afterCheck.actor).toBe('villain');
    expect(afterCheck.id).toBe(tree.villainAfterHeroCheckId);
    const end = child(tree, afterCheck, 'check');
    expect(end.terminal).toBe('showdown');
    expect(end.actor).toBe('hero');
    expect(end.actions).toHaveLength(0);
    expect(end.pot).toBe(10);
  });

  it('raises by the fraction of pot plus the amount to call', () => {
    const facing = child(tree, root(tree), 'bet_0');
    expect(facing.actions.map(edgeKey)).toEqual(['fold', 'call', 'raise_0', 'raise_1']);
    const raised = child(tree, facing, 'raise_0');
    // villain puts in 3 to call plus 0.3 x (13 + 3)
    expect(raised.stacks.villain).toBeCloseTo(100 - (3 + 0.3 * 16), 9);
    expect(raised.pot).toBeCloseTo(13 + 3 + 0.3 * 16, 9);
    expect(raised.actor).toBe('hero');
  });

  it('names the fold winner and the caller\'s opponent on terminal nodes', () => {
    const facing = child(tree, root(tree), 'bet_0');
    const fold = child(tree, facing, 'fold');
    expect(fold.terminal).toBe('foldwin');
    expect(fold.actor).toBe('hero');
    const call = child(tree, facing, 'call');
    expect(call.terminal).toBe('showdown');
    expect(call.actor).toBe('hero');
    expect(call.pot).toBeCloseTo(16, 9);
  });

  it('records the special nodes the bundle rows belong to', () => {
    const r = root(tree);
    expect(tree.villainFacingHeroBetNodeIds).toEqual([child(tree, r, 'bet_0').id, child(tree, r, 'bet_1').id]);
    expect(tree.villainFacingHeroBetNodeId).toBe(child(tree, r, 'bet_0').id);
    const vac = tree.nodes[tree.villainAfterHeroCheckId!];
    expect(tree.heroFacingBetNodeIds).toEqual([child(tree, vac, 'bet_0').id, child(tree, vac, 'bet_1').id]);
    expect(tree.heroFacingBetNodeId).toBe(tree.heroFacingBetNodeIds[0]);
    expect(tree.nodes[tree.heroFacingBetNodeIds[0]!].actor).toBe('hero');
  });

  it('offers sizes that clamp to the same all-in as one action, the first size\'s, as the solver\'s builder does', () => {
    const t = buildStreetTree(10, 5, 5, [1, 2]);
    const r = root(t);
    expect(r.actions.map(edgeKey)).toEqual(['check', 'bet_0']);
    expect(t.villainFacingHeroBetNodeIds).toEqual([r.actions[1].nextNodeId]);
    // Raises too: facing a bet of 5 with 12 behind, both sizes raise all-in (7 more).
    const deep = buildStreetTree(10, 12, 12, [0.5, 0.8]);
    expect(root(deep).actions.map(edgeKey)).toEqual(['check', 'bet_0', 'bet_1']);
    const bet = child(deep, root(deep), 'bet_0');
    expect(bet.actions.map(edgeKey)).toEqual(['fold', 'call', 'raise_0']);
    expect(child(deep, bet, 'raise_0').stacks.villain).toBeCloseTo(0, 12);
    const facing = t.nodes[r.actions[1].nextNodeId];
    expect(facing.stacks.hero).toBe(0);
    // Facing an all-in the villain may only fold or call.
    expect(facing.actions.map(edgeKey)).toEqual(['fold', 'call']);
  });

  it('skips sizes that put nothing in and gives an empty tree without fractions', () => {
    expect(root(buildStreetTree(10, 100, 100, [0, 0.5])).actions.map(edgeKey)).toEqual(['check', 'bet_1']);
    const empty = buildStreetTree(10, 100, 100, []);
    expect(empty.nodes).toHaveLength(0);
    expect(empty.villainAfterHeroCheckId).toBeNull();
  });

  it('stops expanding near the node limit, leaving the rest without edges', () => {
    const big = buildStreetTree(10, 1000, 1000, [0.25, 0.33, 0.5, 0.75, 1, 1.5], 50);
    expect(big.nodes.length).toBeGreaterThan(50);
    expect(big.nodes.length).toBeLessThan(80);
    expect(big.nodes.some((n) => !n.terminal && n.actions.length === 0)).toBe(true);
  });

  it('calls short when the stack is smaller than the bet faced', () => {
    const s: BuilderState = { pot: 30, heroStack: 4, villainStack: 80, heroStreet: 0, villainStreet: 10, toAct: 'hero', preCheckCheck: 0 };
    const edges = legalEdges(s, [0.5]);
    expect(edges.map((e) => e.type)).toEqual(['fold', 'call']);
    expect(edges[1].next.heroStack).toBe(0);
    expect(edges[1].next.pot).toBe(34);
  });

  it('keys states by rounded amounts and rebuild inputs by six decimals', () => {
    const a: BuilderState = { pot: 10.0000001, heroStack: 1, villainStack: 2, heroStreet: 0, villainStreet: 0, toAct: 'hero', preCheckCheck: 0 };
    expect(stateKey(a)).toBe('10000000|1000000|2000000|0|0|hero|0');
    expect(treeInputsKey(10, 100, 100, [0.3])).toBe(treeInputsKey(10.0000001, 100, 100, [0.3000000001]));
    expect(treeInputsKey(10, 100, 100, [0.3])).not.toBe(treeInputsKey(10, 100, 100, [0.31]));
  });
});
