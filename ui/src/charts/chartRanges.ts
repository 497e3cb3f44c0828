// The charts as ranges for the workspace: the built-in ranges of the range
// picker and the opening range a villain seat without its own range plays.

import { CHART_DEPTHS } from './types';
import { CHART_LIBRARY } from './library';
import { chartRange } from './strategy';
import type { RangeRecord } from '../state/appState';

export function builtInChartRanges(): RangeRecord[] {
  return CHART_LIBRARY.map(chartRange);
}

/** The depth of the charts nearest to a stack; on a tie the smaller. */
export function nearestChartDepth(stack: number): number {
  let best = CHART_DEPTHS[0];
  for (const d of CHART_DEPTHS) if (Math.abs(d - stack) < Math.abs(best - stack)) best = d;
  return best;
}

/** The seat's opening chart at the nearest depth, else the first chart of the library. */
export function defaultVillainRange(seat: string, stack: number): RangeRecord {
  const depth = nearestChartDepth(Number.isFinite(stack) ? stack : 0);
  const chart =
    CHART_LIBRARY.find((c) => c.position === seat && c.scenario === 'open' && c.stackDepth === depth) ?? CHART_LIBRARY[0];
  return chartRange(chart);
}
