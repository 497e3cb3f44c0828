// Bet sizes per street, the solve method and the solve-quality preset; the rest is shown disabled.

import { useState } from 'react';
import { ComingSoon, Panel } from '../components/Panel';
import { useAppState } from '../state/store';
import { addChip, betSizeEntryError, chipLabel, removeChip, STREETS, type BetSizeType, type Street } from '../settings/betSizes';
import { DISCOUNTED_SCOPE_TEXT, METHOD_OPTIONS, QUALITY_OPTIONS, qualityText } from '../settings/solveQuality';
import { profileOptionLabel, STAT_FIELDS, statsDiffer } from '../settings/profiles';
import type { ScreenProps } from '../shell/routing';

const STREET_TITLES: Record<Street, string> = { FLOP: 'Flop', TURN: 'Turn', RIVER: 'River' };

interface AddRow {
  open: boolean;
  value: string;
  type: BetSizeType;
}

function NumberField({ label, value, min, max, step }: { label: string; value: number; min?: number; max?: number; step?: number }) {
  return (
    <label className="field">
      <span>{label}</span>
      <input type="number" value={value} min={min} max={max} step={step} readOnly />
    </label>
  );
}

/** A one-of-several choice shown as joined buttons, the chosen one marked. */
function Segmented<T extends string>(props: {
  label: string;
  options: readonly { id: T; label: string }[];
  value: string;
  testIdPrefix: string;
  onChoose: (id: T) => void;
}) {
  return (
    <div className="segmented" role="radiogroup" aria-label={props.label}>
      {props.options.map((o) => (
        <button
          key={o.id}
          type="button"
          role="radio"
          aria-checked={props.value === o.id}
          className={props.value === o.id ? 'active' : ''}
          data-testid={`${props.testIdPrefix}-${o.id}`}
          onClick={() => props.onChoose(o.id)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function SettingsScreen(_props: ScreenProps) {
  const { state, setAppState, updateAppState } = useAppState();
  const [rows, setRows] = useState<Record<Street, AddRow>>(() => ({
    FLOP: { open: false, value: '75', type: 'pot' },
    TURN: { open: false, value: '75', type: 'pot' },
    RIVER: { open: false, value: '75', type: 'pot' },
  }));
  const setRow = (street: Street, patch: Partial<AddRow>) => setRows((r) => ({ ...r, [street]: { ...r[street], ...patch } }));

  const activeProfile = state.villainProfiles[state.activeVillainProfileId];
  const modified = activeProfile ? statsDiffer(activeProfile.stats, state.villainDraftStats) : false;
  const t = state.tournament;

  return (
    <div className="page settings-grid" data-testid="settings">
      <Panel title="Tree Configuration" testId="tree-configuration">
        {STREETS.map((street) => {
          const name = STREET_TITLES[street];
          const lower = name.toLowerCase();
          const row = rows[street];
          const value = row.value.trim() === '' ? NaN : Number(row.value);
          // A size of 0 or below (or none) is refused here, not later by the solver.
          const entryError = betSizeEntryError(value);
          return (
            <div key={street} className="street-block" data-testid={`bet-sizes-${lower}`}>
              <div className="filter-label">{name} Bet Sizes</div>
              <div className="chip-row">
                {state.treeBetSizes[street].map((chip, i) => (
                  <button
                    key={`${i}-${chip.value}-${chip.type}`}
                    type="button"
                    className="chip bet-chip"
                    aria-label={`Remove ${lower} bet size ${chipLabel(chip)}`}
                    data-testid={`bet-chip-${lower}-${i}`}
                    onClick={() => setAppState((s) => ({ ...s, treeBetSizes: removeChip(s.treeBetSizes, street, i) }))}
                  >
                    {chipLabel(chip)} <span aria-hidden="true">✕</span>
                  </button>
                ))}
                {!row.open && (
                  <button type="button" className="chip add-chip" data-testid={`add-size-${lower}`} onClick={() => setRow(street, { open: true })}>
                    + Add Size
                  </button>
                )}
              </div>
              {row.open && (
                <div className="add-row">
                  <input
                    type="number"
                    min={0}
                    step={1}
                    value={row.value}
                    aria-label={`${name} bet size value`}
                    aria-invalid={entryError !== null}
                    aria-describedby={entryError !== null ? `add-size-error-${lower}` : undefined}
                    data-testid={`add-size-value-${lower}`}
                    onChange={(e) => setRow(street, { value: e.target.value })}
                  />
                  <select
                    value={row.type}
                    aria-label={`${name} bet size type`}
                    data-testid={`add-size-type-${lower}`}
                    onChange={(e) => setRow(street, { type: e.target.value === 'bet' ? 'bet' : 'pot' })}
                  >
                    <option value="pot">% Pot</option>
                    <option value="bet">x Bet</option>
                  </select>
                  <button
                    type="button"
                    className="primary"
                    data-testid={`add-size-confirm-${lower}`}
                    disabled={entryError !== null}
                    onClick={() => {
                      if (entryError !== null) return;
                      setAppState((s) => ({ ...s, treeBetSizes: addChip(s.treeBetSizes, street, { value, type: row.type }) }));
                      setRow(street, { open: false });
                    }}
                  >
                    Add
                  </button>
                  <button type="button" onClick={() => setRow(street, { open: false })}>
                    Cancel
                  </button>
                  {entryError !== null && (
                    <span className="add-row-error" role="alert" id={`add-size-error-${lower}`} data-testid={`add-size-error-${lower}`}>
                      {entryError}
                    </span>
                  )}
                </div>
              )}
            </div>
          );
        })}
        <fieldset className="soon-block" disabled>
          <div className="soon-head">
            <span>Advanced</span>
            <ComingSoon />
          </div>
          <label className="field">
            <span>Donk Bet</span>
            <select defaultValue="off">
              <option value="off">Off</option>
              <option value="on">On</option>
            </select>
          </label>
          <label className="field">
            <span>All-in Threshold</span>
            <span className="inline">
              <input type="number" min={0} max={100} defaultValue={55} /> %
            </span>
          </label>
        </fieldset>
      </Panel>

      <Panel title="Solver Performance" testId="solver-performance">
        <fieldset className="soon-block" disabled>
          <div className="soon-head">
            <span>Performance Tuning</span>
            <ComingSoon />
          </div>
          <label className="field">
            <span>Threads</span>
            <input type="range" min={1} max={16} defaultValue={4} />
            <span className="slider-value">4</span>
          </label>
          <label className="field">
            <span>Memory</span>
            <select value={state.memoryMode} onChange={() => undefined}>
              {['Auto', '4GB', '8GB', '16GB'].map((m) => (
                <option key={m} value={m}>
                  {m}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span>Target</span>
            <input type="range" min={50} max={100} defaultValue={90} />
            <span className="slider-value">90%</span>
          </label>
        </fieldset>
        <div className="filter-label">Solve Method</div>
        <Segmented label="Solve Method" options={METHOD_OPTIONS} value={state.solveMethod} testIdPrefix="method" onChoose={(id) => updateAppState('solveMethod', id)} />
        {state.solveMethod === 'discounted' && (
          <p className="muted" data-testid="method-text">
            {DISCOUNTED_SCOPE_TEXT}
          </p>
        )}
        <div className="filter-label">Solve Quality</div>
        <Segmented label="Solve Quality" options={QUALITY_OPTIONS} value={state.solveQuality} testIdPrefix="quality" onChoose={(id) => updateAppState('solveQuality', id)} />
        <p className="muted" data-testid="quality-text">
          {qualityText(state.solveQuality, state.solveMethod)}
        </p>
      </Panel>

      <Panel title="Game Settings" comingSoon>
        <NumberField label="Stack Size (bb)" value={state.stackSizeBB} min={1} max={1000} />
        <NumberField label="Rake (%)" value={state.rakePercent} min={0} max={20} step={0.1} />
        <NumberField label="Rake Cap (bb)" value={state.rakeCapBB} min={0} />
        <NumberField label="Ante (% of BB)" value={state.antePct} min={0} max={50} />
        <p className="muted small">Ante is calculated as a percentage of the big blind</p>
        <div className="subhead">TOURNAMENT</div>
        <NumberField label="Total Players" value={t.totalPlayers} min={2} max={100} />
        <NumberField label="Buy-in" value={t.buyIn} min={0} />
        <NumberField label="Starting Stack (bb)" value={t.startingStack} min={1} />
        <div className="subhead">PAYOUTS</div>
        <NumberField label="Places Paid" value={t.payouts.placesPaid} min={1} max={100} />
        <NumberField label="Min Cash (x buy-in)" value={t.payouts.minCash} min={0} />
        <NumberField label="First Prize (x buy-in)" value={t.payouts.firstPrize} min={0} />
        <label className="field">
          <span>Structure</span>
          <select value={t.payouts.structure} onChange={() => undefined}>
            <option value="top_heavy">Top Heavy</option>
            <option value="flat">Flat</option>
          </select>
        </label>
        <div className="subhead">ICM STAGES</div>
        <NumberField label="Bubble (players left)" value={t.icmStages.bubble} min={1} />
        <NumberField label="ITM (players left)" value={t.icmStages.itm} min={1} />
        <NumberField label="Final Table (players left)" value={t.icmStages.finalTable} min={1} />
      </Panel>

      <Panel title="Villain Profiles" comingSoon>
        <label className="field">
          <span>Profile</span>
          <select value={state.activeVillainProfileId} onChange={() => undefined}>
            {Object.values(state.villainProfiles).map((p) => (
              <option key={p.id} value={p.id}>
                {profileOptionLabel(p)}
              </option>
            ))}
          </select>
        </label>
        <div className="button-row">
          <button type="button">{modified ? 'Save Profile (modified)' : 'Save Profile'}</button>
          {activeProfile && !activeProfile.isDefault && <button type="button">Delete</button>}
        </div>
        <div className="profile-form">
          <label className="field">
            <span>Profile Name</span>
            <input type="text" readOnly />
          </label>
          <label className="field">
            <span>Description (optional)</span>
            <input type="text" readOnly />
          </label>
          <div className="button-row">
            <button type="button">Cancel</button>
            <button type="button">Save</button>
          </div>
        </div>
        {STAT_FIELDS.map((g) => (
          <div key={g.group}>
            <div className="subhead">{g.group}</div>
            {g.fields.map((f) => (
              <NumberField key={f.key} label={f.label} value={state.villainDraftStats[f.key]} />
            ))}
          </div>
        ))}
      </Panel>
    </div>
  );
}
