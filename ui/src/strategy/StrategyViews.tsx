// The strategy views of a shown result: the grid view switch, the legend and
// the Action panel under the large grid, and per hand the action list and the
// combos panel.

import { Panel } from '../components/Panel';
import { displayClass } from '../poker/handClasses';
import { useSolveSession, type SolveSession } from '../solve/session';
import { displayLabel } from './actionKeys';
import { EQUITY_LEGEND_GRADIENT, EV_LEGEND_GRADIENT } from './colors';
import { evOrDash, figureKeys, type ViewMode } from './cellView';
import { comboEntries, handLines, lastNodeWithRows } from './handDetails';
import type { Actor } from './tree';

const MODES: { id: ViewMode; label: string }[] = [
  { id: 'strategy', label: 'Strategy' },
  { id: 'ev', label: 'EV' },
  { id: 'equity', label: 'Equity' },
];

function useLabel(s: SolveSession) {
  // Bet sizes are named with the fractions of the street being shown.
  const fractions = s.labelFractions;
  return (key: string) => displayLabel(key, fractions);
}

/** The grid view switch of a shown result: strategy, EV, equity, and reach on top. */
export function StrategyToolbar() {
  const s = useSolveSession();
  if (!s.resultShown) return null;
  return (
    <div className="segmented" role="group" aria-label="Grid view">
      {MODES.map((m) => (
        <button key={m.id} type="button" className={s.viewMode === m.id ? 'active' : undefined} data-testid={`view-${m.id}`} onClick={() => s.setViewMode(m.id)}>
          {m.label}
        </button>
      ))}
      <button type="button" className={s.showReach ? 'active' : undefined} aria-pressed={s.showReach} data-testid="view-reach" onClick={() => s.setShowReach(!s.showReach)}>
        Reach
      </button>
    </div>
  );
}

/** Under the large grid: the legend of the view and the Action panel of the player shown. */
export function StrategyFooter({ side }: { side: Actor }) {
  const s = useSolveSession();
  const label = useLabel(s);
  if (!s.resultShown) return null;
  const node = s.currentNode;
  const sideView = side === 'hero' ? s.hero : s.villain;
  const cls = side === 'hero' ? s.selectedHeroClass : s.selectedVillainClass;
  const d = cls ? sideView.data[displayClass(cls)] : undefined;
  return (
    <div className="strategy-footer">
      <Legend s={s} side={side} label={label} />
      {node && !node.terminal && sideView.node && (
        <section className="action-panel" data-testid="action-panel">
          <h4>Action</h4>
          <div className="action-panel-head">
            {side === 'hero' ? 'Hero' : 'Villain'} hand (per-action %): <strong data-testid="action-panel-class">{cls ?? '—'}</strong>
          </div>
          {s.streetLoading !== null ? (
            <p className="muted" data-testid="action-panel-loading">Loading the {s.streetLoading} strategy…</p>
          ) : s.streetNotKept !== null ? (
            <p className="muted" data-testid="action-panel-not-kept">{s.streetNotKept}</p>
          ) : sideView.keys.map((key) => {
            const a = d?.actions[key];
            return (
              <div key={key} className="action-line" data-testid={`action-line-${key}`}>
                <span className="swatch" style={{ background: sideView.colors[key] }} />
                <span>{label(key)}</span>
                <span>{a ? `${Math.round(a.freq * 100)}%` : '—'}</span>
                <span>{evOrDash(a?.ev)}</span>
              </div>
            );
          })}
        </section>
      )}
    </div>
  );
}

/** Per hand, for both players: the action list and the combos of the selected class. */
export function StrategyViews() {
  const s = useSolveSession();
  const label = useLabel(s);
  return (
    <Panel title="Strategy" testId="strategy-views" className="strategy-views">
      {!s.resultShown ? (
        <p className="muted">Solve the spot to see strategies.</p>
      ) : s.streetLoading !== null ? (
        <p className="muted" data-testid="strategy-views-loading">Loading the {s.streetLoading} strategy…</p>
      ) : s.streetNotKept !== null ? (
        <p className="muted" data-testid="strategy-views-not-kept">{s.streetNotKept}</p>
      ) : (
        <div className="hand-details">
          <HandDetails side="hero" label={label} />
          <HandDetails side="villain" label={label} />
        </div>
      )}
    </Panel>
  );
}

function Legend({ s, side, label }: { s: SolveSession; side: Actor; label: (k: string) => string }) {
  // Cells without figures need no key to them.
  if (s.streetNotKept !== null) return null;
  if (s.viewMode === 'ev') {
    return (
      <div className="legend" data-testid="legend-ev">
        <span>EV:</span>
        <span>−</span>
        <span className="legend-ramp" style={{ background: EV_LEGEND_GRADIENT }} />
        <span>+</span>
      </div>
    );
  }
  if (s.viewMode === 'equity') {
    return (
      <div className="legend" data-testid="legend-equity">
        <span>Equity:</span>
        <span>0%</span>
        <span className="legend-ramp" style={{ background: EQUITY_LEGEND_GRADIENT }} />
        <span>100%</span>
      </div>
    );
  }
  const view = side === 'hero' ? s.hero : s.villain;
  if (!view.node) return null;
  return (
    <div className="legend" data-testid="legend-strategy">
      <span>Strategy legend:</span>
      {view.keys.map((k) => (
        <span key={k} className="legend-item">
          <span className="swatch" style={{ background: view.colors[k] }} />
          {label(k)}
        </span>
      ))}
      <span className="muted" data-testid="legend-cell-figure">
        {s.showReach ? 'Cell: reach % (bar height)' : `Cell %: ${figureKeys(view.keys, label).name}`}
      </span>
    </div>
  );
}

/** The per-hand list and the combos panel for one player's selected class. */
export function HandDetails({ side, label }: { side: Actor; label?: (k: string) => string }) {
  const s = useSolveSession();
  const fallback = useLabel(s);
  const name = label ?? fallback;
  if (!s.resultShown) return null;
  const view = side === 'hero' ? s.hero : s.villain;
  const selected = side === 'hero' ? s.selectedHeroClass : s.selectedVillainClass;
  const cls = selected ? displayClass(selected) : null;
  const who = side === 'hero' ? 'Hero' : 'Villain';
  const pathIds = s.path.map((e) => e.nodeId);
  const rowsNode = lastNodeWithRows(s.tree, pathIds, side);
  const nodeEv = side === 'hero' ? s.nodeEv?.hero : s.nodeEv?.villain;
  const classData = cls ? view.data[cls] : undefined;
  return (
    <div className="hand-detail" data-testid={`hand-detail-${side}`}>
      {s.viewMode !== 'equity' && (
        <div className="hand-list" data-testid={`hand-list-${side}`}>
          <h4>{who}</h4>
          {!cls ? (
            <p className="muted">Select a hand on the matrix to see per-action frequencies.</p>
          ) : (
            <>
              <div className="hand-list-class">{cls}</div>
              {handLines(classData, view.keys, name).map((line) => (
                <div key={line.key} className="hand-line">
                  <span>
                    {line.label}: {line.freq}
                  </span>
                  {line.ev && <span>{line.ev}</span>}
                  {line.eq && <span>{line.eq}</span>}
                </div>
              ))}
            </>
          )}
        </div>
      )}
      {cls && rowsNode && (
        <div className="combos-panel" data-testid={`combos-${side}`}>
          <h4>{cls} — Combos</h4>
          {comboEntries({
            tree: s.tree,
            node: rowsNode,
            side,
            cls,
            board: s.board,
            label: name,
            classEv: nodeEv ? nodeEv[cls] ?? nodeEv[cls.toUpperCase()] : null,
            classEquity: lookup(side === 'hero' ? s.perHandEquity.hero : s.perHandEquity.villain, cls),
            reach: view.reach,
            rangeWeight: lookup(side === 'hero' ? s.heroClasses : s.villainClasses, cls) ?? 0,
          }).map((entry) => (
            <div key={entry.combo} className="combo-entry" data-testid={`combo-${entry.combo}`}>
              <strong>{entry.combo}</strong>
              <span>{entry.weight}</span>
              <span>{entry.ev}</span>
              {entry.eq && <span>{entry.eq}</span>}
              {entry.notInRange ? (
                <span className="muted">(not in range)</span>
              ) : (
                entry.chips.map((chip) => (
                  <span key={chip.label} className="combo-action-chip">
                    {chip.label}: {chip.text}
                  </span>
                ))
              )}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

function lookup(map: Record<string, number | null> | null, cls: string): number | null {
  if (!map) return null;
  const v = map[cls] ?? map[cls.toUpperCase()];
  return typeof v === 'number' ? v : null;
}
