import { describe, expect, it } from 'vitest';
import { CHART_LIBRARY } from '../src/charts/library';
import { chartRange, chartStrategy, mixOf } from '../src/charts/strategy';
import { builtInChartRanges, defaultVillainRange, nearestChartDepth } from '../src/charts/chartRanges';
import { isClassName } from '../src/poker/handClasses';
import type { ChartEntry } from '../src/charts/types';

const names = (list: readonly ChartEntry[] | undefined) => (list ?? []).map((e) => (typeof e === 'string' ? e : e[0]));
const byId = (id: string) => {
  const c = CHART_LIBRARY.find((x) => x.id === id);
  if (!c) throw new Error(`no chart ${id}`);
  return c;
};

describe('chart library', () => {
  it('holds 56 charts: 24 open, 19 vs_open, 13 vs_3bet, with unique ids in the documented order', () => {
    expect(CHART_LIBRARY).toHaveLength(56);
    const count = (s: string) => CHART_LIBRARY.filter((c) => c.scenario === s).length;
    expect([count('open'), count('vs_open'), count('vs_3bet')]).toEqual([24, 19, 13]);
    expect(new Set(CHART_LIBRARY.map((c) => c.id)).size).toBe(56);
    const ids = CHART_LIBRARY.map((c) => c.id);
    expect(ids.slice(0, 13)).toEqual([
      'utg-rfi-50', 'utg-rfi-30', 'utg-rfi-25', 'utg-rfi-20', 'utg-rfi-15', 'utg-rfi-10',
      'utg-vs3b-bu-50', 'utg-vs3b-bu-30', 'utg-vs3b-bu-20', 'utg-vs3b-sb-50', 'utg-vs3b-sb-30', 'utg-vs3b-bb-50', 'utg-vs3b-bb-30',
    ]);
    expect(ids.slice(47)).toEqual([
      'bb-vs-btn-50', 'bb-vs-btn-30', 'bb-vs-btn-20', 'bb-vs-utg-50', 'bb-vs-utg-30', 'bb-vs-utg-20', 'bb-vs-sb-50', 'bb-vs-sb-30', 'bb-vs-sb-20',
    ]);
  });

  it('names, positions and depths follow the ids', () => {
    const pos: Record<string, string> = { utg: 'UTG', mp: 'MP', btn: 'BTN', bu: 'BTN', sb: 'SB', bb: 'BB' };
    for (const c of CHART_LIBRARY) {
      const parts = c.id.split('-');
      const depth = Number(parts[parts.length - 1]);
      expect(c.position, c.id).toBe(pos[parts[0]]);
      expect(c.stackDepth, c.id).toBe(depth);
      if (parts[1] === 'rfi') {
        expect(c.scenario).toBe('open');
        expect(c.name).toBe(`${c.position} RFI ${depth}bb`);
      } else if (parts[1] === 'vs3b') {
        expect(c.scenario).toBe('vs_3bet');
        expect(c.vsPosition).toBe(pos[parts[2]]);
        expect(c.name).toBe(`${c.position} vs ${c.vsPosition} 3B ${depth}bb`);
      } else {
        expect(c.scenario).toBe('vs_open');
        expect(c.vsPosition).toBe(pos[parts[2]]);
        expect(c.name).toBe(`${c.position} vs ${c.vsPosition} ${depth}bb`);
      }
    }
    expect(byId('utg-vs3b-bu-50').name).toBe('UTG vs BTN 3B 50bb');
    expect(byId('mp-vs-utg-50').name).toBe('MP vs UTG 50bb');
  });

  it('every entry is a class name, listed once per chart; every all-in list is empty', () => {
    for (const c of CHART_LIBRARY) {
      const all = [...names(c.raiseHands), ...names(c.callHands), ...names(c.allinHands)];
      for (const n of all) expect(isClassName(n), `${c.id}: ${n}`).toBe(true);
      expect(new Set(all).size, c.id).toBe(all.length);
      expect(c.allinHands ?? [], c.id).toEqual([]);
    }
  });

  it('opening charts play between 23 (UTG 15bb) and 100 (BTN 50bb) classes', () => {
    const sizes = CHART_LIBRARY.filter((c) => c.scenario === 'open').map((c) => [c.id, Object.keys(chartRange(c).hands).length] as const);
    for (const [id, n] of sizes) {
      expect(n, id).toBeGreaterThanOrEqual(23);
      expect(n, id).toBeLessThanOrEqual(100);
    }
    expect(Object.keys(chartRange(byId('utg-rfi-15')).hands)).toHaveLength(23);
    expect(Object.keys(chartRange(byId('btn-rfi-50')).hands)).toHaveLength(100);
  });

  it('keeps the three reference charts exactly', () => {
    expect(byId('utg-rfi-15').raiseHands.join(' ')).toBe(
      'AA KK QQ JJ TT 99 88 77 66 AKs AQs AJs ATs A9s A5s A4s KQs KJs QJs AKo AQo AJo KQo',
    );
    expect(byId('utg-rfi-15').callHands).toEqual([]);
    expect(byId('mp-vs-utg-20').raiseHands.join(' ')).toBe('AA KK QQ JJ AKs AQs AKo');
    expect(byId('mp-vs-utg-20').callHands.join(' ')).toBe('TT 99 AJs KQs');
    expect(byId('utg-vs3b-bu-50').raiseHands.join(' ')).toBe('AA KK QQ AKs AKo');
    expect(byId('utg-vs3b-bu-50').callHands.join(' ')).toBe(
      'JJ TT 99 AQs AJs ATs KQs KJs QJs JTs T9s 98s 87s 76s AQo',
    );
    const s = chartStrategy(byId('mp-vs-utg-20'));
    expect(mixOf(s, 'JJ').raiseStandard).toBe(100);
    expect(mixOf(s, 'AJs').call).toBe(100);
    expect(mixOf(s, '88').fold).toBe(100);
  });
});

describe('charts as workspace ranges', () => {
  it.each([
    { stack: 120, depth: 50 },
    { stack: 40, depth: 30 }, // tie between 30 and 50: the smaller
    { stack: 12.5, depth: 10 },
    { stack: 12.6, depth: 15 },
    { stack: 0, depth: 10 },
    { stack: 27, depth: 25 },
  ])('stack $stack uses the $depth bb charts', ({ stack, depth }) => {
    expect(nearestChartDepth(stack)).toBe(depth);
  });

  it.each([
    { seat: 'BTN', stack: 120, name: 'BTN RFI 50bb' },
    { seat: 'SB', stack: 45, name: 'SB RFI 50bb' },
    { seat: 'MP', stack: 17, name: 'MP RFI 15bb' },
    { seat: 'BB', stack: 100, name: 'UTG RFI 50bb' },
    { seat: 'CO', stack: 20, name: 'UTG RFI 50bb' },
    { seat: 'UTG', stack: NaN, name: 'UTG RFI 10bb' },
  ])('defaultVillainRange($seat, $stack) is "$name"', ({ seat, stack, name }) => {
    const r = defaultVillainRange(seat, stack);
    expect(r.name).toBe(name);
    expect(r.scenario).toBe('open');
    expect(Object.values(r.hands).every((w) => w === 1)).toBe(true);
  });

  it('offers every chart as a range', () => {
    const ranges = builtInChartRanges();
    expect(ranges.map((r) => r.name)).toEqual(CHART_LIBRARY.map((c) => c.name));
  });
});
