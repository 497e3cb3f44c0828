import { describe, expect, it } from 'vitest';
import {
  applyPreset,
  initialRangesEditor,
  listedCharts,
  moveSlider,
  nextGridSelection,
  pressCell,
  resetEditor,
  selectChart,
  withFilters,
} from '../src/charts/editor';
import { CHART_LIBRARY } from '../src/charts/library';
import { mixOf, selectedCombos } from '../src/charts/strategy';

const chart = (id: string) => CHART_LIBRARY.find((c) => c.id === id)!;

describe('Ranges editor', () => {
  it('starts on the first chart, "UTG RFI 50bb", with nothing selected on the grid', () => {
    const s = initialRangesEditor();
    expect(s.selectedChartId).toBe('utg-rfi-50');
    expect(chart(s.selectedChartId!).name).toBe('UTG RFI 50bb');
    expect(s.scenario).toBe('open');
    expect(mixOf(s.strategy, 'AA').raiseStandard).toBe(100);
    expect(s.selectedHand).toBeNull();
  });

  it('an empty list clears the selection, the strategy and the scenario; a non-empty one selects its first chart again', () => {
    let s = selectChart(initialRangesEditor(), chart('mp-vs-utg-20'));
    s = pressCell(s, 'AKs', false);
    s = withFilters(s, { ...s.filters, search: 'no such chart' });
    expect(listedCharts(s)).toEqual([]);
    expect(s.selectedChartId).toBeNull();
    expect(s.scenario).toBe('open');
    expect(selectedCombos(s.strategy)).toBe(0);
    expect(s.selectedHand).toBeNull();
    s = withFilters(s, { ...s.filters, search: 'sb rfi' });
    expect(s.selectedChartId).toBe('sb-rfi-50');
  });

  it('selects the first listed chart when the selected one drops out, keeps it when it stays', () => {
    let s = selectChart(initialRangesEditor(), chart('btn-rfi-30'));
    s = withFilters(s, { ...s.filters, position: 'BTN' });
    expect(s.selectedChartId).toBe('btn-rfi-30');
    s = withFilters(s, { ...s.filters, stackDepth: 20 });
    expect(s.selectedChartId).toBe('btn-rfi-20');
    expect(s.scenario).toBe('open');
  });

  it('switching position clears a scenario filter that no longer applies', () => {
    let s = withFilters(initialRangesEditor(), { ...initialRangesEditor().filters, position: 'UTG', scenario: 'RFI' });
    s = withFilters(s, { ...s.filters, position: 'BB' });
    expect(s.filters.scenario).toBeNull();
    expect(s.selectedChartId).toBe('bb-vs-btn-50');
  });

  it('a slider edit changes the selected class, deselects the chart and survives filter changes', () => {
    let s = selectChart(initialRangesEditor(), chart('mp-vs-utg-20'));
    s = pressCell(s, 'AJs', false);
    expect(s.selectedHand).toBe('AJs');
    s = moveSlider(s, 'raiseStandard', 60);
    expect(mixOf(s.strategy, 'AJs')).toEqual({ fold: 0, call: 40, raiseSmall: 0, raiseStandard: 60, raiseAllIn: 0 });
    expect(s.selectedChartId).toBeNull();
    s = withFilters(s, { ...s.filters, position: 'MP' });
    expect(s.selectedChartId).toBeNull();
    expect(mixOf(s.strategy, 'AJs').raiseStandard).toBe(60);
    // the library itself is untouched
    expect(mixOf(selectChart(s, chart('mp-vs-utg-20')).strategy, 'AJs').call).toBe(100);
  });

  it('Fold % to 100 removes the class', () => {
    let s = pressCell(initialRangesEditor(), 'AA', false);
    s = moveSlider(s, 'fold', 100);
    expect(Object.values(s.strategy).some((m) => 'AA' in m)).toBe(false);
  });

  it('a slider without a selected hand does nothing', () => {
    const s = initialRangesEditor();
    expect(moveSlider(s, 'call', 50)).toBe(s);
  });

  it('presets follow the scenario of the loaded chart', () => {
    let s = selectChart(initialRangesEditor(), chart('btn-vs-mp-50'));
    s = applyPreset(s, 'Pocket');
    expect(selectedCombos(s.strategy)).toBe(78);
    expect(mixOf(s.strategy, '22')).toEqual({ fold: 0, call: 100, raiseSmall: 0, raiseStandard: 0, raiseAllIn: 0 });
    expect(mixOf(s.strategy, 'AKs').fold).toBe(100);
    expect(s.selectedChartId).toBeNull();
    s = applyPreset(selectChart(s, chart('sb-rfi-10')), 'Broadway');
    expect(mixOf(s.strategy, 'KTo').raiseStandard).toBe(100);
    s = applyPreset(s, 'Clear');
    expect(selectedCombos(s.strategy)).toBe(0);
  });

  it('Reset clears filters and search and reloads the first chart', () => {
    let s = withFilters(initialRangesEditor(), { position: 'SB', stackDepth: 30, scenario: 'RFI', search: 'sb' });
    s = applyPreset(s, 'All');
    s = resetEditor(s);
    expect(s.filters).toEqual({ position: null, stackDepth: null, scenario: null, search: '' });
    expect(s.selectedChartId).toBe('utg-rfi-50');
    expect(s.edited).toBe(false);
    expect(mixOf(s.strategy, '72o').fold).toBe(100);
  });

  it('grid selection: a click picks one cell, Shift adds or removes; only a single cell selects the hand', () => {
    expect(nextGridSelection(['AA', 'KK'], 'QQ', false)).toEqual(['QQ']);
    expect(nextGridSelection(['AA'], 'KK', true)).toEqual(['AA', 'KK']);
    expect(nextGridSelection(['AA', 'KK'], 'AA', true)).toEqual(['KK']);
    let s = pressCell(initialRangesEditor(), 'AA', false);
    s = pressCell(s, 'KK', true);
    expect(s.gridSelection).toEqual(['AA', 'KK']);
    expect(s.selectedHand).toBe('AA');
    s = pressCell(s, 'AA', true);
    expect(s.selectedHand).toBe('KK');
  });

  it('loading a chart clears the hand and the grid selection', () => {
    let s = pressCell(initialRangesEditor(), 'AA', false);
    s = selectChart(s, chart('bb-vs-sb-30'));
    expect(s.selectedHand).toBeNull();
    expect(s.gridSelection).toEqual([]);
    expect(s.scenario).toBe('vs_open');
  });
});
