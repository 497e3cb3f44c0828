import { describe, expect, it } from 'vitest';
import { edgeColor, equityColor, evColor, keyColors } from '../src/strategy/colors';
import { pathCode, pathToken } from '../src/strategy/pathCode';
import { classReach } from '../src/strategy/reach';
import { solvedCellView, signed } from '../src/strategy/cellView';
import { comboEntries, handLines } from '../src/strategy/handDetails';
import { solverHeroEquity } from '../src/strategy/solverEquity';
import { buildStreetTree, edgeKey, type NodeRow, type StreetTree } from '../src/strategy/tree';

describe('colours', () => {
  it.each([
    [{ type: 'check' }, 'rgb(43,220,127)'],
    [{ type: 'call' }, 'rgb(43,220,127)'],
    [{ type: 'fold' }, 'rgb(150, 162, 178)'],
    [{ type: 'bet', sizeIndex: 0 }, 'rgb(255, 200, 200)'],
    [{ type: 'bet', sizeIndex: 2 }, 'rgb(255, 115, 55)'],
    [{ type: 'raise', sizeIndex: 0 }, 'rgb(200, 70, 80)'],
    [{ type: 'raise', sizeIndex: 1 }, 'rgb(255, 35, 35)'],
  ] as const)('edge %o', (edge, color) => {
    expect(edgeColor({ ...edge, nextNodeId: 0 })).toBe(color);
  });

  it('spreads bet keys between light and dark red when no node is current', () => {
    expect(keyColors(['check', 'bet_0', 'bet_1', 'bet_2', 'fold'])).toEqual({
      check: 'rgb(43, 220, 127)',
      bet_0: 'rgb(160, 50, 55)',
      bet_1: 'rgb(198, 38, 45)',
      bet_2: 'rgb(235, 25, 35)',
      fold: '#6b7280',
    });
    expect(keyColors(['bet_0']).bet_0).toBe('rgb(198, 38, 45)');
  });

  it.each([
    [0, -5, 5, 'rgb(118, 118, 125)'],
    [2, 2, 2, 'rgb(0, 155, 60)'],
    [-2, -2, -2, 'rgb(200, 55, 55)'],
    [5, -5, 5, 'rgb(0, 255, 45)'],
    [2.5, -5, 5, 'rgb(0, 155, 45)'],
    [-5, -5, 5, 'rgb(255, 48, 48)'],
    [-1, -4, 5, 'rgb(188, 48, 48)'],
  ])('EV %d in [%d, %d]', (x, lo, hi, color) => {
    expect(evColor(x, lo, hi)).toBe(color);
  });

  it.each([
    [0, 'rgb(200, 45, 45)'],
    [0.25, 'rgb(170, 100, 45)'],
    [0.5, 'rgb(140, 155, 45)'],
    [1, 'rgb(0, 255, 45)'],
    [1.7, 'rgb(0, 255, 45)'],
  ])('equity %d', (e, color) => {
    expect(equityColor(e)).toBe(color);
  });
});

describe('path code', () => {
  it.each([
    ['Hero: Check', 'H.CH'],
    ['Villain: Bet 33%', 'V.B33'],
    ['Hero: Raise 150%', 'H.R150'],
    ['Villain: Call', 'V.CA'],
    ['V: Fold', 'V.FO'],
    ['▼ Turn: Ah', 'TUAH'],
    ['▼ Turn Ah', 'TU'],
    ['▼ River 7c', 'RI'],
    ['🃏 river: 7c', 'RI7C'],
    ['Kd', 'KD'],
    ['something else', 'SOME'],
  ])('%s -> %s', (label, token) => {
    expect(pathToken(label)).toBe(token);
  });

  it('joins the tokens after Root and names the root itself', () => {
    expect(pathCode(['Root'])).toBe('ROOT');
    expect(pathCode(['Root', 'Hero: Check', 'Villain: Check', '▼ Turn: Ah', 'Hero: Bet 30%'])).toBe('H.CH_V.CH_TUAH_H.B30');
  });
});

const rowsFor = (combos: string[], freqs: number[][], equity = 0.5): NodeRow[] =>
  combos.map((combo, i) => ({ combo, actions: Object.fromEntries(freqs[i].map((f, g) => [g, { freq: f, ev: 1 }])), equity }));

function treeWithRows(): StreetTree {
  const tree = buildStreetTree(10, 100, 100, [0.5]);
  tree.nodes[0].strategy = rowsFor(['AhAd', 'AsAc', 'KhKd'], [[1, 0], [0, 1], [0.5, 0.5]], 0.8);
  return tree;
}

describe('reach', () => {
  it('multiplies the frequencies of the hero actions taken along the street', () => {
    const tree = treeWithRows();
    const betNode = tree.nodes[0].actions[1].nextNodeId;
    const reach = classReach({
      tree,
      side: 'hero',
      classes: ['AA', 'KK'],
      nodeId: betNode,
      steps: [{ fromId: 0, key: 'bet_0' }],
      carried: null,
      offFirstStreet: false,
    });
    // AA: (0 + 1) / 2 over its two combos with rows; KK: 0.5.
    expect(reach).toEqual({ AA: 0.5, KK: 0.5 });
  });

  it('uses the node weights when the solver sent them, and the carried reach at a street start', () => {
    const tree = treeWithRows();
    tree.nodes[0].heroWeights = [0.2, 0.4, 1];
    expect(classReach({ tree, side: 'hero', classes: ['AA', 'KK', 'QQ'], nodeId: 0, steps: [], carried: null, offFirstStreet: false })).toEqual({
      AA: expect.closeTo(0.3, 12),
      KK: 1,
      QQ: 0,
    });
    const plain = buildStreetTree(10, 100, 100, [0.5]);
    expect(classReach({ tree: plain, side: 'hero', classes: ['AA'], nodeId: 0, steps: [], carried: { AA: 0.25 }, offFirstStreet: true })).toEqual({ AA: 0.25 });
    expect(classReach({ tree: plain, side: 'hero', classes: ['AA'], nodeId: 0, steps: [], carried: { AA: 0.25 }, offFirstStreet: false })).toBeNull();
  });
});

describe('solved grid cells', () => {
  const data = {
    AKs: { actions: { check: { freq: 0.25, ev: 1 }, bet_0: { freq: 0.75, ev: 2 } }, cellMixedEv: 1.75, cellEquity: 0.62, rowCount: 4 },
    QQ: { actions: { check: { freq: 1, ev: -1 }, bet_0: { freq: 0, ev: 0 } }, cellMixedEv: -1, rowCount: 6 },
  };
  const colors = { check: 'green', bet_0: 'red' };

  it('draws strategy bars in action order and marks classes without data', () => {
    const view = solvedCellView({ mode: 'strategy', data, keys: ['check', 'bet_0'], colors, reach: null });
    expect(view('AKs').text).toBe('100%');
    expect(view('AKs').segments).toEqual([
      { color: 'green', share: 25 },
      { color: 'red', share: 75 },
    ]);
    expect(view('72o').text).toBe('—');
  });

  it('labels EV cells with sign and unit and equity cells as whole percents', () => {
    const ev = solvedCellView({ mode: 'ev', data, keys: [], colors, reach: null });
    expect(ev('AKs').text).toBe('+1.75bb');
    expect(ev('AKs').title).toBe('AKs • EV +1.75bb');
    expect(ev('QQ').text).toBe('-1.00bb');
    expect(solvedCellView({ mode: 'ev', data, keys: [], colors, reach: null, compact: true })('QQ').text).toBe('-1.0');
    const eq = solvedCellView({ mode: 'equity', data, keys: [], colors, reach: null });
    expect(eq('AKs').text).toBe('62%');
    expect(eq('QQ').text).toBe('—');
  });

  it('fills a cell to its reach and labels reach below 99.5%', () => {
    const view = solvedCellView({ mode: 'strategy', data, keys: ['check', 'bet_0'], colors, reach: { AKS: 0.4, QQ: 1 } });
    expect(view('AKs').background).toContain('40%');
    expect(view('AKs').data).toEqual({ reach: '40%' });
    expect(view('QQ').data).toBeUndefined();
  });

  it('signs zero as plus', () => {
    expect(signed(-0.001, 2)).toBe('+0.00');
    expect(signed(-0.5, 1)).toBe('-0.5');
  });
});

describe('hand details', () => {
  it('lists a class per action with frequency, EV and equity', () => {
    const lines = handLines(
      { actions: { check: { freq: 0.375, ev: 1.234 } }, cellMixedEv: 0, cellEquity: 0.5, rowCount: 1 },
      ['check', 'bet_0'],
      (k) => k.toUpperCase(),
    );
    expect(lines).toEqual([
      { key: 'check', label: 'CHECK', freq: '37.5%', ev: 'EV: +1.23', eq: 'Eq: 50.0%' },
      { key: 'bet_0', label: 'BET_0', freq: '—', ev: null, eq: 'Eq: 50.0%' },
    ]);
  });

  it('shows each live combo with its weight, EV, equity and action chips', () => {
    const tree = treeWithRows();
    tree.nodes[0].heroWeights = [0.5, 1, 1];
    const entries = comboEntries({ tree, node: tree.nodes[0], side: 'hero', cls: 'AA', board: ['Ah'], label: (k) => k });
    expect(entries.map((e) => e.combo)).toEqual(['AsAd', 'AsAc', 'AdAc']);
    const asac = entries[1];
    expect(asac).toMatchObject({ weight: '100.0%', ev: '+1.00', eq: 'Eq 80%', notInRange: false });
    expect(asac.chips).toEqual([
      { label: 'check', text: '0% (+1.00)' },
      { label: 'bet_0', text: '100% (+1.00)' },
    ]);
    // No row for AsAd: every frequency is zero.
    expect(entries[0].notInRange).toBe(true);
    expect(comboEntries({ tree, node: tree.nodes[0], side: 'hero', cls: 'AA', board: [], label: (k) => k, classEv: -2, classEquity: 0.3 })[3]).toMatchObject({
      combo: 'AhAd',
      weight: '50.0%',
      ev: '-2.00',
      eq: 'Eq 30%',
    });
  });

  it('gives the solver\'s hero equity at the last hero node, weighted by the node weights', () => {
    const tree = treeWithRows();
    tree.nodes[0].strategy[2].equity = 0.2;
    // Rows equities 0.8, 0.8, 0.2 with weights 1, 1, 2 -> 0.5.
    tree.nodes[0].heroWeights = [1, 1, 2];
    expect(solverHeroEquity(tree, [0])).toBeCloseTo(50, 9);
    const check = tree.nodes[0].actions.find((e) => edgeKey(e) === 'check')!.nextNodeId;
    expect(solverHeroEquity(tree, [0, check])).toBeCloseTo((0.8 + 0.8 + 0.2) / 3 * 100, 9);
    expect(solverHeroEquity(buildStreetTree(10, 100, 100, [0.5]), [0])).toBe(0);
  });
});
