// Cards of the spot entry. Inside the workspace a card is keyed by rank and
// suit name ("T-spades"); the back end gets rank plus suit letter ("Ts").

import { RANKS } from '../poker/handClasses';

export type SuitName = 'spades' | 'hearts' | 'diamonds' | 'clubs';

export interface SuitInfo {
  name: SuitName;
  letter: string;
  symbol: string;
}

/** Suits in the order the card panel and the combo lists use them. */
export const SUITS: readonly SuitInfo[] = [
  { name: 'spades', letter: 's', symbol: '♠' },
  { name: 'hearts', letter: 'h', symbol: '♥' },
  { name: 'diamonds', letter: 'd', symbol: '♦' },
  { name: 'clubs', letter: 'c', symbol: '♣' },
];

/** "T-spades" */
export type CardKey = string;

export function cardKey(rank: string, suit: SuitName): CardKey {
  return `${rank}-${suit}`;
}

/** "T-spades" -> "Ts"; null for anything that is not a card key. */
export function cardText(key: CardKey): string | null {
  const [rank, suit] = key.split('-');
  const info = SUITS.find((s) => s.name === suit);
  if (!info || rank === undefined || rank.length !== 1 || !RANKS.includes(rank)) return null;
  return rank + info.letter;
}

/** "ts", "TS", "Ts" -> "Ts"; null when not a card. */
export function normalizeCardText(text: string): string | null {
  if (typeof text !== 'string' || text.length !== 2) return null;
  const rank = text[0].toUpperCase();
  const suit = text[1].toLowerCase();
  if (!RANKS.includes(rank) || !SUITS.some((s) => s.letter === suit)) return null;
  return rank + suit;
}

/** "Ts" (any case) -> "T-spades"; null when not a card. */
export function cardKeyFromText(text: string): CardKey | null {
  const norm = normalizeCardText(text);
  if (!norm) return null;
  const info = SUITS.find((s) => s.letter === norm[1])!;
  return cardKey(norm[0], info.name);
}

/** Card texts of a list of keys, dropping anything that is not a card. */
export function cardTexts(keys: readonly CardKey[]): string[] {
  return keys.map(cardText).filter((t): t is string => t !== null);
}

/** The four rows of the card panel: one per suit, aces first. */
export const OPEN_CARD_ROWS: readonly { suit: SuitInfo; cards: CardKey[] }[] = SUITS.map((suit) => ({
  suit,
  cards: [...RANKS].map((r) => cardKey(r, suit.name)),
}));

export function suitSymbol(letter: string): string {
  return SUITS.find((s) => s.letter === letter.toLowerCase())?.symbol ?? letter;
}

/** Two cards of a four-character combo text, each with its suit symbol ("A♠", "K♥"). */
export function comboCardsWithSymbols(combo: string): [string, string] {
  return [combo[0] + suitSymbol(combo[1] ?? ''), combo[2] + suitSymbol(combo[3] ?? '')];
}
