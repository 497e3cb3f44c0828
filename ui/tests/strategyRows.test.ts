import { describe, expect, it, vi } from 'vitest';
import type { ComboResult, TurnNodeStrategy } from '../src/bridge/records';
import { displayLabel, edgeLabel, facingBetOrder, normalizeActionKey, pathEntryLabel, wireOrder } from '../src/strategy/actionKeys';
import { attachSolverRows } from '../src/strategy/attach';
import { aggregateRows, mdfView, minimumDefenceFrequency, overrideClassFigures, weightedFrequencies } from '../src/strategy/aggregate';
import { buildStreetTree, edgeKey, type StreetTree } from '../src/strategy/tree';

const row = (combo: string, actions: [string, number, number][], equity = 0.5): ComboResult => ({
  combo,
  actions: actions.map(([action, frequency, ev]) => ({ action, frequency, ev })),
  equity,
});

describe('action keys', () => {
  const wire = ['check', 'bet_30', 'bet_80'];
  it.each([
    ['check', 'check'],
    ['X', 'check'],
    ['Check', 'check'],
    ['bet_30', 'bet_30'],
    ['BET_80', 'bet_80'],
    ['bet_0', 'bet_30'],
    ['bet_1', 'bet_80'],
    ['Bet 80%', 'bet_80'],
    ['bet 0.3', 'bet_30'],
    ['Bet(0.8)', 'bet_80'],
    ['bet_2', 'bet_2'],
    ['raise_0', 'raise_0'],
    ['allin', 'allin'],
  ])('%s -> %s', (label, key) => {
    expect(normalizeActionKey(label, wire)).toBe(key);
  });

  it('reaches a repeated size through its suffixed key', () => {
    const keys = wireOrder([0.5, 0.5, 0.8]);
    expect(keys).toEqual(['check', 'bet_50', 'bet_50_1', 'bet_80']);
    expect(normalizeActionKey('bet_1', keys)).toBe('bet_50_1');
    expect(normalizeActionKey('Bet 80%', keys)).toBe('bet_80');
  });

  it('orders facing-bet rows as fold, call and one raise per size', () => {
    expect(facingBetOrder([0.3, 0.8])).toEqual(['fold', 'call', 'raise_0', 'raise_1']);
  });

  it.each([
    ['check', 'Check'],
    ['fold', 'Fold'],
    ['call', 'Call'],
    ['bet_1', 'Bet 80%'],
    ['raise_0', 'Raise 33%'],
    ['bet_5', 'Bet 5%'],
    ['bet_75_1', 'Bet 75%'],
    ['donk', 'donk'],
  ])('display label of %s', (key, label) => {
    expect(displayLabel(key, [0.33, 0.8])).toBe(label);
  });

  it('marks an all-in edge and leaves the mark out of path entries', () => {
    const tree = buildStreetTree(10, 5, 5, [0.3, 1]);
    const root = tree.nodes[0];
    const labels = root.actions.map((e) => edgeLabel(e, root, tree.nodes[e.nextNodeId]));
    expect(labels).toEqual(['Check', 'Bet 30%', 'Bet 100% (All In)']);
    expect(pathEntryLabel(root, root.actions[2])).toBe('Hero: Bet 100%');
  });
});

describe('attaching solver rows', () => {
  const fractions = [0.3, 0.8];
  const orders = { wire: wireOrder(fractions), facingBet: facingBetOrder(fractions) };
  const base = buildStreetTree(10, 100, 100, fractions);
  const bundle = {
    hero: [row('AsKd', [['check', 0.25, 1], ['bet_0', 0.75, 2], ['bet_1', 0, 0]])],
    villain: [row('QhQc', [['check', 1, 0.5], ['bet_0', 0, 0], ['bet_1', 0, 0]])],
    hero_facing_bet: [row('AsKd', [['fold', 0, 0], ['call', 1, 3], ['raise_0', 0, 0], ['raise_1', 0, 0]])],
    hero_facing_bet_by_bet: [] as ComboResult[][],
    villain_facing_bet_by_bet: [[row('QhQc', [['fold', 0.4, 0], ['call', 0.6, 1], ['raise_0', 0, 0], ['raise_1', 0, 0]])], []],
  };
  const at = (t: StreetTree, keys: string[]) => {
    let n = t.nodes[t.rootId];
    for (const k of keys) n = t.nodes[n.actions.find((e) => edgeKey(e) === k)!.nextNodeId];
    return n;
  };

  it('hangs the fixed lists on their nodes by the edge orders', () => {
    const { tree } = attachSolverRows(base, bundle, orders, []);
    expect(at(tree, []).strategy[0].actions).toEqual({ 0: { freq: 0.25, ev: 1 }, 1: { freq: 0.75, ev: 2 }, 2: { freq: 0, ev: 0 } });
    expect(at(tree, ['check']).strategy[0].combo).toBe('QhQc');
    expect(at(tree, ['bet_0']).strategy[0].actions[1]).toEqual({ freq: 0.6, ev: 1 });
    // An empty list attaches nothing.
    expect(at(tree, ['bet_1']).strategy).toEqual([]);
    // Without a by-bet list the first facing-bet node takes hero_facing_bet.
    expect(at(tree, ['check', 'bet_0']).strategy[0].actions[1]).toEqual({ freq: 1, ev: 3 });
    expect(at(tree, ['check', 'bet_1']).strategy).toEqual([]);
    // The base tree is left as it was.
    expect(base.nodes[0].strategy).toEqual([]);
  });

  it('follows deeper node strategies by their keys and reports the ones that miss', () => {
    const deep: TurnNodeStrategy[] = [
      {
        path_keys: ['bet_0', 'raise_0'],
        is_hero: true,
        action_keys: ['fold', 'call', 'raise_0', 'raise_1'],
        combos: [row('AsKd', [['fold', 0.1, 0], ['call', 0.9, 4], ['raise_0', 0, 0], ['raise_1', 0, 0]])],
        hero_weights: [0.5],
        villain_weights: [1],
      },
      { path_keys: ['bet_0', 'bet_9'], is_hero: true, action_keys: ['check'], combos: [row('AsKd', [['check', 1, 0]])], hero_weights: [], villain_weights: [] },
      { path_keys: ['check'], is_hero: false, action_keys: ['check'], combos: [], hero_weights: [], villain_weights: [] },
    ];
    const log = vi.fn();
    const { tree, report } = attachSolverRows(base, bundle, orders, deep, log);
    const node = at(tree, ['bet_0', 'raise_0']);
    expect(node.strategy[0].actions[1]).toEqual({ freq: 0.9, ev: 4 });
    expect(node.heroWeights).toEqual([0.5]);
    expect(report).toMatchObject({ attached: 1, failed: 1 });
    expect(log).toHaveBeenCalledWith('[PATH_ATTACH] turnNodeStrategies: 3 entries, rootId=0');
    expect(log).toHaveBeenCalledWith(`[PATH_ATTACH] ❌ FAIL path=[bet_0→bet_9] hero=true reason: key "bet_9" not in [fold,call,raise_0,raise_1] at node ${at(tree, ['bet_0']).id}`);
    expect(log).toHaveBeenLastCalledWith('[PATH_ATTACH] ✅ attached=1, ❌ failed=1');
  });

  it('gives the k-th by-bet list to the k-th bet edge when sizes merged into one all-in', () => {
    // Stacks of 5 in a pot of 10: sizes 100% and 200% are the same all-in; 30% stays.
    const sizes = [1, 2, 0.3];
    const merged = buildStreetTree(10, 5, 5, sizes);
    expect(merged.nodes[0].actions.map(edgeKey)).toEqual(['check', 'bet_0', 'bet_2']);
    const facingRows = (f: number) => [row('QhQc', [['fold', f, 0], ['call', 1 - f, 1]])];
    const lists = { ...bundle, villain_facing_bet_by_bet: [facingRows(0.1), facingRows(0.7)], hero_facing_bet_by_bet: [facingRows(0.2), facingRows(0.9)] };
    const { tree } = attachSolverRows(merged, lists, { wire: wireOrder(sizes), facingBet: ['fold', 'call'] }, []);
    expect(at(tree, ['bet_0']).strategy[0].actions[0].freq).toBe(0.1);
    expect(at(tree, ['bet_2']).strategy[0].actions[0].freq).toBe(0.7);
    expect(at(tree, ['check', 'bet_2']).strategy[0].actions[0].freq).toBe(0.9);
  });

  it('drops EVs of a node whose rows are all zero (none were computed) and keeps real zeros', () => {
    const zeros = { ...bundle, hero: [row('AsKd', [['check', 0.5, 0], ['bet_0', 0.5, 0], ['bet_1', 0, 0]])] };
    const { tree } = attachSolverRows(base, zeros, orders, []);
    expect(at(tree, []).strategy[0].actions).toEqual({ 0: { freq: 0.5, ev: null }, 1: { freq: 0.5, ev: null }, 2: { freq: 0, ev: null } });
    // One non-zero EV at the node: its zeros are real figures.
    expect(at(tree, ['bet_0']).strategy[0].actions[0]).toEqual({ freq: 0.4, ev: 0 });
  });

  it('keeps rows already attached and still takes the weights', () => {
    const deep: TurnNodeStrategy[] = [
      { path_keys: [], is_hero: true, action_keys: ['check', 'bet_0', 'bet_1'], combos: [row('AsKd', [['check', 1, 0]])], hero_weights: [0.2], villain_weights: [0.3] },
    ];
    const { tree } = attachSolverRows(base, bundle, orders, deep);
    expect(tree.nodes[0].strategy[0].actions[0]).toEqual({ freq: 0.25, ev: 1 });
    expect(tree.nodes[0].villainWeights).toEqual([0.3]);
  });
});

describe('grid aggregation', () => {
  const fractions = [0.5];
  const tree = buildStreetTree(10, 100, 100, fractions);
  const keys = tree.nodes[0].actions.map(edgeKey);
  const rows = (table: [string, number, number, number][]) =>
    table.map(([combo, check, bet, ev]) => ({ combo, actions: { 0: { freq: check, ev }, 1: { freq: bet, ev: ev * 2 } }, equity: 0.6 }));

  it('shares a class weight among its live combos only', () => {
    // As and Kc on the board block AsKs and AcKc; the weight goes to AhKh and AdKd.
    const data = aggregateRows(
      rows([
        ['AhKh', 1, 0, 2],
        ['AdKd', 0, 1, 4],
        ['AsKs', 0, 1, 100],
      ]),
      keys,
      { AKS: 0.5 },
      ['As', 'Kc', '2d'],
    );
    const aks = data.AKs;
    expect(aks.rowCount).toBe(2);
    expect(aks.actions.check.freq).toBeCloseTo(0.5, 12);
    expect(aks.actions.bet_0.freq).toBeCloseTo(0.5, 12);
    expect(aks.actions.check.ev).toBeCloseTo(2, 12);
    expect(aks.actions.bet_0.ev).toBeCloseTo(8, 12);
    // mixed EV per unit weight: (2 + 8) / 2
    expect(aks.cellMixedEv).toBeCloseTo(5, 12);
    expect(aks.cellEquity).toBeCloseTo(0.6, 12);
  });

  it('finds rows by either card order and skips classes with no live combo', () => {
    const data = aggregateRows(rows([['KhAh', 0.2, 0.8, 1]]), keys, { AKS: 1, '22': 1 }, ['2s', '2h', '2d', '2c']);
    expect(data.AKs.actions.bet_0.freq).toBeCloseTo(0.8, 12);
    expect(data['22']).toBeUndefined();
  });

  it('gives zero frequencies and no EV or equity to a class without rows', () => {
    const data = aggregateRows([], keys, { QQ: 1 }, []);
    expect(data.QQ).toEqual({ actions: { check: { freq: 0, ev: null }, bet_0: { freq: 0, ev: null } }, cellMixedEv: null, rowCount: 0, weight: 0 });
  });

  it('gives an action the class never takes the plain mean of its combos\' EVs', () => {
    const data = aggregateRows(rows([['AhKh', 1, 0, 2], ['AdKd', 1, 0, 4]]), keys, { AKS: 1 }, []);
    // bet_0 is never taken; its EVs are 4 and 8.
    expect(data.AKs.actions.bet_0).toEqual({ freq: 0, ev: 6 });
  });

  it('has no EV where the rows carry none, and no mixed EV for a combo taking an action without one', () => {
    const noEv = [{ combo: 'AhKh', actions: { 0: { freq: 0.5, ev: null }, 1: { freq: 0.5, ev: 3 } }, equity: 0.6 }];
    const data = aggregateRows(noEv, keys, { AKS: 1 }, []);
    expect(data.AKs.actions.check.ev).toBeNull();
    expect(data.AKs.actions.bet_0.ev).toBe(3);
    expect(data.AKs.cellMixedEv).toBeNull();
  });

  it('averages the class EV over the combos that have one, whatever the class weight', () => {
    // Four live AKs combos: two have rows (the others were left out of the range), one of them takes an action without an EV.
    const partial = [
      { combo: 'AhKh', actions: { 0: { freq: 0.5, ev: 2 }, 1: { freq: 0.5, ev: 4 } }, equity: 0.6 },
      { combo: 'AdKd', actions: { 0: { freq: 1, ev: null }, 1: { freq: 0, ev: 8 } }, equity: 0.6 },
    ];
    for (const weight of [1, 0.25]) {
      const aks = aggregateRows(partial, keys, { AKS: weight }, []).AKs;
      expect(aks.cellMixedEv).toBeCloseTo(3, 12);
      expect(aks.actions.bet_0.ev).toBeCloseTo(4, 12);
    }
  });

  it('weights class frequencies by range weight and lets node EV and equities replace the cell figures', () => {
    const data = aggregateRows(rows([['AhKh', 1, 0, 1], ['QhQd', 0, 1, 1]]), keys, { AKS: 0.25, QQ: 0.75 }, []);
    expect(weightedFrequencies(data, keys)).toEqual({ check: 0.25, bet_0: 0.75 });
    expect(weightedFrequencies(aggregateRows(rows([['AhKh', 1, 0, 1]]), keys, { AKS: 0 }, []), keys)).toBeNull();
    const over = overrideClassFigures(data, { AKs: -1.5 }, { QQ: 0.9 });
    expect(over.AKs.cellMixedEv).toBe(-1.5);
    expect(over.QQ.cellEquity).toBe(0.9);
    expect(over.QQ.cellMixedEv).toBe(data.QQ.cellMixedEv);
    // Given equities replace the rows' own: AKs, left out, has none.
    expect(data.AKs.cellEquity).toBe(0.6);
    expect(over.AKs.cellEquity).toBeUndefined();
    expect(overrideClassFigures(data, null, null).AKs.cellEquity).toBe(0.6);
    // Weights above 1 count as 1, as in the solve request.
    expect(weightedFrequencies(aggregateRows(rows([['AhKh', 1, 0, 1], ['QhQd', 0, 1, 1]]), keys, { AKS: 1, QQ: 3 }, []), keys)).toEqual({ check: 0.5, bet_0: 0.5 });
  });

  it('weighs every combo by range weight × reach: classes of different sizes and reaches, and the MDF continue', () => {
    const t = buildStreetTree(10, 100, 100, [0.5]);
    const facing = t.nodes[t.villainFacingHeroBetNodeId!];
    const fk = facing.actions.map(edgeKey);
    // fold, call, raise_0 per combo: AA (6 combos) always calls; 72o (12 combos) always folds; KQs folds half.
    const row = (combo: string, f: number, c: number, r: number) => ({ combo, actions: { 0: { freq: f, ev: 0 }, 1: { freq: c, ev: 1 }, 2: { freq: r, ev: 2 } }, equity: 0.5 });
    const aa = ['AsAh', 'AsAd', 'AsAc', 'AhAd', 'AhAc', 'AdAc'].map((c) => row(c, 0, 1, 0));
    const sevenTwo = ['7s2h', '7s2d', '7s2c', '7h2s', '7h2d', '7h2c', '7d2s', '7d2h', '7d2c', '7c2s', '7c2h', '7c2d'].map((c) => row(c, 1, 0, 0));
    const kq = [row('KsQs', 0.5, 0, 0.5), row('KhQh', 0.5, 0, 0.5)];
    const classes = { AA: 1, '72O': 0.5, KQS: 1 };
    // Reach: the 72o combos come with 0.5, AsAh with 0 (the others 1); KQs combos 1.
    const reach: Record<string, number> = { AsAh: 0 };
    for (const r of sevenTwo) reach[r.combo] = 0.5;
    const data = aggregateRows([...aa, ...sevenTwo, ...kq], fk, classes, [], (c) => reach[c] ?? 1);
    expect(data.AA.weight).toBeCloseTo(5, 12);
    expect(data['72o'].weight).toBeCloseTo(12 * 0.5 * 0.5, 12);
    expect(data.KQs.weight).toBeCloseTo(2, 12);
    // Σ w f / Σ w over combos: fold = (3 + 1) / (5 + 3 + 2), call = 5 / 10, raise = 1 / 10.
    const weighted = weightedFrequencies(data, fk)!;
    expect(weighted.fold).toBeCloseTo(0.4, 12);
    expect(weighted.call).toBeCloseTo(0.5, 12);
    expect(weighted.raise_0).toBeCloseTo(0.1, 12);
    // A plain mean over the three classes would say fold = (0 + 1 + 0.5) / 3.
    expect(weighted.fold).not.toBeCloseTo(0.5, 3);
    const view = mdfView(facing, t.nodes[0], weighted, fk)!;
    expect(view.actual).toBeCloseTo(0.6, 12);
    expect(view.deviation).toBeCloseTo(0.6 - 10 / 15, 12);
  });

  it('weighs a class cell by its combos\' reach, and keeps showing the strategy of a class that no longer reaches', () => {
    const keys2 = tree.nodes[0].actions.map(edgeKey);
    const aks = rows([
      ['AhKh', 1, 0, 1],
      ['AdKd', 0, 1, 1],
    ]);
    const cell = aggregateRows(aks, keys2, { AKS: 1 }, [], (c) => (c === 'AhKh' ? 0.25 : 0.75)).AKs;
    expect(cell.actions.check.freq).toBeCloseTo(0.25, 12);
    expect(cell.actions.bet_0.freq).toBeCloseTo(0.75, 12);
    // Mixed EV: check EV 1 for AhKh, bet EV 2 for AdKd, weighed 1 : 3.
    expect(cell.cellMixedEv).toBeCloseTo((0.25 * 1 + 0.75 * 2) / 1, 12);
    const gone = aggregateRows(aks, keys2, { AKS: 1 }, [], () => 0).AKs;
    expect(gone.weight).toBe(0);
    expect(gone.actions.check.freq).toBeCloseTo(0.5, 12);
    expect(weightedFrequencies({ AKs: gone }, keys2)).toBeNull();
  });

  it('gives the minimum defence frequency at nodes facing a bet, root included as parent', () => {
    const t = buildStreetTree(10, 100, 100, [0.5]);
    const facing = t.nodes[t.villainFacingHeroBetNodeId!];
    expect(minimumDefenceFrequency(facing, t.nodes[0])).toBeCloseTo(10 / 15, 12);
    const view = mdfView(facing, t.nodes[0], { fold: 0.5, call: 0.3, raise_0: 0.2 }, facing.actions.map(edgeKey));
    expect(view!.mdf * 100).toBeCloseTo(66.7, 1);
    expect(view!.actual).toBeCloseTo(0.5, 12);
    expect(view!.deviation).toBeCloseTo(0.5 - 10 / 15, 12);
    expect(minimumDefenceFrequency(t.nodes[t.villainAfterHeroCheckId!], t.nodes[0])).toBeNull();
    expect(minimumDefenceFrequency(t.nodes[0], undefined)).toBeNull();
  });
});
