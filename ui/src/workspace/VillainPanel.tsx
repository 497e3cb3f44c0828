// "Villain Analysis": the focused villain's range grid, header and combo
// filter, the strip of the other villains, and the range composition.

import { useMemo, useState } from 'react';
import { Panel } from '../components/Panel';
import { TOTAL_COMBOS } from '../poker/handClasses';
import { useAppState } from '../state/store';
import type { BucketKey } from '../classifier/buckets';
import { composition } from '../classifier/composition';
import { CompositionView, type FigureMode } from '../classifier/CompositionView';
import { percentText, shownVillainEquity } from '../equity/display';
import { SHOW_VILLAIN_LARGE } from './HeroRangePanel';
import { AmountField } from './AmountField';
import { ComboFilterStrip } from './ComboFilterStrip';
import { exclusionKey, rangeComboCount, toggleExclusion, villainPrefix } from './combos';
import { useWorkspace } from './context';
import { editSeat } from './heroEdits';
import { copyRange, shortRangeName, villainRangeOf } from './rangeEdit';
import { RangePicker } from './RangePicker';
import { nextProfile, profileTag } from './seats';
import { useSideGrid } from './sideGrid';
import { WorkspaceGrid } from './WorkspaceGrid';

interface VillainPanelProps {
  filter: BucketKey | null;
  onFilter: (bucket: BucketKey | null) => void;
  highlight: ReadonlySet<string> | null;
}

export function VillainPanel({ filter, onFilter, highlight }: VillainPanelProps) {
  const { state, setAppState } = useAppState();
  const ws = useWorkspace();
  const { spot, updateSpot, villains, focusedVillain, shownVillainRange, shownHeroRange, board, equity, resultShown, session } = ws;
  const [mode, setMode] = useState<FigureMode>('pct');
  const [picking, setPicking] = useState(false);
  const grid = useSideGrid('villain', { size: 'xs', testIdPrefix: 'villain-cell', highlight });

  const villainHands = shownVillainRange?.hands;
  const heroHands = shownHeroRange.hands;
  const villainComp = useMemo(() => composition(board, villainHands ?? {}), [board, villainHands]);
  const heroComp = useMemo(() => composition(board, heroHands ?? {}), [board, heroHands]);

  if (!focusedVillain) {
    return (
      <Panel title="Villain Analysis" testId="villain-panel">
        <p className="muted">No villains</p>
      </Panel>
    );
  }

  const index = villains.findIndex((v) => v.id === focusedVillain.id);
  const seat = focusedVillain.id;
  const prefix = villainPrefix(seat);
  // The solved villain is the focused one: at a node his equity is against the hero's range there.
  const villainEquity = (i: number) =>
    percentText(i === index ? shownVillainEquity(equity?.state.villainEquities[i] ?? null, resultShown, session.solverHeroEquity) : equity?.state.villainEquities[i] ?? null);
  const focus = (i: number) => updateSpot((s) => ({ ...s, focusedVillainIndex: i }));
  const cls = spot.selectedVillainClass;
  const exKey = cls ? exclusionKey(prefix, cls) : '';

  return (
    <Panel
      title="Villain Analysis"
      testId="villain-panel"
      className="villain-panel"
      actions={
        <>
          <button
            type="button"
            title="Show this villain's range on the large grid"
            aria-label="Show this villain's range on the large grid"
            data-testid="villain-show-large"
            onClick={() => window.dispatchEvent(new Event(SHOW_VILLAIN_LARGE))}
          >
            ⤢
          </button>
          <button type="button" title="Toggle % / count" data-testid="composition-mode" onClick={() => setMode((m) => (m === 'pct' ? 'count' : 'pct'))}>
            {mode === 'pct' ? '%' : 'N'}
          </button>
          <span className="equity-tag" data-testid="villain-equity">
            {villainEquity(index)} (Equity)
          </span>
        </>
      }
    >
      <div className="villain-head">
        <strong data-testid="villain-title">{`Villain ${index + 1} (${seat})`}</strong>
        {focusedVillain.range && <span data-testid="villain-combos">{`(${rangeComboCount(shownVillainRange)}/${TOTAL_COMBOS})`}</span>}
        {shownVillainRange && (
          <span className="muted" title={shownVillainRange.name} data-testid="villain-range-name">
            {shortRangeName(shownVillainRange.name)}
          </span>
        )}
        <button
          type="button"
          className="profile-pill"
          data-testid="villain-profile"
          onClick={() => setAppState((s) => editSeat(s, seat, (p) => ({ ...p, profile: nextProfile(s.villainProfiles, p.profile) })))}
        >
          {profileTag(state.villainProfiles, focusedVillain.profile)}
        </button>
        <button type="button" data-testid="villain-range-picker" onClick={() => setPicking(true)}>
          RNG
        </button>
        <AmountField
          value={focusedVillain.stackBB}
          className="seat-stack"
          testId="villain-stack"
          label={`${seat} stack`}
          onStore={(v) => setAppState((s) => editSeat(s, seat, (p) => ({ ...p, stackBB: v })))}
        />
      </div>

      {grid && <WorkspaceGrid {...grid} />}

      <ComboFilterStrip
        title="Combo filter"
        cls={cls}
        board={board}
        excluded={spot.villainExclusions[exKey] ?? []}
        onToggle={(combo) => updateSpot((s) => ({ ...s, villainExclusions: toggleExclusion(s.villainExclusions, exKey, combo) }))}
        testId="villain-combo-strip"
      />

      {villains.length > 1 && (
        <>
          <div className="next-villain">
            <span className="muted">next villain →</span>
            <button type="button" data-testid="next-villain" onClick={() => focus((index + 1) % villains.length)}>
              ▶
            </button>
          </div>
          <div className="villain-strip" data-testid="villain-strip">
            {villains.map((v, i) =>
              v.id === seat ? null : (
                <div
                  key={v.id}
                  role="button"
                  tabIndex={0}
                  className="villain-strip-item"
                  data-testid={`villain-strip-${v.id}`}
                  onClick={() => focus(i)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' || e.key === ' ') focus(i);
                  }}
                >
                  <span>{v.id}</span>
                  <span>{villainEquity(i)}</span>
                  <span className="profile-pill">{profileTag(state.villainProfiles, v.profile)}</span>
                  <WorkspaceGrid
                    size="preview"
                    view={{ range: villainRangeOf(v), seat: v.id, board, exclusions: spot.villainExclusions, prefix: villainPrefix(v.id) }}
                    editable={false}
                    selectedClass={null}
                    testIdPrefix={`preview-${v.id}`}
                  />
                </div>
              ),
            )}
          </div>
        </>
      )}

      <CompositionView villain={villainComp} hero={heroComp} mode={mode} active={filter} onBucket={onFilter} />

      {picking && (
        <RangePicker
          current={shownVillainRange}
          saved={state.savedRanges}
          onChoose={(r) => {
            setAppState((s) => editSeat(s, seat, (p) => ({ ...p, range: copyRange(r) })));
            setPicking(false);
          }}
          onClose={() => setPicking(false)}
        />
      )}
    </Panel>
  );
}
