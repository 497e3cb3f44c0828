import { describe, expect, it } from 'vitest';
import { CHART_LIBRARY } from '../src/charts/library';
import { filterCharts, normalizeFilters, NO_FILTERS, scenarioLabel, scenarioOptions, toggled } from '../src/charts/filters';
import type { ChartSource } from '../src/charts/types';

describe('scenario labels', () => {
  it.each([
    { chart: { scenario: 'open' }, label: 'RFI' },
    { chart: { scenario: 'vs_3bet', vsPosition: 'BTN' }, label: 'vs BTN 3B' },
    { chart: { scenario: 'vs_open', vsPosition: 'UTG' }, label: 'vs UTG RFI' },
    { chart: { scenario: 'vs_open' }, label: 'vs ? RFI' },
    { chart: { scenario: 'vs_3bet' }, label: 'vs ? 3B' },
  ])('$label', ({ chart, label }) => {
    expect(scenarioLabel(chart as ChartSource)).toBe(label);
  });

  it.each([
    { position: 'BB', options: ['vs BTN RFI', 'vs SB RFI', 'vs UTG RFI'] },
    { position: 'UTG', options: ['RFI', 'vs BB 3B', 'vs BTN 3B', 'vs SB 3B'] },
    { position: 'BTN', options: ['RFI', 'vs BB 3B', 'vs MP RFI', 'vs UTG RFI'] },
    { position: 'SB', options: ['RFI', 'vs BTN RFI'] },
    {
      position: null,
      options: ['RFI', 'vs BB 3B', 'vs BTN 3B', 'vs SB 3B', 'vs BTN RFI', 'vs MP RFI', 'vs SB RFI', 'vs UTG RFI'],
    },
  ] as const)('options for $position: RFI first, then 3B, then the rest', ({ position, options }) => {
    expect(scenarioOptions(CHART_LIBRARY, position)).toEqual(options);
  });
});

describe('filterCharts', () => {
  const ids = (f: Partial<typeof NO_FILTERS>) => filterCharts(CHART_LIBRARY, { ...NO_FILTERS, ...f }).map((c) => c.id);

  it.each([
    { filters: {}, count: 56, first: 'utg-rfi-50' },
    { filters: { position: 'MP' }, count: 12, first: 'mp-rfi-50' },
    { filters: { stackDepth: 20 }, count: 11, first: 'utg-rfi-20' },
    { filters: { position: 'BB', scenario: 'vs SB RFI' }, count: 3, first: 'bb-vs-sb-50' },
    { filters: { search: 'vs btn 3b' }, count: 5, first: 'utg-vs3b-bu-50' },
    { filters: { search: 'RFI 25' }, count: 4, first: 'utg-rfi-25' },
    { filters: { position: 'SB', stackDepth: 20 }, count: 1, first: 'sb-rfi-20' },
    { filters: { position: 'BB', stackDepth: 10 }, count: 0, first: undefined },
    { filters: { search: 'nothing like this' }, count: 0, first: undefined },
  ] as const)('$filters -> $count charts', ({ filters, count, first }) => {
    const got = ids(filters as Partial<typeof NO_FILTERS>);
    expect(got).toHaveLength(count);
    expect(got[0]).toBe(first);
  });

  it('keeps library order', () => {
    const got = ids({ stackDepth: 50 });
    const lib = CHART_LIBRARY.filter((c) => c.stackDepth === 50).map((c) => c.id);
    expect(got).toEqual(lib);
  });

  it('drops a chosen scenario the new position does not offer, keeps one it does', () => {
    const f = { ...NO_FILTERS, position: 'BB' as const, scenario: 'RFI' };
    expect(normalizeFilters(f, CHART_LIBRARY).scenario).toBeNull();
    const g = { ...NO_FILTERS, position: 'BTN' as const, scenario: 'vs BB 3B' };
    expect(normalizeFilters(g, CHART_LIBRARY).scenario).toBe('vs BB 3B');
  });

  it('clicking the active option clears it', () => {
    expect(toggled('UTG', 'UTG')).toBeNull();
    expect(toggled('UTG', 'MP')).toBe('MP');
    expect(toggled(null, 10)).toBe(10);
  });
});
