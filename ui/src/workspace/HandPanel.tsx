// The Hand panel: hole cards (or the selected class), its range weight and
// the combo filter of the selected class.

import { useState } from 'react';
import { Panel } from '../components/Panel';
import { useAppState } from '../state/store';
import { useWorkspace } from './context';
import { ComboFilterStrip } from './ComboFilterStrip';
import { cardText } from './cards';
import { exclusionKey, toggleExclusion } from './combos';
import { editSeatRange } from './heroEdits';
import { classWeight, parseWeightField, setClassWeight, weightPercent } from './rangeEdit';
import { HERO_SEAT } from './seats';
import { beginHeroSelection } from './spot';
import { PlayingCard } from './PlayingCard';

export function HandPanel() {
  const { setAppState } = useAppState();
  const { spot, updateSpot, shownHeroRange, resultShown, board } = useWorkspace();
  const [draft, setDraft] = useState<string | null>(null);
  const cls = spot.selectedHeroClass;
  const pct = cls ? weightPercent(classWeight(shownHeroRange, cls)) : 0;

  const commit = () => {
    if (draft === null) return;
    const w = parseWeightField(draft);
    setDraft(null);
    if (w === null || !cls || resultShown) return;
    setAppState((s) => editSeatRange(s, HERO_SEAT, (r) => setClassWeight(r, cls, w)));
  };

  const hole = spot.heroCards.map(cardText).filter((t): t is string => t !== null);
  const excludedKey = cls ? exclusionKey('', cls) : '';

  return (
    <Panel title="Hand" testId="hand-panel">
      <button
        type="button"
        className={`hand-cards${spot.selectionMode === 'hero' ? ' selecting' : ''}`}
        title="Click to choose hero cards from Open Cards"
        data-testid="hero-hand"
        onClick={() => updateSpot(beginHeroSelection)}
      >
        {hole.length === 2 ? (
          hole.map((t) => <PlayingCard key={t} text={t} />)
        ) : cls ? (
          <span className="hand-class" data-testid="hero-hand-class">
            {cls}
          </span>
        ) : (
          <>
            <PlayingCard text={null} placeholder="—" />
            <PlayingCard text={null} placeholder="—" />
          </>
        )}
      </button>
      <label className="field inline">
        <span>Range Weight</span>
        <input
          type="text"
          inputMode="decimal"
          data-testid="range-weight"
          value={draft ?? (cls ? `${pct}%` : '—')}
          disabled={!cls}
          onFocus={() => setDraft(String(pct))}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === 'Escape') (e.target as HTMLInputElement).blur();
          }}
        />
      </label>
      <ComboFilterStrip
        title="Combo filter (solver)"
        cls={cls}
        board={board}
        excluded={spot.heroExclusions[excludedKey] ?? []}
        onToggle={(combo) => updateSpot((s) => ({ ...s, heroExclusions: toggleExclusion(s.heroExclusions, excludedKey, combo) }))}
        testId="hero-combo-strip"
      />
    </Panel>
  );
}
