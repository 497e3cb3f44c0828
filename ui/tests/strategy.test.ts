import { describe, expect, it } from 'vitest';
import {
  chartRange,
  chartStrategy,
  editMix,
  emptyStrategy,
  largestRemainder,
  mixOf,
  presetStrategy,
  selectedCombos,
  setMix,
  type ChartMix,
} from '../src/charts/strategy';
import type { ChartSource } from '../src/charts/types';

const mix = (fold: number, call: number, raiseSmall: number, raiseStandard: number, raiseAllIn: number): ChartMix => ({
  fold,
  call,
  raiseSmall,
  raiseStandard,
  raiseAllIn,
});

describe('largestRemainder', () => {
  it.each([
    { values: [1, 1, 1, 0, 0], want: mix(34, 33, 33, 0, 0) },
    { values: [0, 0, 0, 0, 0], want: mix(100, 0, 0, 0, 0) },
    { values: [40, 0, 0, 60, 0], want: mix(40, 0, 0, 60, 0) },
    { values: [2, 4, 0, 0, 0], want: mix(33, 67, 0, 0, 0) },
    // equal fractional parts: the missing points go in action order
    { values: [0, 1, 1, 1, 0], want: mix(0, 34, 33, 33, 0) },
    { values: [0, 0, 1, 1, 1], want: mix(0, 0, 34, 33, 33) },
    { values: [1, 1, 1, 1, 1], want: mix(20, 20, 20, 20, 20) },
    { values: [1, 1, 1, 1, 1, 7], want: mix(20, 20, 20, 20, 20) },
    { values: [1, 1], want: mix(50, 50, 0, 0, 0) },
    { values: [1, 1, 1, 1, 2], want: mix(17, 17, 17, 16, 33) },
    // garbage counts as nothing
    { values: [-5, NaN, 10, Infinity, 0], want: mix(0, 0, 100, 0, 0) },
    { values: [-1, -1, 0, 0, 0], want: mix(100, 0, 0, 0, 0) },
  ])('$values -> $want', ({ values, want }) => {
    const got = largestRemainder(values);
    expect(got).toEqual(want);
    expect(Object.values(got).reduce((a, b) => a + b, 0)).toBe(100);
  });
});

describe('editMix', () => {
  it.each([
    { name: 'call to 100 from fold 40 / raise 60', from: mix(40, 0, 0, 60, 0), action: 'call', v: 100, want: mix(0, 100, 0, 0, 0) },
    { name: 'fold to 100 leaves nothing else', from: mix(40, 0, 0, 60, 0), action: 'fold', v: 100, want: mix(100, 0, 0, 0, 0) },
    { name: 'rest keeps its proportions', from: mix(40, 0, 0, 60, 0), action: 'call', v: 50, want: mix(20, 50, 0, 30, 0) },
    { name: 'rest shared equally when it was all 0', from: mix(0, 0, 0, 100, 0), action: 'raiseStandard', v: 40, want: mix(15, 15, 15, 40, 15) },
    { name: 'value clamped and rounded', from: mix(100, 0, 0, 0, 0), action: 'call', v: 150.4, want: mix(0, 100, 0, 0, 0) },
    { name: 'fraction rounds to nearest', from: mix(100, 0, 0, 0, 0), action: 'raiseAllIn', v: 29.6, want: mix(70, 0, 0, 0, 30) },
    { name: 'negative counts as 0', from: mix(50, 50, 0, 0, 0), action: 'call', v: -3, want: mix(100, 0, 0, 0, 0) },
    { name: 'thirds through the remainder rule', from: mix(1, 1, 1, 0, 0), action: 'raiseStandard', v: 0, want: mix(34, 33, 33, 0, 0) },
  ] as const)('$name', ({ from, action, v, want }) => {
    expect(editMix(from, action, v)).toEqual(want);
  });
});

describe('setMix and mixOf', () => {
  it('a pure fold removes the class from every map; anything else stores all five values', () => {
    let s = emptyStrategy();
    s = setMix(s, 'AKo', mix(40, 0, 0, 60, 0));
    expect(s.raiseStandard.AKO).toBe(60);
    expect(s.fold.AKO).toBe(40);
    expect(s.call.AKO).toBe(0);
    expect(mixOf(s, 'AKo')).toEqual(mix(40, 0, 0, 60, 0));
    s = setMix(s, 'AKo', mix(100, 0, 0, 0, 0));
    for (const map of Object.values(s)) expect(Object.hasOwn(map, 'AKO')).toBe(false);
    expect(mixOf(s, 'AKo')).toEqual(mix(100, 0, 0, 0, 0));
  });

  it('a class in no map is a pure fold; missing actions count as 0', () => {
    const s = emptyStrategy();
    s.call.QQ = 30;
    expect(mixOf(s, 'QQ')).toEqual(mix(0, 100, 0, 0, 0));
    expect(mixOf(s, 'JJ')).toEqual(mix(100, 0, 0, 0, 0));
  });
});

function chart(partial: Partial<ChartSource>): ChartSource {
  return {
    id: 'x',
    name: 'X',
    position: 'BTN',
    stackDepth: 50,
    scenario: 'open',
    raiseHands: [],
    callHands: [],
    ...partial,
  };
}

describe('chartStrategy', () => {
  it('open: raise entries become standard raises; calls are ignored', () => {
    const s = chartStrategy(chart({ raiseHands: ['AKs', ['T9s', 40]], callHands: ['22'] }));
    expect(mixOf(s, 'AKs')).toEqual(mix(0, 0, 0, 100, 0));
    expect(mixOf(s, 'T9s')).toEqual(mix(60, 0, 0, 40, 0));
    expect(mixOf(s, '22')).toEqual(mix(100, 0, 0, 0, 0));
  });

  it('vs_open: raises win over calls for the same class', () => {
    const s = chartStrategy(chart({ scenario: 'vs_open', vsPosition: 'UTG', raiseHands: ['AA', 'AKs'], callHands: ['AKs', 'TT'] }));
    expect(mixOf(s, 'AKs')).toEqual(mix(0, 0, 0, 100, 0));
    expect(mixOf(s, 'TT')).toEqual(mix(0, 100, 0, 0, 0));
  });

  it('vs_3bet: all-in beats raise beats call; percentages are clamped and rounded', () => {
    const s = chartStrategy(
      chart({
        scenario: 'vs_3bet',
        vsPosition: 'BB',
        raiseHands: ['KK', 'QQ', ['AQs', 150]],
        callHands: ['KK', 'JJ', ['ATs', 33.6]],
        allinHands: ['KK', ['AA', -10]],
      }),
    );
    expect(mixOf(s, 'KK')).toEqual(mix(0, 0, 0, 0, 100));
    expect(mixOf(s, 'QQ')).toEqual(mix(0, 0, 0, 100, 0));
    expect(mixOf(s, 'JJ')).toEqual(mix(0, 100, 0, 0, 0));
    expect(mixOf(s, 'AQs')).toEqual(mix(0, 0, 0, 100, 0));
    expect(mixOf(s, 'ATs')).toEqual(mix(66, 34, 0, 0, 0));
    expect(mixOf(s, 'AA')).toEqual(mix(100, 0, 0, 0, 0));
  });

  it('chartRange holds weight 1 for every played class, upper-case keys, chart identity kept', () => {
    const r = chartRange(
      chart({ name: 'BB vs SB 30bb', position: 'BB', scenario: 'vs_open', vsPosition: 'SB', raiseHands: ['AKs', ['K2s', 0]], callHands: ['T9o'] }),
    );
    expect(r).toEqual({
      name: 'BB vs SB 30bb',
      position: 'BB',
      stackDepth: 50,
      scenario: 'vs_open',
      vsPosition: 'SB',
      hands: { AKS: 1, T9O: 1 },
    });
    expect('vsPosition' in chartRange(chart({}))).toBe(false);
  });
});

describe('selectedCombos and presets', () => {
  it.each([
    { preset: 'Pocket', scenario: 'vs_open', combos: 78, action: 'call' },
    { preset: 'Pocket', scenario: 'open', combos: 78, action: 'raiseStandard' },
    { preset: 'All', scenario: 'open', combos: 1326, action: 'raiseStandard' },
    { preset: 'Suited', scenario: 'vs_3bet', combos: 312, action: 'call' },
    { preset: 'Broadway', scenario: 'open', combos: 10 * 4 + 10 * 12, action: 'raiseStandard' },
    { preset: 'Clear', scenario: 'open', combos: 0, action: 'raiseStandard' },
  ] as const)('$preset on $scenario gives $combos combos', ({ preset, scenario, combos, action }) => {
    const s = presetStrategy(preset, scenario);
    expect(selectedCombos(s)).toBe(combos);
    for (const [key, p] of Object.entries(s[action])) {
      expect(p, key).toBe(100);
      expect(mixOf(s, key)[action]).toBe(100);
    }
  });

  it('counts partly played classes by their played share, to three decimals', () => {
    let s = emptyStrategy();
    s = setMix(s, 'AKo', mix(67, 33, 0, 0, 0)); // 12 * 0.33 = 3.96
    s = setMix(s, 'AA', mix(50, 0, 0, 25, 25)); // 6 * 0.5 = 3
    s = setMix(s, '72s', mix(99, 1, 0, 0, 0)); // 4 * 0.01 = 0.04
    expect(selectedCombos(s)).toBe(7);
  });

  it('ignores keys that are not hand classes', () => {
    const s = emptyStrategy();
    s.call.ASKD = 100;
    expect(selectedCombos(s)).toBe(0);
  });
});
