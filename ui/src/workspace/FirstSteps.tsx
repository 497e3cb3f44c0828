// What to do first, while a range is still empty: the steps to a first solve,
// each ticked off as it is done.

import { useWorkspace } from './context';
import { rangeComboCount } from './combos';
import { HERO_SEAT } from './seats';

export function FirstSteps() {
  const { heroRange, focusedVillain, focusedVillainRange, enteredBoard: board, resultShown } = useWorkspace();
  const heroDone = rangeComboCount(heroRange) > 0;
  const villainDone = rangeComboCount(focusedVillainRange) > 0;
  if (resultShown || (heroDone && villainDone)) return null;
  const villainSeat = focusedVillain?.id ?? 'a villain seat';
  const steps = [
    { done: heroDone, text: `Click hands on the large Range grid to build the hero's range (${HERO_SEAT}); right-click a hand to set its weight.` },
    {
      done: villainDone,
      text: focusedVillain
        ? `Build the villain's range (${villainSeat}): click hands on its grid under Villain Analysis, or switch the large grid to Villain.`
        : 'Click a seat on the table to make it the villain, then build its range.',
    },
    { done: false, text: `Pick the board (3 cards: flop solve, 4: turn, 5: river${board.length > 0 ? `; now ${board.length}` : ''}) and press SOLVE.` },
  ];
  return (
    <section className="first-steps" data-testid="first-steps" aria-label="First steps">
      <strong>Start here</strong>
      <ol>
        {steps.map((step, i) => (
          <li key={i} className={step.done ? 'done' : undefined} data-testid={`first-step-${i + 1}`}>
            {step.done ? '✓ ' : ''}
            {step.text}
          </li>
        ))}
      </ol>
    </section>
  );
}
