// Filtering the chart library on the Ranges screen.

import type { ChartPosition, ChartSource } from './types';

export interface ChartFilters {
  position: ChartPosition | null;
  stackDepth: number | null;
  scenario: string | null;
  search: string;
}

export const NO_FILTERS: ChartFilters = { position: null, stackDepth: null, scenario: null, search: '' };

/** "RFI", "vs BTN 3B" or "vs UTG RFI". */
export function scenarioLabel(chart: ChartSource): string {
  if (chart.scenario === 'open') return 'RFI';
  const vs = chart.vsPosition ?? '?';
  return chart.scenario === 'vs_3bet' ? `vs ${vs} 3B` : `vs ${vs} RFI`;
}

function labelGroup(label: string): number {
  if (label === 'RFI') return 0;
  return label.endsWith(' 3B') ? 1 : 2;
}

/** Scenario labels of the position's charts (or of all): RFI, then 3B labels, then the rest, each alphabetical. */
export function scenarioOptions(charts: readonly ChartSource[], position: ChartPosition | null): string[] {
  const labels = new Set<string>();
  for (const c of charts) if (position === null || c.position === position) labels.add(scenarioLabel(c));
  return [...labels].sort((a, b) => labelGroup(a) - labelGroup(b) || (a < b ? -1 : a > b ? 1 : 0));
}

/** Clears a chosen scenario that the position no longer offers. */
export function normalizeFilters(filters: ChartFilters, charts: readonly ChartSource[]): ChartFilters {
  if (filters.scenario !== null && !scenarioOptions(charts, filters.position).includes(filters.scenario)) {
    return { ...filters, scenario: null };
  }
  return filters;
}

/** Charts passing every filter, in library order. */
export function filterCharts(charts: readonly ChartSource[], filters: ChartFilters): ChartSource[] {
  const needle = filters.search.toLowerCase();
  return charts.filter(
    (c) =>
      (filters.position === null || c.position === filters.position) &&
      (filters.stackDepth === null || c.stackDepth === filters.stackDepth) &&
      (filters.scenario === null || scenarioLabel(c) === filters.scenario) &&
      c.name.toLowerCase().includes(needle),
  );
}

/** Clicking the active option clears it. */
export function toggled<T>(current: T | null, value: T): T | null {
  return current === value ? null : value;
}
