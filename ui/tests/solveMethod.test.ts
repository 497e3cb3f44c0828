import { describe, expect, it } from 'vitest';
import { convergenceDetail, convergenceOf, droppedMethodNotice, methodLine, methodReportOf, methodReportProblem, nextSolveText, pctText, pctVersus, stoppedReachedText, targetReached } from '../src/solve/method';

describe('a running discounted solve\'s convergence', () => {
  it.each([
    ['a check', { method: 'discounted', target_exploitability: 0.3, exploitability_pct: 0.8412, checked_at: 120 }, { target: 0.3, pct: 0.8412, checkedAt: 120 }],
    ['no check yet', { method: 'discounted', target_exploitability: 0.5, exploitability_pct: null, checked_at: 0 }, { target: 0.5, pct: null, checkedAt: 0 }],
    // The back end answers null while the last solve to start its loop is not a discounted one.
    ['null', null, null],
    ['another method', { method: 'cfr_plus', target_exploitability: 0.3, exploitability_pct: 1, checked_at: 10 }, null],
    ['a target of 0', { method: 'discounted', target_exploitability: 0, exploitability_pct: 1, checked_at: 10 }, null],
    ['a figure that is no number', { method: 'discounted', target_exploitability: 0.3, exploitability_pct: '1', checked_at: 10 }, null],
    ['a list', [0.3, 1], null],
  ])('reads %s', (_what, reply, reading) => {
    expect(convergenceOf(reply)).toEqual(reading);
  });

  it.each([
    [{ method: 'discounted', target_exploitability: 0.3, exploitability_pct: 0.8412, checked_at: 120 }, 'exploitability 0.84% of pot at iteration 120, target 0.30%', false],
    [{ method: 'discounted', target_exploitability: 1, exploitability_pct: 12.5, checked_at: 10 }, 'exploitability 12.50% of pot at iteration 10, target 1.00%', false],
    [{ method: 'discounted', target_exploitability: 0.5, exploitability_pct: 0.0412, checked_at: 300 }, 'exploitability 0.041% of pot at iteration 300, target 0.50%', true],
    [{ method: 'discounted', target_exploitability: 0.3, exploitability_pct: 0.3, checked_at: 220 }, 'exploitability 0.30% of pot at iteration 220, target 0.30%', true],
    // Just above the target: never written as if it were at it.
    [{ method: 'discounted', target_exploitability: 0.3, exploitability_pct: 0.302, checked_at: 240 }, 'exploitability 0.302% of pot at iteration 240, target 0.30%', false],
    [{ method: 'discounted', target_exploitability: 0.3, exploitability_pct: null, checked_at: 0 }, 'exploitability not measured yet, target 0.30%', false],
    [null, 'exploitability not measured yet', false],
  ])('%j: "%s"', (reply, text, reached) => {
    const reading = convergenceOf(reply);
    expect(convergenceDetail(reading)).toBe(text);
    expect(targetReached(reading)).toBe(reached);
  });

  it.each([
    // At or under the target: as any share of the pot.
    [0.3, 0.3, '0.30%'],
    [0.2996, 0.3, '0.30%'],
    [0.12, 0.3, '0.12%'],
    // Above it: as many more digits as it takes to read above it.
    [0.302, 0.3, '0.302%'],
    [0.305, 0.3, '0.305%'],
    [0.3004, 0.3, '0.3004%'],
    [0.31, 0.3, '0.31%'],
    [14.5612, 0.3, '14.56%'],
    [1.004, 1, '1.004%'],
    [0.5049, 0.5, '0.505%'],
    [0.0502, 0.05, '0.0502%'],
    // Closer than six decimals: rounded up, never down onto the target.
    [0.30000001, 0.3, '0.300001%'],
    [0.0500000001, 0.05, '0.0500001%'],
  ])('%f against a target of %f reads %j', (v, target, text) => {
    const shown = pctVersus(v, target);
    expect(shown).toBe(text);
    // Whatever the digits, a figure above its target never reads at or under it.
    if (v > target) expect(Number(shown.slice(0, -1))).toBeGreaterThan(target);
  });
});

describe('how a discounted result was reached', () => {
  const report = (pct: number | null, target = 0.5) => ({ method: 'discounted' as const, target_exploitability: target, exploitability_pct: pct });

  it.each([
    ['reached', report(0.2871), false, 'Discounted method: exploitability 0.29% of pot, target 0.50% reached'],
    ['at the target exactly', report(0.5), false, 'Discounted method: exploitability 0.50% of pot, target 0.50% reached'],
    ['the cap before the target', report(0.61), false, 'Discounted method: exploitability 0.61% of pot at the iteration cap, target 0.50% not reached'],
    ['stopped after a check', report(0.84, 0.3), true, 'Discounted method: exploitability 0.84% of pot at the last check, target 0.30%'],
    ['stopped before any check', report(null, 0.3), true, 'Discounted method, target 0.30% of pot: exploitability not measured'],
    ['the cap just above the target', report(0.502), false, 'Discounted method: exploitability 0.502% of pot at the iteration cap, target 0.50% not reached'],
  ])('%s', (_what, r, stopped, text) => {
    expect(methodLine(r, stopped)).toBe(text);
  });

  it.each([
    ['after a check', report(14.5612, 0.3), 'exploitability 14.56% of pot, target 0.30%'],
    ['just above the target', report(0.3021, 0.3), 'exploitability 0.302% of pot, target 0.30%'],
    // Stopped before its first check (or its first iteration): no figure to say.
    ['before any check', report(null, 0.3), 'exploitability not measured, target 0.30%'],
  ])('a stopped solve %s reached: "%s"', (_what, r, text) => {
    expect(stoppedReachedText(r)).toBe(text);
  });

  it.each([
    ['a discounted result\'s trailing keys', { turn_hero: [], method: 'discounted', target_exploitability: 0.5, exploitability_pct: 0.41 }, report(0.41)],
    ['no check ran', { method: 'discounted', target_exploitability: 0.3, exploitability_pct: null }, report(null, 0.3)],
    ['the figure left out', { method: 'discounted', target_exploitability: 0.3 }, report(null, 0.3)],
    // CFR+ results and older documents carry none: CFR+.
    ['a CFR+ result', { turn_hero: [] }, null],
    ['absent', undefined, null],
    ['an unknown method', { method: 'dcfr', target_exploitability: 0.3, exploitability_pct: 0.2 }, null],
    ['a negative target', { method: 'discounted', target_exploitability: -1, exploitability_pct: 0.2 }, null],
    ['a figure that is no number', { method: 'discounted', target_exploitability: 0.3, exploitability_pct: 'low' }, null],
    ['a text', 'discounted', null],
    ['an exploitability of 0', { method: 'discounted', target_exploitability: 0.3, exploitability_pct: 0 }, report(0, 0.3)],
    ['a target of the whole pot', { method: 'discounted', target_exploitability: 100, exploitability_pct: 2 }, report(2, 100)],
    ['a negative exploitability', { method: 'discounted', target_exploitability: 1, exploitability_pct: -5 }, null],
    ['a target beyond the pot', { method: 'discounted', target_exploitability: 1e308, exploitability_pct: 0.2 }, null],
  ])('reads %s', (_what, v, expected) => {
    expect(methodReportOf(v)).toEqual(expected);
  });

  // Tampered figures of a saved file: dropped, and the console told which.
  it.each([
    ['an unknown method', { method: 'dcfr', target_exploitability: 0.3, exploitability_pct: 0.2 }, 'its method "dcfr" is not one this page knows'],
    ['a negative exploitability', { method: 'discounted', target_exploitability: 1, exploitability_pct: -5 }, 'its exploitability -5 is not a share of the pot of 0 or more'],
    ['a target of 1e308', { method: 'discounted', target_exploitability: 1e308, exploitability_pct: 0.5 }, 'its target 1e+308 is not a share of the pot above 0 and at most 100%'],
    ['a target of 0', { method: 'discounted', target_exploitability: 0, exploitability_pct: 0.5 }, 'its target 0 is not a share of the pot above 0 and at most 100%'],
    ['a target that is a text', { method: 'discounted', target_exploitability: '0.3' }, 'its target "0.3" is not a share of the pot above 0 and at most 100%'],
    ['a list', [1, 2], 'it is [1,2], not the method\'s figures'],
    ['a long text', 'x'.repeat(1000), `it is "${'x'.repeat(59)}… (1002 characters), not the method's figures`],
  ])('drops %s with a notice', (_what, v, problem) => {
    expect(methodReportOf(v)).toBeNull();
    expect(methodReportProblem(v)).toBe(problem);
    expect(droppedMethodNotice(v)).toBe(`The situation's solveMethod is dropped: ${problem}. Its result reads as solved with CFR+.`);
  });

  it.each([
    ['absent', undefined],
    ['null', null],
    ['whole figures', { method: 'discounted', target_exploitability: 0.5, exploitability_pct: 0.41 }],
    ['no check ran', { method: 'discounted', target_exploitability: 0.3, exploitability_pct: null }],
  ])('keeps %s without a notice', (_what, v) => {
    expect(methodReportProblem(v)).toBeNull();
    expect(droppedMethodNotice(v)).toBeNull();
  });

  it.each([
    [0.3, '0.30%'],
    [1, '1.00%'],
    [12.345, '12.35%'],
    [0.0412, '0.041%'],
    [0, '0.0%'],
  ])('%f percent of the pot reads %j', (v, text) => {
    expect(pctText(v)).toBe(text);
  });
});

describe('what a press of SOLVE starts', () => {
  it.each([
    ['cfr_plus', 'normal', 'flop', 'CFR+ · Normal', '4000 iterations on a flop spot'],
    ['cfr_plus', 'quick', 'turn', 'CFR+ · Quick', '4000 iterations on a turn spot'],
    ['cfr_plus', 'pro', 'river', 'CFR+ · Pro', '11000 iterations on a river spot'],
    ['discounted', 'normal', 'flop', 'Discounted · 0.5%', 'stops when exploitability reaches 0.5% of the pot, or after 1000 iterations'],
    ['discounted', 'quick', 'turn', 'Discounted · 1%', 'stops when exploitability reaches 1% of the pot, or after 500 iterations'],
    ['discounted', 'pro', 'flop', 'Discounted · 0.3%', 'stops when exploitability reaches 0.3% of the pot, or after 2000 iterations'],
    // River spots are solved with CFR+ whichever method is chosen.
    ['discounted', 'pro', 'river', 'CFR+ · Pro', 'River spots are solved with CFR+ (Pro: 11000 iterations)'],
    // No method (older state) is CFR+; an unknown preset counts as Normal.
    [undefined, 'normal', 'flop', 'CFR+ · Normal', '4000 iterations'],
    ['discounted', 'ultra', 'flop', 'Discounted · 0.5%', 'or after 1000 iterations'],
  ] as const)('%s, %s on a %s spot: "%s"', (method, preset, kind, label, title) => {
    const next = nextSolveText(method, preset, kind);
    expect(next.label).toBe(label);
    expect(next.title).toContain(title);
    expect(next.title).toContain('Settings');
  });
});
