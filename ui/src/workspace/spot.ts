// The spot being described on the workspace: board, hole cards, pot,
// combo exclusions and selections. Lives while the screen is shown.

import { cardKey, cardKeyFromText, cardText, cardTexts, type CardKey } from './cards';
import type { Exclusions } from './combos';

export type SelectionMode = 'hero' | 'flop' | 'turn' | 'river';
export type GameType = 'cash' | 'tournament';

export interface SpotState {
  flop: CardKey[];
  turn: CardKey | null;
  river: CardKey | null;
  heroCards: CardKey[];
  selectionMode: SelectionMode | null;
  startingPot: number;
  heroExclusions: Exclusions;
  villainExclusions: Exclusions;
  focusedVillainIndex: number;
  selectedHeroClass: string | null;
  selectedVillainClass: string | null;
  gameType: GameType;
}

export const DEFAULT_FLOP: readonly CardKey[] = [cardKey('T', 'spades'), cardKey('4', 'diamonds'), cardKey('3', 'clubs')];
export const DEFAULT_TURN: CardKey = cardKey('8', 'hearts');
export const DEFAULT_RIVER: CardKey = cardKey('K', 'diamonds');
export const DEFAULT_POT = 22;

export function initialSpot(selectedHeroClass: string | null = null, selectedVillainClass: string | null = null): SpotState {
  return {
    flop: [...DEFAULT_FLOP],
    turn: DEFAULT_TURN,
    river: DEFAULT_RIVER,
    heroCards: [],
    selectionMode: null,
    startingPot: DEFAULT_POT,
    heroExclusions: {},
    villainExclusions: {},
    focusedVillainIndex: 0,
    selectedHeroClass,
    selectedVillainClass,
    gameType: 'cash',
  };
}

/** Dealt navigation cards (texts such as "Ah") that stand in for the turn and river slots. */
export interface DealtCards {
  turn: string | null;
  river: string | null;
}

export const NO_DEALT: DealtCards = { turn: null, river: null };

/** Board texts in the order flop, turn, river, a dealt card taking its slot's place. */
export function boardTexts(spot: SpotState, dealt: DealtCards = NO_DEALT): string[] {
  const out = cardTexts(spot.flop);
  const turn = dealt.turn ?? (spot.turn ? cardText(spot.turn) : null);
  const river = dealt.river ?? (spot.river ? cardText(spot.river) : null);
  if (turn) out.push(turn);
  if (river) out.push(river);
  return out;
}

/** Board texts of the slots only (what a saved situation records). */
export function slotBoardTexts(spot: SpotState): string[] {
  return boardTexts(spot, NO_DEALT);
}

export function heroHandTexts(spot: SpotState): string[] {
  return cardTexts(spot.heroCards);
}

/** Every card in use: board slots, hole cards and dealt navigation cards. */
export function usedCards(spot: SpotState, dealt: DealtCards = NO_DEALT): Set<CardKey> {
  const used = new Set<CardKey>([...spot.flop, ...spot.heroCards]);
  if (spot.turn) used.add(spot.turn);
  if (spot.river) used.add(spot.river);
  for (const t of [dealt.turn, dealt.river]) {
    const k = t ? cardKeyFromText(t) : null;
    if (k) used.add(k);
  }
  return used;
}

export function beginFlopSelection(spot: SpotState): SpotState {
  return { ...spot, flop: [], turn: null, river: null, selectionMode: 'flop' };
}

export function beginTurnSelection(spot: SpotState): SpotState {
  return { ...spot, turn: null, river: null, selectionMode: 'turn' };
}

export function beginRiverSelection(spot: SpotState): SpotState {
  return { ...spot, river: null, selectionMode: 'river' };
}

export function beginHeroSelection(spot: SpotState): SpotState {
  return { ...spot, heroCards: [], selectionMode: 'hero' };
}

/**
 * A click on a card of the panel in the current selection mode: hero takes up
 * to two cards, flop up to three, turn and river replace. Cards in use and
 * clicks outside a selection mode change nothing.
 */
export function chooseCard(spot: SpotState, key: CardKey, dealt: DealtCards = NO_DEALT): SpotState {
  if (spot.selectionMode === null || cardText(key) === null || usedCards(spot, dealt).has(key)) return spot;
  switch (spot.selectionMode) {
    case 'hero':
      return spot.heroCards.length >= 2 ? spot : { ...spot, heroCards: [...spot.heroCards, key] };
    case 'flop':
      return spot.flop.length >= 3 ? spot : { ...spot, flop: [...spot.flop, key] };
    case 'turn':
      return { ...spot, turn: key };
    case 'river':
      return { ...spot, river: key };
  }
}

/** The focused villain index kept within the villains present. */
export function clampFocus(index: number, villainCount: number): number {
  if (villainCount <= 0) return 0;
  if (!Number.isFinite(index) || index < 0) return 0;
  return Math.min(Math.floor(index), villainCount - 1);
}
