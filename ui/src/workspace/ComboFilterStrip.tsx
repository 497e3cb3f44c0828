// One chip per combo of a class: toggles the combo's exclusion from the solver
// and equity inputs; combos with a card on the board are inert and shown last.

import { classCombos, isBlocked } from './combos';
import { comboCardsWithSymbols } from './cards';

interface ComboFilterStripProps {
  title: string;
  cls: string | null;
  board: readonly string[];
  excluded: readonly string[];
  onToggle: (combo: string) => void;
  testId: string;
}

/** The class's combos, board-blocked ones last, each with its state. */
export function stripChips(cls: string, board: readonly string[], excluded: readonly string[]) {
  const chips = classCombos(cls).map((combo) => ({
    combo,
    blocked: isBlocked(combo, board),
    excluded: excluded.includes(combo),
  }));
  return [...chips.filter((c) => !c.blocked), ...chips.filter((c) => c.blocked)];
}

export function ComboFilterStrip({ title, cls, board, excluded, onToggle, testId }: ComboFilterStripProps) {
  const chips = cls ? stripChips(cls, board, excluded) : [];
  const dead = chips.filter((c) => c.blocked).length;
  return (
    <div className="combo-strip" data-testid={testId}>
      <div className="combo-strip-head">
        <span className="subhead">{title}</span>
        {dead > 0 && (
          <span className="dead-badge" title="Combos impossible due to board cards" data-testid={`${testId}-dead`}>
            {dead} dead
          </span>
        )}
      </div>
      <div className="combo-chips">
        {chips.map((c) => {
          const [a, b] = comboCardsWithSymbols(c.combo);
          const face = (
            <>
              <span className={`suit-${c.combo[1]}`}>{a}</span>
              <span className={`suit-${c.combo[3]}`}>{b}</span>
            </>
          );
          if (c.blocked) {
            return (
              <span key={c.combo} className="combo-chip blocked" title="Impossible — card is on the board" data-testid={`${testId}-chip-${c.combo}`}>
                {face}
              </span>
            );
          }
          return (
            <button
              key={c.combo}
              type="button"
              className={`combo-chip${c.excluded ? ' excluded' : ''}`}
              title={c.excluded ? 'Include in solver range' : 'Exclude from solver range'}
              aria-pressed={!c.excluded}
              data-testid={`${testId}-chip-${c.combo}`}
              onClick={() => onToggle(c.combo)}
            >
              {face}
            </button>
          );
        })}
      </div>
    </div>
  );
}
