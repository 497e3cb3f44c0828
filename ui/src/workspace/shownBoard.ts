// Which board the page shows. A result on screen (a previous spot's too) is
// walked on the board it was solved on, with the cards dealt while walking it;
// only without a result does the page show the spot entered. The table, the
// card panel, the composition, the combo filters, the grids' live combos and
// the equity requests all take their board from here, so the cards of a
// result never mix with the cards entered since it was solved.

import { cardKeyFromText, cardText, type CardKey } from './cards';
import { heroHandTexts, usedCards, type DealtCards, type SpotState } from './spot';
import { isResultShown, type WorkspaceSession } from './session';

export interface ShownBoard {
  /** Card texts in the order flop, turn, river: what the figures are computed on. */
  cards: string[];
  /** The table's places: three flop cards, the turn and the river; null where none is. */
  flop: (string | null)[];
  turn: string | null;
  river: string | null;
  /** The cards are a shown result's own, not the spot entered. */
  ofResult: boolean;
}

/**
 * The board shown: `resultBoard` (the board a shown result was solved on; null
 * when none is shown or its board is not known) with the dealt cards in its
 * turn and river places, else the spot entered with them.
 */
export function shownBoard(spot: SpotState, resultBoard: readonly string[] | null, dealt: DealtCards): ShownBoard {
  const flop = resultBoard ? [0, 1, 2].map((i) => resultBoard[i] ?? null) : [0, 1, 2].map((i) => (spot.flop[i] ? cardText(spot.flop[i]) : null));
  const ownTurn = resultBoard ? (resultBoard[3] ?? null) : spot.turn ? cardText(spot.turn) : null;
  const ownRiver = resultBoard ? (resultBoard[4] ?? null) : spot.river ? cardText(spot.river) : null;
  const turn = dealt.turn ?? ownTurn;
  const river = dealt.river ?? ownRiver;
  const cards = [...flop, turn, river].filter((c): c is string => c !== null);
  return { cards, flop, turn, river, ofResult: resultBoard !== null };
}

/** The board a shown result was solved on, as the workspace's session holds it; null without a result or when not known. */
export function resultBoardOf(session: WorkspaceSession): string[] | null {
  return isResultShown(session) ? (session.solvedSpot?.board ?? null) : null;
}

/** True while the slot being chosen still takes a card: a flop short of three, hole cards short of two, an empty turn or river. */
export function entryTakesCard(spot: SpotState): boolean {
  switch (spot.selectionMode) {
    case 'flop':
      return spot.flop.length < 3;
    case 'hero':
      return spot.heroCards.length < 2;
    case 'turn':
      return spot.turn === null;
    case 'river':
      return spot.river === null;
    default:
      return false;
  }
}

/**
 * The cards the card panel marks in use. While a slot of the spot entered
 * still takes a card (and the walk awaits none), the spot's own cards, as
 * choosing checks them; otherwise the board shown and the hole cards, so the
 * walk of a result is offered only cards off that result's board.
 */
export function cardsInUse(spot: SpotState, shown: ShownBoard, dealt: DealtCards, walkAwaitsCard: boolean): Set<CardKey> {
  if (entryTakesCard(spot) && !walkAwaitsCard) return usedCards(spot, dealt);
  const out = new Set<CardKey>();
  for (const t of [...shown.cards, ...heroHandTexts(spot)]) {
    const k = cardKeyFromText(t);
    if (k) out.add(k);
  }
  return out;
}
