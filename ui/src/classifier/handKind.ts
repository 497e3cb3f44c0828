// A small evaluator that knows hand categories only (no kickers): all the
// composition buckets need.

import { RANKS } from '../poker/handClasses';

/** rank: index in "AKQJT98765432" (0 is the ace); suit: s, h, d or c. */
export interface Card {
  rank: number;
  suit: string;
}

export const HAND_KINDS = [
  'high_card',
  'one_pair',
  'two_pair',
  'trips',
  'straight',
  'flush',
  'full_house',
  'quads',
  'straight_flush',
] as const;
export type HandKind = (typeof HAND_KINDS)[number];

export interface KindResult {
  kind: HandKind;
  /** quads [rank]; full house [trips, pair]; trips [rank]; two pair [higher, lower]; one pair [rank]. */
  pairRanks: number[];
}

/** The 52 cards, aces first, suits s, h, d, c within a rank. */
export const DECK: readonly Card[] = Array.from({ length: 52 }, (_, i) => ({ rank: Math.floor(i / 4), suit: 'shdc'[i % 4] }));

/** "Ts" (any case) as a card, or null. */
export function parseCard(text: string): Card | null {
  if (typeof text !== 'string' || text.length !== 2) return null;
  const rank = RANKS.indexOf(text[0].toUpperCase());
  const suit = text[1].toLowerCase();
  if (rank < 0 || !'shdc'.includes(suit)) return null;
  return { rank, suit };
}

/** Ace 12, king 11 … deuce 0. */
export function straightValue(card: Card): number {
  return card.rank === 0 ? 12 : 12 - card.rank;
}

/** Distinct straight values, ascending. */
export function straightValues(cards: readonly Card[]): number[] {
  return [...new Set(cards.map(straightValue))].sort((a, b) => a - b);
}

/** Five consecutive distinct values, or the five-high straight A-2-3-4-5. */
export function hasStraight(cards: readonly Card[]): boolean {
  const v = straightValues(cards);
  const set = new Set(v);
  if ([0, 1, 2, 3, 12].every((x) => set.has(x))) return true;
  for (let i = 0; i + 4 < v.length; i++) if (v[i + 4] - v[i] === 4) return true;
  return false;
}

export function fiveCardKind(cards: readonly Card[]): KindResult {
  if (cards.length !== 5) return { kind: 'high_card', pairRanks: [] };
  const flush = cards.every((c) => c.suit === cards[0].suit);
  const straight = hasStraight(cards);
  if (flush && straight) return { kind: 'straight_flush', pairRanks: [] };
  const counts = new Map<number, number>();
  for (const c of cards) counts.set(c.rank, (counts.get(c.rank) ?? 0) + 1);
  const groups = [...counts.entries()].sort((a, b) => b[1] - a[1] || a[0] - b[0]);
  const [first, second] = groups;
  if (first[1] === 4) return { kind: 'quads', pairRanks: [first[0]] };
  if (first[1] === 3 && second && second[1] === 2) return { kind: 'full_house', pairRanks: [first[0], second[0]] };
  if (flush) return { kind: 'flush', pairRanks: [] };
  if (straight) return { kind: 'straight', pairRanks: [] };
  if (first[1] === 3) return { kind: 'trips', pairRanks: [first[0]] };
  if (first[1] === 2 && second && second[1] === 2) return { kind: 'two_pair', pairRanks: [first[0], second[0]] };
  if (first[1] === 2) return { kind: 'one_pair', pairRanks: [first[0]] };
  return { kind: 'high_card', pairRanks: [] };
}

/** The highest kind over all five-card subsets; the first subset found wins ties. */
export function bestHandKind(cards: readonly Card[]): KindResult {
  if (cards.length <= 5) return fiveCardKind(cards);
  let best: KindResult | null = null;
  const n = cards.length;
  const pick = [0, 1, 2, 3, 4];
  for (;;) {
    const r = fiveCardKind(pick.map((i) => cards[i]));
    if (best === null || HAND_KINDS.indexOf(r.kind) > HAND_KINDS.indexOf(best.kind)) best = r;
    // next subset of positions in lexicographic order
    let i = 4;
    while (i >= 0 && pick[i] === n - 5 + i) i--;
    if (i < 0) break;
    pick[i]++;
    for (let j = i + 1; j < 5; j++) pick[j] = pick[j - 1] + 1;
  }
  return best!;
}
