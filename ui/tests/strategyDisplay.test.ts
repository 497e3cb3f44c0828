import { describe, expect, it } from 'vitest';
import { edgeColor, equityColor, evColor, keyColors } from '../src/strategy/colors';
import { pathCode, pathToken } from '../src/strategy/pathCode';
import { classReach, comboReach } from '../src/strategy/reach';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { evCellText, evOrDash, evText, figureEms, figureKeys, solvedCellView, signed } from '../src/strategy/cellView';
import { chipText, comboEntries, handLines } from '../src/strategy/handDetails';
import { buildStreetTree, edgeKey, type NodeRow, type StreetTree } from '../src/strategy/tree';

describe('colours', () => {
  const edge = (type: string, sizeIndex?: number) => edgeColor({ type, sizeIndex, nextNodeId: 0 } as Parameters<typeof edgeColor>[0]);

  it('gives passive actions one green, fold its own colour, and each size a distinct aggressive colour', () => {
    expect(edge('check')).toBe(edge('call'));
    const colours = [edge('check'), edge('fold'), edge('bet', 0), edge('bet', 1), edge('bet', 2), edge('bet', 3)];
    expect(new Set(colours).size).toBe(colours.length);
    // A raise of a size looks like a bet of that size.
    expect(edge('raise', 1)).toBe(edge('bet', 1));
  });

  it('keeps action colours dark enough for white cell text', () => {
    // Relative luminance below 0.45: white text with a shadow stays readable (the old pale pink was 0.64).
    const luminance = (c: string) => {
      const [r, g, b] = (/rgb\((\d+), (\d+), (\d+)\)/.exec(c) ?? []).slice(1).map((v) => {
        const x = Number(v) / 255;
        return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    for (const c of [edge('check'), edge('fold'), edge('bet', 0), edge('bet', 1), edge('raise', 0), edge('raise', 4)]) expect(luminance(c)).toBeLessThan(0.45);
  });

  it('colours the street root\'s keys like the edges when no node is current', () => {
    const keys = keyColors(['check', 'bet_0', 'bet_1', 'fold', 'call', 'raise_1']);
    expect(keys.check).toBe(edge('check'));
    expect(keys.bet_0).toBe(edge('bet', 0));
    expect(keys.bet_1).toBe(edge('bet', 1));
    expect(keys.fold).toBe(edge('fold'));
    expect(keys.call).toBe(edge('call'));
    expect(keys.raise_1).toBe(edge('raise', 1));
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
    // A card counts only after a colon: the river's and Back's markers name theirs without one.
    ['▼ Turn: 2c', 'TU2C'],
    ['▼ Turn Ah', 'TU'],
    ['▼ River 7s', 'RI'],
    ['▼ River', 'RI'],
    ['River ends', 'RI'],
    ['🃏 river: 7c', 'RI7C'],
    ['turn: x', 'TU'],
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
  it('multiplies the frequencies of the hero actions taken along the street, by combo text', () => {
    const tree = treeWithRows();
    const betNode = tree.nodes[0].actions[1].nextNodeId;
    const reach = comboReach(tree, 'hero', [{ fromId: 0, key: 'bet_0' }], null);
    // Keys are one spelling per combo, whatever order the rows wrote the cards in.
    expect(reach).toEqual({ AdAh: 0, AcAs: 1, KdKh: 0.5 });
    // AA: (0 + 1) / 2 over its two combos in the range; KK: 0.5; QQ has none.
    expect(classReach(reach, { AA: 1, KK: 1, QQ: 1, JJ: 0 })).toEqual({ AA: 0.5, KK: 0.5, QQ: 0 });
    expect(betNode).toBeGreaterThan(0);
  });

  it('ignores the order of rows and node weights: a deeper node listing combos in another order changes nothing', () => {
    const tree = treeWithRows();
    const bet = tree.nodes[0].actions[1].nextNodeId;
    const raiseEdge = tree.nodes[bet].actions.find((e) => e.type === 'raise')!;
    const raised = raiseEdge.nextNodeId;
    // Hero's rows at the raise node in the reverse order, with weights in yet another order.
    tree.nodes[raised].strategy = rowsFor(['KhKd', 'AsAc', 'AhAd'], [[0.5, 0.5, 0], [1, 0, 0], [0, 1, 0]]);
    tree.nodes[raised].heroWeights = [1, 0, 0.5];
    const steps = [
      { fromId: 0, key: 'bet_0' },
      { fromId: bet, key: edgeKey(raiseEdge) },
    ];
    expect(comboReach(tree, 'hero', steps, null)).toEqual({ AdAh: 0, AcAs: 1, KdKh: 0.5 });
    // Two hero actions deep: the product of both frequencies.
    const callEdge = tree.nodes[raised].actions.findIndex((e) => e.type === 'call');
    const deeper = [...steps, { fromId: raised, key: 'call' }];
    expect(callEdge).toBe(1);
    expect(comboReach(tree, 'hero', deeper, null)).toEqual({ AdAh: 0, AcAs: 0, KdKh: 0.25 });
  });

  it('starts a later street from the carried reach, leaving out combos the street does not know', () => {
    const tree = treeWithRows();
    const carried = { AdAh: 0.5, AcAs: 0.25, KdKh: 1, QdQh: 1 };
    expect(comboReach(tree, 'hero', [], carried)).toEqual({ AdAh: 0.5, AcAs: 0.25, KdKh: 1 });
    expect(comboReach(tree, 'hero', [{ fromId: 0, key: 'bet_0' }], carried)).toEqual({ AdAh: 0, AcAs: 0.25, KdKh: 0.5 });
    // A street without rows for the side keeps everything carried.
    const plain = buildStreetTree(10, 100, 100, [0.5]);
    expect(comboReach(plain, 'hero', [], { AdAh: 0.25 })).toEqual({ AdAh: 0.25 });
    expect(classReach({ AdAh: 0.25 }, { AA: 1 })).toEqual({ AA: 0.25 });
  });
});

describe('solved grid cells', () => {
  const data = {
    AKs: { actions: { check: { freq: 0.25, ev: 1 }, bet_0: { freq: 0.75, ev: 2 } }, cellMixedEv: 1.75, cellEquity: 0.62, rowCount: 4 },
    QQ: { actions: { check: { freq: 1, ev: -1 }, bet_0: { freq: 0, ev: 0 } }, cellMixedEv: -1, rowCount: 6 },
    JJ: { actions: { check: { freq: 1, ev: null }, bet_0: { freq: 0, ev: null } }, cellMixedEv: null, rowCount: 6 },
    '22': { actions: { check: { freq: 1, ev: 20.123 } }, cellMixedEv: -123.456, rowCount: 6 },
    KK: { actions: { check: { freq: 0, ev: null }, bet_0: { freq: 0, ev: null } }, cellMixedEv: null, rowCount: 0 },
  };
  const colors = { check: 'green', bet_0: 'red' };
  const label = (k: string) => ({ check: 'Check', bet_0: 'Bet 30%' })[k] ?? k;
  const figure = (v: ReturnType<ReturnType<typeof solvedCellView>>) => v.data?.figure;

  it('draws strategy bars in action order, names actions by their labels and marks classes without data', () => {
    const view = solvedCellView({ mode: 'strategy', data, keys: ['check', 'bet_0'], colors, reach: null, label });
    // The figure is the share of betting, not the sum of all actions.
    expect(figure(view('AKs'))).toBe('75%');
    expect(figure(view('QQ'))).toBe('0%');
    expect(view('AKs').title).toBe('AKs • Check 25%, Bet 30% 75%');
    expect(view('AKs').segments).toEqual([
      { color: 'green', share: 25 },
      { color: 'red', share: 75 },
    ]);
    // In the range without rows: "—"; outside the range: the class name alone.
    expect(figure(view('KK'))).toBe('—');
    expect(figure(view('72o'))).toBeUndefined();
    expect(view('72o').className).toContain('solved-out');
  });

  it('shows the class name over the figure on a large grid, and the figure alone, sized by its width, on a small one', () => {
    const large = solvedCellView({ mode: 'ev', data, keys: [], colors, reach: null });
    const small = solvedCellView({ mode: 'ev', data, keys: [], colors, reach: null, compact: true });
    const texts = (v: ReturnType<typeof large>) => {
      return renderToStaticMarkup(createElement('div', null, v.text));
    };
    expect(texts(large('AKs'))).toBe('<div><span class="cell-class">AKs</span><span class="cell-figure">+1.75</span></div>');
    expect(texts(small('AKs'))).toBe('<div><span class="cell-figure" style="--figure-ems:2.62">+1.8</span></div>');
    expect(small('AKs').title).toBe('AKs • EV +1.75bb');
    // A class outside the range keeps its name on both.
    expect(texts(small('72o'))).toBe('<div><span class="cell-class">72o</span></div>');
  });

  it.each([
    // mode, class, reach, the small cell's text (an EV with one decimal, whatever its size)
    ['ev', 'AKs', null, '+1.8'],
    ['ev', 'QQ', null, '-1.0'],
    ['ev', '22', null, '-123.5'],
    ['ev', 'JJ', null, '—'],
    ['equity', 'AKs', null, '62%'],
    ['strategy', 'AKs', null, '75%'],
    ['strategy', 'KK', null, '—'],
    // Below full reach the reach takes the figure's place, as on the large grid.
    ['ev', 'AKs', { AKS: 0.4 }, '40%'],
  ] as const)('a small %s cell of %s (reach %j) reads %j', (mode, cls, reach, text) => {
    const view = solvedCellView({ mode, data, keys: ['check', 'bet_0'], colors, reach, compact: true })(cls);
    const markup = renderToStaticMarkup(createElement('div', null, view.text));
    expect(markup).toMatch(/^<div><(span class="cell-figure"|small class="reach-label") style="--figure-ems:[0-9.]+">[^<]*<\/(span|small)><\/div>$/);
    expect(markup.replace(/<[^>]*>/g, '')).toBe(text);
    if (!reach) expect(view.data?.figure).toBe(text);
  });

  it('gives a figure its width in em, the widest faces\' glyphs counted', () => {
    expect(figureEms('+25.0')).toBeCloseTo(0.84 + 3 * 0.7 + 0.38);
    expect(figureEms('100%')).toBeCloseTo(3 * 0.7 + 1);
    expect(figureEms('-123.5')).toBeCloseTo(0.48 + 4 * 0.7 + 0.38);
    expect(figureEms('—')).toBe(1);
  });

  it('labels EV cells short enough for the cell, with "—" where there is no EV, and equity as whole percents', () => {
    const ev = solvedCellView({ mode: 'ev', data, keys: [], colors, reach: null });
    expect(figure(ev('AKs'))).toBe('+1.75');
    expect(ev('AKs').title).toBe('AKs • EV +1.75bb');
    expect(figure(ev('QQ'))).toBe('-1.00');
    expect(figure(ev('22'))).toBe('-123');
    expect(figure(ev('JJ'))).toBe('—');
    expect(evCellText(20.123)).toBe('+20.1');
    const eq = solvedCellView({ mode: 'equity', data, keys: [], colors, reach: null });
    expect(figure(eq('AKs'))).toBe('62%');
    expect(figure(eq('QQ'))).toBe('—');
  });

  it('lists each action\'s own EV in the EV tooltip, a real zero as +0.00 and "—" where an action has none', () => {
    const ev = solvedCellView({ mode: 'ev', data, keys: ['check', 'bet_0'], colors, reach: null, label });
    expect(ev('AKs').title).toBe('AKs • EV +1.75bb • Check +1.00bb, Bet 30% +2.00bb');
    expect(ev('QQ').title).toBe('QQ • EV -1.00bb • Check -1.00bb, Bet 30% +0.00bb');
    expect(ev('JJ').title).toBe('JJ • EV — • Check —, Bet 30% —');
    expect(figure(ev('JJ'))).toBe('—');
    expect(ev('KK').title).toBe('KK • —');
  });

  it.each([
    [['check', 'bet_0', 'bet_1'], ['bet_0', 'bet_1'], 'Bet'],
    [['fold', 'call', 'raise_0'], ['raise_0'], 'Raise'],
    [['fold', 'call'], ['call'], 'Call'],
    [['check'], ['check'], 'Check'],
  ])('a cell at a node with %j shows the share of %j', (keys, shared, name) => {
    expect(figureKeys(keys, label)).toEqual({ keys: shared, name });
  });

  it('fills a cell to its reach and labels reach below 99.5%', () => {
    const view = solvedCellView({ mode: 'strategy', data, keys: ['check', 'bet_0'], colors, reach: { AKS: 0.4, QQ: 1 } });
    // Strategy bars rise to the reach; a cell without bars is filled to it.
    expect(view('AKs').barHeight).toBe(40);
    const ev = solvedCellView({ mode: 'ev', data, keys: ['check', 'bet_0'], colors, reach: { AKS: 0.4 } });
    expect(ev('AKs').background).toContain('40%');
    expect(renderToStaticMarkup(createElement('div', null, view('AKs').text))).toContain('>40%<');
    expect(view('AKs').data).toEqual({ figure: '75%', reach: '40%' });
  });

  it.each([
    [0.4, '40%', 40],
    [0.994, '99%', 99.4],
    [0.995, null, undefined],
    [1, null, undefined],
  ])('a class at reach %d gets the reach label %j and a bar of %j', (r, reachLabel, bar) => {
    const keys = ['check', 'bet_0'];
    const plain = solvedCellView({ mode: 'strategy', data, keys, colors, reach: null })('AKs');
    const shown = solvedCellView({ mode: 'strategy', data, keys, colors, reach: { AKS: r } })('AKs');
    expect(shown.barHeight).toBe(bar);
    const markup = renderToStaticMarkup(createElement('div', null, shown.text));
    if (reachLabel === null) {
      // Full reach: the view's own figure and a full fill, no label.
      expect(shown.data).toEqual({ figure: '75%' });
      expect(markup).toBe(renderToStaticMarkup(createElement('div', null, plain.text)));
      expect(markup).not.toContain('reach-label');
      expect(shown.title).toBe(plain.title);
      expect(shown.background).toBe(plain.background);
    } else {
      expect(shown.data).toEqual({ figure: '75%', reach: reachLabel });
      expect(markup).toContain(`<small class="reach-label">${reachLabel}</small>`);
      expect(shown.title).toBe(`${plain.title} • reach ${reachLabel}`);
    }
  });

  // A figure keeps its value's sign however it rounds; a negative one never reads "+".
  it.each([
    [-0.004, 2, '-0.00'],
    [0.004, 2, '+0.00'],
    [0, 2, '+0.00'],
    [-0, 2, '+0.00'],
    [-0.005001, 2, '-0.01'],
    [0.005001, 2, '+0.01'],
    [-0.04, 1, '-0.0'],
    [0.04, 1, '+0.0'],
    [-0.5, 1, '-0.5'],
    [1.75, 2, '+1.75'],
    [-123.4, 0, '-123'],
  ])('signed(%d, %d) reads %j', (x, digits, text) => {
    expect(signed(x, digits)).toBe(text);
  });

  it('writes an EV cell, its tooltip and a combo chip that round to zero with their values\' signs', () => {
    expect(evCellText(-0.004)).toBe('-0.00');
    expect(evText(-0.004)).toBe('-0.00bb');
    expect(evText(0.004)).toBe('+0.00bb');
    expect(evOrDash(-0.0001)).toBe('-0.00');
  });
});

describe('hand details', () => {
  // The EV goes in brackets when there is one and its value is not zero, even where it prints as zero.
  it.each([
    [0.4, 1.254, '40% (+1.25)'],
    [0.126, -3.5, '13% (-3.50)'],
    [1, 0.004, '100% (+0.00)'],
    [0.05, -0.004, '5% (-0.00)'],
    [0.05, 0, '5%'],
    [0.05, -0, '5%'],
    [0.6, null, '60%'],
    [0.6, undefined, '60%'],
    [0.6, Number.NaN, '60%'],
    [0, 2, '0% (+2.00)'],
  ])('writes a chip of frequency %d and EV %d as %j', (freq, ev, text) => {
    expect(chipText(freq, ev)).toBe(text);
  });

  it('lists a class per action with frequency, EV and equity', () => {
    const lines = handLines(
      { actions: { check: { freq: 0.375, ev: 1.234 }, bet_0: { freq: 0.625, ev: null } }, cellMixedEv: 0, cellEquity: 0.5, rowCount: 1 },
      ['check', 'bet_0', 'bet_1'],
      (k) => k.toUpperCase(),
    );
    expect(lines).toEqual([
      { key: 'check', label: 'CHECK', freq: '37.5%', ev: 'EV: +1.23', eq: 'Eq: 50.0%' },
      { key: 'bet_0', label: 'BET_0', freq: '62.5%', ev: 'EV: —', eq: 'Eq: 50.0%' },
      { key: 'bet_1', label: 'BET_1', freq: '—', ev: null, eq: 'Eq: 50.0%' },
    ]);
  });

  it('shows each live combo with its range weight × reach, EV, equity and action chips', () => {
    const tree = treeWithRows();
    const reach = { AdAh: 0.5, AcAs: 1, KdKh: 1 };
    const entries = comboEntries({ tree, node: tree.nodes[0], side: 'hero', cls: 'AA', board: ['Ah'], label: (k) => k, reach, rangeWeight: 1 });
    expect(entries.map((e) => e.combo)).toEqual(['AsAd', 'AsAc', 'AdAc']);
    const asac = entries[1];
    expect(asac).toMatchObject({ weight: '100.0%', ev: '+1.00', eq: 'Eq 80%', notInRange: false });
    expect(asac.chips).toEqual([
      { label: 'check', text: '0% (+1.00)' },
      { label: 'bet_0', text: '100% (+1.00)' },
    ]);
    // No row for AsAd: every frequency is zero, and it weighs nothing.
    expect(entries[0]).toMatchObject({ notInRange: true, weight: '0.0%' });
    // Neither a zero EV nor an action without one shows brackets.
    tree.nodes[0].strategy[1].actions = { 0: { freq: 0.4, ev: 0 }, 1: { freq: 0.6, ev: null } };
    expect(comboEntries({ tree, node: tree.nodes[0], side: 'hero', cls: 'AA', board: ['Ah'], label: (k) => k })[1].chips).toEqual([
      { label: 'check', text: '40%' },
      { label: 'bet_0', text: '60%' },
    ]);
    expect(comboEntries({ tree, node: tree.nodes[0], side: 'hero', cls: 'AA', board: [], label: (k) => k, classEv: -2, classEquity: 0.3, reach, rangeWeight: 0.5 })[3]).toMatchObject({
      combo: 'AhAd',
      weight: '25.0%',
      ev: '-2.00',
      eq: 'Eq 30%',
    });
  });


});
