// The workspace's large grid: the hero's range (CO) with its combo count,
// equity, Clear RNG and RNG, or, one click away, the focused villain's. While a
// result is shown it shows the strategy of the player to act at the current
// node, and the solve panels add their view switch and legend.

import { useEffect, useState, type ReactNode } from 'react';
import { Panel } from '../components/Panel';
import { TOTAL_COMBOS } from '../poker/handClasses';
import { useAppState } from '../state/store';
import { percentText, shownHeroEquity, shownVillainEquity } from '../equity/display';
import { useWorkspace } from './context';
import { expandClasses, rangeComboCount, removeBlocked, weightedClasses } from './combos';
import { editSeatRange } from './heroEdits';
import { copyRange } from './rangeEdit';
import { RangePicker } from './RangePicker';
import { HERO_SEAT } from './seats';
import { useSideGrid, type Side } from './sideGrid';
import { WorkspaceGrid } from './WorkspaceGrid';

/** Event asking the large grid to show the focused villain. */
export const SHOW_VILLAIN_LARGE = 'tevlo:show-villain-large';

interface HeroRangePanelProps {
  highlight: ReadonlySet<string> | null;
  /** Controls shown beside the player switch (the solved views). */
  toolbar?: ReactNode;
  /** Shown under the grid for the player whose grid is shown. */
  footer?: (side: Side) => ReactNode;
}

export function HeroRangePanel({ highlight, toolbar, footer }: HeroRangePanelProps) {
  const { state, setAppState } = useAppState();
  const ws = useWorkspace();
  const { spot, updateSpot, shownHeroRange, shownVillainRange, resultShown, equity, session, villains, focusedVillain, board, heroRange } = ws;
  // The grid shows the solved range while a result is shown; once the spot
  // differs from the result's, SOLVE sends the range entered, and both say so.
  const solvedApart = resultShown && session.resultStale && session.frozenHeroRange !== null;
  const [picking, setPicking] = useState(false);
  const [side, setSide] = useState<Side>('hero');

  // A result shows the player to act first; the other player is one click away.
  useEffect(() => {
    if (resultShown && session.nodeActor) setSide(session.nodeActor);
  }, [resultShown, session.nodeId, session.nodeActor]);

  // The villain panel's "Large" button asks for the villain's grid here.
  useEffect(() => {
    const show = () => setSide('villain');
    window.addEventListener(SHOW_VILLAIN_LARGE, show);
    return () => window.removeEventListener(SHOW_VILLAIN_LARGE, show);
  }, []);

  const shown: Side = side === 'villain' && focusedVillain ? 'villain' : 'hero';
  const grid = useSideGrid(shown, { size: 'lg', testIdPrefix: shown === 'hero' ? 'hero-cell' : 'main-villain-cell', highlight });
  const villainIndex = focusedVillain ? villains.findIndex((v) => v.id === focusedVillain.id) : -1;
  // Combos in the range, but every one holds a board card: say so rather than call the range empty.
  const heroAll = expandClasses(weightedClasses(shownHeroRange), spot.heroExclusions, '');
  const heroBlocked = heroAll.length > 0 && removeBlocked(heroAll, board).length === 0;
  const heroEquity = shownHeroEquity(equity?.state.heroRangeEquity ?? null, resultShown, session.solverHeroEquity);
  const villainEquity = villainIndex >= 0 ? shownVillainEquity(equity?.state.villainEquities[villainIndex] ?? null, resultShown, session.solverHeroEquity) : null;

  const title =
    shown === 'hero' ? (
      <>
        <span data-testid="hero-range-title">{`${solvedApart ? 'Solved range' : 'Range'}    (${rangeComboCount(shownHeroRange)}/${TOTAL_COMBOS})`}</span>
        <span className="equity-tag" data-testid="hero-range-equity">
          {heroEquity === null ? '—' : `${percentText(heroEquity)} (Equity)`}
        </span>
      </>
    ) : (
      <>
        <span data-testid="main-villain-title">{`Villain ${villainIndex + 1} (${focusedVillain!.id})    (${rangeComboCount(shownVillainRange)}/${TOTAL_COMBOS})`}</span>
        <span className="equity-tag" data-testid="main-villain-equity">
          {villainEquity === null ? '—' : `${percentText(villainEquity)} (Equity)`}
        </span>
      </>
    );

  return (
    <Panel
      title={title}
      className="hero-range-panel main-grid-panel"
      testId="hero-range-panel"
      actions={
        shown === 'hero' ? (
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
        ) : undefined
      }
    >
      <div className="main-grid-toolbar">
        <div className="segmented" role="group" aria-label="Player shown">
          <button type="button" className={shown === 'hero' ? 'active' : undefined} data-testid="grid-side-hero" onClick={() => setSide('hero')}>
            Hero ({HERO_SEAT})
          </button>
          <button
            type="button"
            className={shown === 'villain' ? 'active' : undefined}
            data-testid="grid-side-villain"
            disabled={!focusedVillain}
            onClick={() => setSide('villain')}
          >
            {focusedVillain ? `Villain (${focusedVillain.id})` : 'Villain'}
          </button>
        </div>
        {toolbar}
      </div>
      {shown === 'hero' && solvedApart && (
        <p className="range-blocked" role="status" data-testid="hero-range-solved-note">
          {`The grid shows the solved range; SOLVE sends the range entered (${rangeComboCount(heroRange)} combos).`}
        </p>
      )}
      {shown === 'hero' && heroBlocked && (
        <p className="range-blocked" role="status" data-testid="hero-range-blocked">
          Every combo of the hero range is blocked by the board
        </p>
      )}
      {grid && <WorkspaceGrid {...grid} />}
      {footer?.(shown)}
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
