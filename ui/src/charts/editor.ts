// State of the Ranges screen's chart editor and the transitions its controls cause.

import { CHART_LIBRARY } from './library';
import { filterCharts, normalizeFilters, NO_FILTERS, type ChartFilters } from './filters';
import {
  chartStrategy,
  editMix,
  emptyStrategy,
  mixOf,
  presetStrategy,
  setMix,
  type ChartStrategy,
  type MixAction,
  type Preset,
} from './strategy';
import type { ChartSource } from './types';
import type { Scenario } from '../state/appState';

export interface RangesEditorState {
  filters: ChartFilters;
  /** The chart marked in the list; null after an edit or when the list is empty. */
  selectedChartId: string | null;
  /** True once the user changed the strategy away from the loaded chart. */
  edited: boolean;
  strategy: ChartStrategy;
  scenario: Scenario;
  /** Class shown in the "Selected Hand" panel ("AKs"). */
  selectedHand: string | null;
  /** Cells picked on the grid (Shift adds or removes). */
  gridSelection: string[];
}

function loadChart(state: RangesEditorState, chart: ChartSource): RangesEditorState {
  return {
    ...state,
    selectedChartId: chart.id,
    edited: false,
    strategy: chartStrategy(chart),
    scenario: chart.scenario,
    selectedHand: null,
    gridSelection: [],
  };
}

/** Keeps the selection consistent with the charts the filters let through. */
function reconcile(state: RangesEditorState, charts: readonly ChartSource[]): RangesEditorState {
  const listed = filterCharts(charts, state.filters);
  if (listed.length === 0) {
    return {
      ...state,
      selectedChartId: null,
      edited: false,
      strategy: emptyStrategy(),
      scenario: 'open',
      selectedHand: null,
      gridSelection: [],
    };
  }
  const selectedListed = state.selectedChartId !== null && listed.some((c) => c.id === state.selectedChartId);
  if (selectedListed || (state.selectedChartId === null && state.edited)) return state;
  return loadChart(state, listed[0]);
}

export function initialRangesEditor(charts: readonly ChartSource[] = CHART_LIBRARY): RangesEditorState {
  const base: RangesEditorState = {
    filters: NO_FILTERS,
    selectedChartId: null,
    edited: false,
    strategy: emptyStrategy(),
    scenario: 'open',
    selectedHand: null,
    gridSelection: [],
  };
  return reconcile(base, charts);
}

export function listedCharts(state: RangesEditorState, charts: readonly ChartSource[] = CHART_LIBRARY): ChartSource[] {
  return filterCharts(charts, state.filters);
}

export function withFilters(
  state: RangesEditorState,
  filters: ChartFilters,
  charts: readonly ChartSource[] = CHART_LIBRARY,
): RangesEditorState {
  return reconcile({ ...state, filters: normalizeFilters(filters, charts) }, charts);
}

export function selectChart(state: RangesEditorState, chart: ChartSource): RangesEditorState {
  return loadChart(state, chart);
}

/** Pointer-down on a cell: picks it alone, or with Shift adds or removes it. */
export function nextGridSelection(current: readonly string[], cls: string, shift: boolean): string[] {
  if (!shift) return [cls];
  return current.includes(cls) ? current.filter((c) => c !== cls) : [...current, cls];
}

export function pressCell(state: RangesEditorState, cls: string, shift: boolean): RangesEditorState {
  const gridSelection = nextGridSelection(state.gridSelection, cls, shift);
  const selectedHand = gridSelection.length === 1 ? gridSelection[0] : state.selectedHand;
  return { ...state, gridSelection, selectedHand };
}

export function moveSlider(state: RangesEditorState, action: MixAction, value: number): RangesEditorState {
  if (state.selectedHand === null) return state;
  const mix = editMix(mixOf(state.strategy, state.selectedHand), action, value);
  return { ...state, strategy: setMix(state.strategy, state.selectedHand, mix), selectedChartId: null, edited: true };
}

export function applyPreset(state: RangesEditorState, preset: Preset): RangesEditorState {
  return { ...state, strategy: presetStrategy(preset, state.scenario), selectedChartId: null, edited: true };
}

export function resetEditor(state: RangesEditorState, charts: readonly ChartSource[] = CHART_LIBRARY): RangesEditorState {
  return reconcile({ ...state, filters: NO_FILTERS, selectedChartId: null, edited: false }, charts);
}
