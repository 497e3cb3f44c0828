// The card panel's part in street navigation: picking the awaited turn or
// river card, or switching to another of the result's cards, and fetching
// that card's bundle.

import { useMemo, useRef, type Dispatch, type SetStateAction } from 'react';
import { commands } from '../bridge/commands';
import type { RiverBundle } from '../bridge/records';
import type { CardPickPlug } from '../workspace/session';
import { bundleForPath } from '../solve/results';
import {
  applyRiverRows,
  endLoading,
  enterRiverOfFlopResult,
  enterRiverOfTurnResult,
  enterStreetNotKept,
  enterTurn,
  markRiverNotKept,
  startLoading,
  switchCard,
  turnWithoutRows,
  offeredCards,
  type NavWorld,
} from './navigation';
import { OPEN_CARD_ROWS, cardText } from '../workspace/cards';
import { fromResultSolve, type FromSolve } from './retained';
import { fromFlopStores, resultStores } from './flopStores';

let nextFetch = 1;

/** Every card's text, in the card panel's order. */
const DECK: readonly string[] = OPEN_CARD_ROWS.flatMap((row) => row.cards.map((k) => cardText(k)!));

/** What a card click does, decided from the navigation state alone. */
export type CardPlan =
  | { kind: 'ignore' }
  | { kind: 'next-street'; card: string; index: number }
  | { kind: 'flop-river'; card: string }
  | { kind: 'switch'; card: string; index: number };

function normalize(card: string): string {
  return card.length === 2 ? card[0].toUpperCase() + card[1].toLowerCase() : card;
}

export function planCardClick(world: NavWorld, rawCard: string, board: readonly string[]): CardPlan {
  const nav = world.nav;
  if (!world.multi) return { kind: 'ignore' };
  const card = normalize(rawCard);
  const index = world.multi.river_cards.indexOf(card);
  const awaitsResultCard = nav.pending === 'turn' || (nav.pending === 'river' && world.kind === 'turn');
  if (awaitsResultCard) return index >= 0 ? { kind: 'next-street', card, index } : { kind: 'ignore' };
  if (nav.pending === 'river') return board.includes(card) ? { kind: 'ignore' } : { kind: 'flop-river', card };
  if (nav.level !== 'root' && index >= 0) return { kind: 'switch', card, index };
  return { kind: 'ignore' };
}

/**
 * The bundle of a first-street line and dealt card: kept with the result,
 * else fetched. A turn result's river rows come from the retained turn solve,
 * so only while it is the one that produced the result; a flop result's turn
 * rows come from the bundle stores, only while they hold the result's own
 * fill (a loaded situation puts its own back first).
 */
export function fetchStreetBundle(world: NavWorld, card: string, index: number): Promise<FromSolve<RiverBundle | null>> {
  const local = world.multi ? bundleForPath(world.multi, world.nav.firstKeys, index) : null;
  if (local) return Promise.resolve({ kept: true, reply: local });
  if (world.kind === 'turn') return fromResultSolve('turn', world.solveId, () => commands.get_turn_river_bundle(world.nav.firstKeys, card));
  return fromFlopStores(resultStores(world.stores, world.solveId), () => commands.get_flop_river_bundle(world.nav.firstKeys, card));
}

export function useCardPick<W extends NavWorld>(world: W, setWorld: Dispatch<SetStateAction<W>>, board: readonly string[]): CardPickPlug | null {
  const latest = useRef({ world, board });
  latest.current = { world, board };

  const pick = useMemo(
    () => (card: string) => {
      const { world: w0, board: b } = latest.current;
      const plan = planCardClick(w0, card, b);
      const update = (fn: (w: NavWorld) => NavWorld) => setWorld((w) => ({ ...w, ...fn(w) }));
      // Every fetch marks the street as loading until it is answered, either way.
      const fetchId = nextFetch++;
      const done = (fn: (w: NavWorld) => NavWorld = (w) => w) => update((w) => endLoading(fn(w), fetchId));
      const street = (c: string) => `${w0.kind === 'turn' || w0.nav.pending === 'river' ? 'River' : 'Turn'} ${c}`;
      const sameLine = (w: NavWorld) => w.multi === w0.multi && w.nav.path === w0.nav.path;
      switch (plan.kind) {
        case 'ignore':
          return;
        case 'next-street':
          update((w) => startLoading(w, fetchId, street(plan.card)));
          fetchStreetBundle(w0, plan.card, plan.index).then(
            (got) => {
              // Not the result's solve: the street is entered without rows, saying so.
              if (!got.kept) return done((w) => (sameLine(w) && w.nav.pending !== null ? enterStreetNotKept(w, plan.card, plan.index, got.replacedBy) : w));
              const bundle = got.reply;
              // A null reply leaves the page where it was, still awaiting a card.
              if (!bundle) return done();
              done((w) => {
                if (!sameLine(w)) return w;
                return w.nav.pending === 'turn' ? enterTurn(w, plan.card, plan.index, bundle) : enterRiverOfTurnResult(w, plan.card, plan.index, bundle);
              });
            },
            (e) => {
              done();
              console.error(w0.kind === 'turn' ? '[river] get_turn_river_bundle failed:' : '[turn] get_flop_river_bundle failed:', e);
            },
          );
          return;
        case 'flop-river': {
          const turnCard = w0.nav.dealtTurn;
          update((w) => enterRiverOfFlopResult(w, plan.card, fetchId));
          if (!turnCard) return done();
          // A turn shown without rows has no reach to carry: the river's rows
          // would be weighed by the flop's alone, so they are not shown.
          if (turnWithoutRows(w0)) return done((w) => markRiverNotKept(w, plan.card, 'turn'));
          fromResultSolve('flop', w0.solveId, () => commands.get_flop_river_card_bundle(w0.nav.firstKeys, turnCard, w0.nav.turnKeys, plan.card)).then(
            (got) => done((w) => (!got.kept ? markRiverNotKept(w, plan.card, got.replacedBy) : got.reply ? applyRiverRows(w, plan.card, got.reply) : w)),
            (e) => {
              done();
              console.error('[river] get_flop_river_card_bundle failed:', e);
            },
          );
          return;
        }
        case 'switch':
          update((w) => startLoading(w, fetchId, street(plan.card)));
          fetchStreetBundle(w0, plan.card, plan.index).then(
            (got) =>
              done((w) => {
                if (w.multi !== w0.multi || w.nav.level === 'root') return w;
                if (!got.kept) return enterStreetNotKept(w, plan.card, plan.index, got.replacedBy);
                return got.reply ? switchCard(w, plan.card, plan.index, got.reply) : w;
              }),
            (e) => {
              done();
              console.error('[streets] bundle fetch failed:', e);
            },
          );
          return;
      }
    },
    [setWorld],
  );

  const boardKey = board.join(' ');
  const offered = useMemo(() => offeredCards(world, board, DECK), [world.multi, world.kind, world.nav.pending, boardKey]);
  const candidates = offered?.cards ?? null;
  const candidateStreet = offered?.street ?? 'river';
  const nav = world.nav;
  // The card dealt on the candidates' street (none while it is awaited).
  const active = nav.level === 'root' ? null : candidateStreet === 'turn' ? nav.dealtTurn : nav.dealtRiver;
  const pending = nav.pending;
  const offRoot = nav.level !== 'root';
  return useMemo(() => {
    if (!candidates) return null;
    // While a card is awaited every click is navigation's (others are ignored);
    // on a later street only the result's cards switch the street.
    const takes = (card: string) => pending !== null || (offRoot && candidates.includes(normalize(card)));
    return { candidates, candidateStreet, awaiting: pending !== null, active, takes, pick };
  }, [candidates, candidateStreet, active, pending, offRoot, pick]);
}
