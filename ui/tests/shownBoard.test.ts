import { describe, expect, it } from 'vitest';
import { cardsInUse, shownBoard } from '../src/workspace/shownBoard';
import { cardKeyFromText, cardText } from '../src/workspace/cards';
import { initialSpot, NO_DEALT, type DealtCards, type SelectionMode, type SpotState } from '../src/workspace/spot';
import { initialNav, offeredCards, type NavWorld, type PendingCard } from '../src/streets/navigation';
import type { SolveTurnOutput } from '../src/bridge/records';

/** A spot entered with these card texts on the board (flop, then turn and river) and hole cards. */
function entered(board: string[], hole: string[] = [], selectionMode: SelectionMode | null = null): SpotState {
  const key = (t: string) => cardKeyFromText(t)!;
  return {
    ...initialSpot(),
    flop: board.slice(0, 3).map(key),
    turn: board[3] ? key(board[3]) : null,
    river: board[4] ? key(board[4]) : null,
    heroCards: hole.map(key),
    selectionMode,
  };
}

const dealt = (turn: string | null, river: string | null = null): DealtCards => ({ turn, river });
const OLD_FLOP = ['Ts', '4d', '3c'];
const NEW_FLOP = ['Kd', '7h', '2c'];

describe('the board shown', () => {
  it.each([
    ['no result: the spot entered', entered([...OLD_FLOP, '8h', 'Kd']), null, NO_DEALT, ['Ts', '4d', '3c', '8h', 'Kd'], false],
    ['no result, a flop being chosen', entered(['Kd']), null, NO_DEALT, ['Kd'], false],
    ["a flop result on a flop entered since: the result's flop, no turn or river", entered([...NEW_FLOP, '9s', 'Qs']), OLD_FLOP, NO_DEALT, OLD_FLOP, true],
    ["a flop result walked to a turn that lies on the flop entered since", entered(NEW_FLOP), OLD_FLOP, dealt('Kd'), ['Ts', '4d', '3c', 'Kd'], true],
    ['a flop result walked to its river', entered(NEW_FLOP), OLD_FLOP, dealt('Kd', '7h'), ['Ts', '4d', '3c', 'Kd', '7h'], true],
    ["a turn result: its own turn, the river dealt", entered([...NEW_FLOP, '9s']), [...OLD_FLOP, '8h'], dealt(null, '2c'), ['Ts', '4d', '3c', '8h', '2c'], true],
    ['a river result on a flop entered since', entered(NEW_FLOP), [...OLD_FLOP, '8h', 'Kd'], NO_DEALT, ['Ts', '4d', '3c', '8h', 'Kd'], true],
    ["a result whose board is not known: the spot entered", entered(NEW_FLOP), null, dealt('Ah'), ['Kd', '7h', '2c', 'Ah'], false],
  ] as const)('%s', (_what, spot, resultBoard, walk, cards, ofResult) => {
    const shown = shownBoard(spot, resultBoard ? [...resultBoard] : null, walk);
    expect(shown.cards).toEqual(cards);
    expect(shown.ofResult).toBe(ofResult);
    // The table's places hold the same cards, flop first.
    expect([...shown.flop, shown.turn, shown.river].filter((c) => c !== null)).toEqual(cards);
    expect(new Set(shown.cards).size).toBe(shown.cards.length);
  });

  it("keeps a turn result's own turn place when only a river is dealt, and leaves an unknown river empty", () => {
    const shown = shownBoard(entered(NEW_FLOP), [...OLD_FLOP, '8h'], NO_DEALT);
    expect([shown.flop, shown.turn, shown.river]).toEqual([OLD_FLOP, '8h', null]);
  });
});

describe('the cards the card panel marks in use', () => {
  it.each([
    ['a previous flop result walked: its board and the hole cards, not the flop entered', entered(NEW_FLOP, ['Ah', 'Qs']), OLD_FLOP, dealt('9s'), false, ['Ts', '4d', '3c', '9s', 'Ah', 'Qs']],
    ['a flop being entered over a result: the cards entered, as choosing checks them', entered(['Kd'], [], 'flop'), OLD_FLOP, NO_DEALT, false, ['Kd']],
    ["a flop entered in full, its slot still chosen: the result's board", entered(NEW_FLOP, [], 'flop'), OLD_FLOP, NO_DEALT, false, ['Ts', '4d', '3c']],
    ['a turn being entered over a result: the cards entered', entered(NEW_FLOP, [], 'turn'), [...OLD_FLOP, '8h'], NO_DEALT, false, ['Kd', '7h', '2c']],
    ['a hand being entered over a result: the cards entered', entered(NEW_FLOP, ['Ah'], 'hero'), OLD_FLOP, NO_DEALT, false, ['Kd', '7h', '2c', 'Ah']],
    ["the walk awaiting its card while a slot is being chosen: the result's board", entered(['Kd'], [], 'flop'), OLD_FLOP, dealt('9s'), true, ['Ts', '4d', '3c', '9s']],
    ['no result: the spot entered', entered([...OLD_FLOP, '8h'], ['Ah', 'Qs']), null, NO_DEALT, false, ['Ts', '4d', '3c', '8h', 'Ah', 'Qs']],
  ] as const)('%s', (_what, spot, resultBoard, walk, awaiting, used) => {
    const shown = shownBoard(spot, resultBoard ? [...resultBoard] : null, walk);
    expect([...cardsInUse(spot, shown, walk, awaiting)].map(cardText).sort()).toEqual([...used].sort());
  });
});

describe('the cards the walk of a result is offered', () => {
  const deck: string[] = [];
  for (const r of 'AKQJT98765432') for (const s of 'shdc') deck.push(r + s);
  const world = (kind: 'flop' | 'turn', pending: PendingCard, riverCards: string[]): NavWorld => ({
    multi: { river_cards: riverCards } as SolveTurnOutput,
    kind,
    shown: null,
    nav: { ...initialNav(), pending, level: pending === 'river' && kind === 'flop' ? 'turn' : 'root', dealtTurn: kind === 'flop' && pending === 'river' ? 'Kd' : null },
  });
  const offFlop = deck.filter((c) => !OLD_FLOP.includes(c));

  it.each([
    ["a flop result awaiting its turn: the result's turn cards", world('flop', 'turn', offFlop), OLD_FLOP, offFlop, 'turn'],
    ["a turn result awaiting its river: the result's river cards", world('turn', 'river', ['2c', 'Kd']), [...OLD_FLOP, '8h'], ['2c', 'Kd'], 'river'],
    ['a flop result awaiting its river: every card off its flop and dealt turn', world('flop', 'river', offFlop), [...OLD_FLOP, 'Kd'], offFlop.filter((c) => c !== 'Kd'), 'river'],
  ] as const)('%s', (_what, w, board, cards, street) => {
    expect(offeredCards(w, board, deck)).toEqual({ cards, street });
  });

  it('offers nothing without a flop or turn result', () => {
    expect(offeredCards({ multi: null, kind: null, shown: null, nav: initialNav() }, OLD_FLOP, deck)).toBeNull();
  });
});
