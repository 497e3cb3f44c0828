// Browse, filter and edit the preflop charts. Edits stay on this screen.

import { useEffect, useMemo, useState } from 'react';
import { Panel } from '../components/Panel';
import { RangeGrid, type GridCellView } from '../components/RangeGrid';
import { CHART_LIBRARY } from '../charts/library';
import { CHART_DEPTHS, CHART_POSITIONS } from '../charts/types';
import { scenarioLabel, scenarioOptions, toggled, type ChartFilters } from '../charts/filters';
import {
  applyPreset,
  initialRangesEditor,
  listedCharts,
  moveSlider,
  pressCell,
  resetEditor,
  selectChart,
  withFilters,
} from '../charts/editor';
import {
  ACTION_COLORS,
  LEGEND_LABELS,
  MIX_ACTIONS,
  PRESETS,
  SLIDER_LABELS,
  mixOf,
  selectedCombos,
} from '../charts/strategy';
import { chartCell } from '../charts/cellView';
import { TOTAL_COMBOS } from '../poker/handClasses';
import { publishTestState, withdrawTestState } from '../shell/testHook';
import type { ScreenProps } from '../shell/routing';

export function RangesScreen(_props: ScreenProps) {
  const [editor, setEditor] = useState(() => initialRangesEditor());
  const { filters, strategy, selectedHand } = editor;

  const listed = useMemo(() => listedCharts(editor), [editor]);
  const scenarios = useMemo(() => scenarioOptions(CHART_LIBRARY, filters.position), [filters.position]);
  const combos = useMemo(() => selectedCombos(strategy), [strategy]);

  useEffect(() => {
    publishTestState('ranges', {
      selectedChartId: editor.selectedChartId,
      selectedHand: editor.selectedHand,
      scenario: editor.scenario,
      strategy: editor.strategy,
      selectedCombos: combos,
    });
  }, [editor, combos]);
  useEffect(() => () => withdrawTestState('ranges'), []);

  const setFilters = (patch: Partial<ChartFilters>) => setEditor((s) => withFilters(s, { ...s.filters, ...patch }));

  const cellView = (cls: string): GridCellView => {
    const cell = chartCell(strategy, cls);
    return {
      title: cell.title,
      background: 'transparent',
      segments: cell.segments.map((s) => ({ color: s.color, share: s.share })),
      text: (
        <>
          <span className="cell-class">{cls}</span>
          <span className="cell-share">{cell.played}%</span>
        </>
      ),
      data: { played: String(cell.played) },
    };
  };

  const handMix = selectedHand ? mixOf(strategy, selectedHand) : null;

  return (
    <div className="page ranges-page" data-testid="ranges">
      <div className="page-head">
        <div>
          <h1>Ranges</h1>
          <p className="muted">Manage and review</p>
        </div>
        <div className="button-row">
          <button type="button" data-testid="ranges-reset" onClick={() => setEditor((s) => resetEditor(s))}>
            Reset
          </button>
          <button type="button" className="primary">
            Create New Range
          </button>
        </div>
      </div>

      <div className="ranges-grid-layout">
        <Panel title="Range DB" className="range-db">
          <div className="filter-group">
            <div className="filter-label">Position</div>
            <div className="chip-row">
              {CHART_POSITIONS.map((p) => (
                <button
                  key={p}
                  type="button"
                  className={`chip${filters.position === p ? ' active' : ''}`}
                  data-testid={`filter-position-${p}`}
                  onClick={() => setFilters({ position: toggled(filters.position, p) })}
                >
                  {p}
                </button>
              ))}
            </div>
          </div>
          <div className="filter-group">
            <div className="filter-label">Stack depth</div>
            <div className="chip-row">
              {CHART_DEPTHS.map((d) => (
                <button
                  key={d}
                  type="button"
                  className={`chip${filters.stackDepth === d ? ' active' : ''}`}
                  data-testid={`filter-depth-${d}`}
                  onClick={() => setFilters({ stackDepth: toggled(filters.stackDepth, d) })}
                >
                  {d}bb
                </button>
              ))}
            </div>
          </div>
          <div className="filter-group">
            <div className="filter-label">Scenario</div>
            <div className="chip-row" data-testid="filter-scenarios">
              {scenarios.map((label) => (
                <button
                  key={label}
                  type="button"
                  className={`chip${filters.scenario === label ? ' active' : ''}`}
                  data-testid={`filter-scenario-${label.replace(/\s+/g, '-')}`}
                  onClick={() => setFilters({ scenario: toggled(filters.scenario, label) })}
                >
                  {label}
                </button>
              ))}
            </div>
          </div>
          <input
            type="search"
            className="search"
            placeholder="Search ranges..."
            value={filters.search}
            data-testid="range-search"
            onChange={(e) => setFilters({ search: e.target.value })}
          />
          <ul className="chart-list" data-testid="chart-list">
            {listed.map((c) => (
              <li key={c.id}>
                <button
                  type="button"
                  className={`chart-item${editor.selectedChartId === c.id ? ' active' : ''}`}
                  data-testid={`chart-item-${c.id}`}
                  aria-pressed={editor.selectedChartId === c.id}
                  onClick={() => setEditor((s) => selectChart(s, c))}
                >
                  <span className="chart-name">{c.name}</span>
                  <span className="chart-meta">
                    {c.position} · {scenarioLabel(c)}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </Panel>

        <Panel title="Chart" className="chart-panel">
          <RangeGrid
            size="lg"
            cellView={cellView}
            selected={editor.gridSelection}
            onCellPointerDown={(cls, shift) => setEditor((s) => pressCell(s, cls, shift))}
            testIdPrefix="chart-cell"
          />
          <div className="legend">
            {MIX_ACTIONS.map((a) => (
              <span key={a} className="legend-item">
                <span className="swatch" style={{ background: ACTION_COLORS[a] }} />
                {LEGEND_LABELS[a]}
              </span>
            ))}
          </div>
          <div className="presets">
            <span className="filter-label">Quick presets</span>
            {PRESETS.map((p) => (
              <button key={p} type="button" className="chip" data-testid={`preset-${p}`} onClick={() => setEditor((s) => applyPreset(s, p))}>
                {p}
              </button>
            ))}
          </div>
        </Panel>

        <div className="column">
          <Panel title="Selected Hand" testId="selected-hand">
            {selectedHand && handMix ? (
              <>
                <div className="selected-hand-name" data-testid="selected-hand-name">
                  {selectedHand}
                </div>
                {MIX_ACTIONS.map((a) => (
                  <label key={a} className="slider-row">
                    <span className="slider-label">
                      <span className="swatch" style={{ background: ACTION_COLORS[a] }} />
                      {SLIDER_LABELS[a]}
                    </span>
                    <input
                      type="range"
                      min={0}
                      max={100}
                      step={1}
                      value={handMix[a]}
                      data-testid={`mix-slider-${a}`}
                      onChange={(e) => setEditor((s) => moveSlider(s, a, Number(e.target.value)))}
                    />
                    <span className="slider-value" data-testid={`mix-value-${a}`}>
                      {handMix[a]}
                    </span>
                  </label>
                ))}
              </>
            ) : (
              <p className="muted">Click a hand on the grid.</p>
            )}
          </Panel>
          <Panel title="Selected Combos">
            <div className="big-figure" data-testid="selected-combos">
              {Math.round(combos)} / {TOTAL_COMBOS}
            </div>
          </Panel>
        </div>
      </div>
    </div>
  );
}
