// The hero's range grid (CO) with its combo count, equity, Clear RNG and RNG.

import { useState } from 'react';
import { Panel } from '../components/Panel';
import { TOTAL_COMBOS } from '../poker/handClasses';
import { useAppState } from '../state/store';
import { percentText, shownHeroEquity } from '../equity/display';
import { useWorkspace } from './context';
import { rangeComboCount } from './combos';
import { editSeatRange } from './heroEdits';
import { copyRange, setClassWeight } from './rangeEdit';
import { RangePicker } from './RangePicker';
import { HERO_SEAT } from './seats';
import { WorkspaceGrid } from './WorkspaceGrid';

export function HeroRangePanel({ highlight }: { highlight: ReadonlySet<string> | null }) {
  const { state, setAppState } = useAppState();
  const ws = useWorkspace();
  const { spot, updateSpot, shownHeroRange, resultShown, board, equity, session, plugs } = ws;
  const [picking, setPicking] = useState(false);

  const heroEquity = shownHeroEquity(equity?.state.heroRangeEquity ?? null, resultShown, session.solverHeroEquity);
  const editable = !resultShown;
  const equityView = !resultShown && session.viewMode === 'equity' ? (equity?.heroPerHand ?? null) : null;
  const solvedView = resultShown && plugs.solvedGrid ? (cls: string) => plugs.solvedGrid!.cellView('hero', cls) : null;

  return (
    <Panel
      title={
        <>
          <span data-testid="hero-range-title">{`Range    (${rangeComboCount(shownHeroRange)}/${TOTAL_COMBOS})`}</span>
          <span className="equity-tag" data-testid="hero-range-equity">
            {heroEquity === null ? '—' : `${percentText(heroEquity)} (Equity)`}
          </span>
        </>
      }
      className="hero-range-panel"
      testId="hero-range-panel"
      actions={
        <>
          <button
            type="button"
            title="Clear range (remove all combos)"
            data-testid="hero-clear-range"
            onClick={() => {
              setAppState((s) => editSeatRange(s, HERO_SEAT, (r) => ({ ...r, hands: {} })));
              updateSpot((s) => ({ ...s, heroExclusions: {} }));
            }}
          >
            Clear RNG
          </button>
          <button type="button" data-testid="hero-range-picker" onClick={() => setPicking(true)}>
            RNG
          </button>
        </>
      }
    >
      <WorkspaceGrid
        size="sm"
        view={{ range: shownHeroRange, seat: HERO_SEAT, board, exclusions: spot.heroExclusions, prefix: '' }}
        editable={editable}
        selectedClass={spot.selectedHeroClass}
        onToggle={(cls, w) => setAppState((s) => editSeatRange(s, HERO_SEAT, (r) => setClassWeight(r, cls, w)))}
        onWeight={(cls, w) => setAppState((s) => editSeatRange(s, HERO_SEAT, (r) => setClassWeight(r, cls, w)))}
        onSelect={(cls) => updateSpot((s) => ({ ...s, selectedHeroClass: cls }))}
        equityMap={equityView}
        solvedView={solvedView}
        highlight={highlight}
        testIdPrefix="hero-cell"
      />
      {picking && (
        <RangePicker
          current={shownHeroRange}
          saved={state.savedRanges}
          onChoose={(r) => {
            setAppState((s) => editSeatRange(s, HERO_SEAT, () => copyRange(r)));
            setPicking(false);
          }}
          onClose={() => setPicking(false)}
        />
      )}
    </Panel>
  );
}
