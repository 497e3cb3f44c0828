// Combo texts as the solver's rows carry them: their class, the swapped form
// and the normal spelling. Class expansion and board blocking are the spot
// entry's (re-exported here for the strategy views).

import { RANKS } from '../poker/handClasses';

export { classCombos, expandClasses, isBlocked, liveClasses, removeBlocked, weightedClasses, type Exclusions } from '../workspace/combos';

/** "ts" -> "Ts": upper-case rank, lower-case suit. */
export function normalizeCard(card: string): string {
  return card.length === 2 ? card[0].toUpperCase() + card[1].toLowerCase() : card;
}

/** Upper-case ranks, lower-case suits. */
export function normalizeCombo(combo: string): string {
  return combo.length === 4 ? normalizeCard(combo.slice(0, 2)) + normalizeCard(combo.slice(2, 4)) : combo;
}

/** The same combo with its two cards swapped. */
export function swappedCombo(combo: string): string {
  return combo.length === 4 ? combo.slice(2, 4) + combo.slice(0, 2) : combo;
}

/** The class a combo text belongs to ("AsKd" -> "AKo"); null when it is not a combo. */
export function comboClass(combo: string): string | null {
  if (combo.length !== 4) return null;
  const r1 = combo[0].toUpperCase();
  const r2 = combo[2].toUpperCase();
  const i1 = RANKS.indexOf(r1);
  const i2 = RANKS.indexOf(r2);
  if (i1 < 0 || i2 < 0) return null;
  if (i1 === i2) return r1 + r2;
  const [hi, lo] = i1 < i2 ? [r1, r2] : [r2, r1];
  return hi + lo + (combo[1].toLowerCase() === combo[3].toLowerCase() ? 's' : 'o');
}
