// Hand classes expanded to combos, combo exclusions and board blocking: what
// the spot's ranges turn into before they reach the solver or the equity
// command.

import { classComboCount, isClassName } from '../poker/handClasses';
import type { RangeRecord } from '../state/appState';
import { SUITS } from './cards';
import { normalizeCardText } from './cards';

/** Class -> excluded combo texts; villain keys carry the seat prefix ("BTN::AKS"). */
export type Exclusions = Record<string, string[]>;

const SUIT_LETTERS = SUITS.map((s) => s.letter);

/**
 * The combos of a class, suits in the order s, h, d, c: a pair gives 6,
 * suited 4, offsuit 12 (first card's suit outer). Any other key gives none.
 */
export function classCombos(key: string): string[] {
  if (!isClassName(key)) return [];
  const up = key.toUpperCase();
  const a = up[0];
  const b = up[1];
  const out: string[] = [];
  if (up.length === 2) {
    for (let i = 0; i < 4; i++) for (let j = i + 1; j < 4; j++) out.push(a + SUIT_LETTERS[i] + a + SUIT_LETTERS[j]);
  } else if (up[2] === 'S') {
    for (const s of SUIT_LETTERS) out.push(a + s + b + s);
  } else {
    for (const s1 of SUIT_LETTERS) for (const s2 of SUIT_LETTERS) if (s1 !== s2) out.push(a + s1 + b + s2);
  }
  return out;
}

/** The exclusion-map key of a class: the prefix and the class in upper case. */
export function exclusionKey(prefix: string, cls: string): string {
  return prefix + cls.toUpperCase();
}

/** Prefix of a villain's exclusions. */
export function villainPrefix(seat: string): string {
  return `${seat}::`;
}

/** The combos of the classes, each class minus the combos excluded under prefix + class. */
export function expandClasses(classes: readonly string[], exclusions: Exclusions, prefix: string): string[] {
  const out: string[] = [];
  for (const cls of classes) {
    const excluded = new Set(exclusions[exclusionKey(prefix, cls)] ?? []);
    for (const c of classCombos(cls)) if (!excluded.has(c)) out.push(c);
  }
  return out;
}

/** True when the text is not a combo or either of its cards is on the board. */
export function isBlocked(combo: string, board: readonly string[]): boolean {
  if (typeof combo !== 'string' || combo.length !== 4) return true;
  const onBoard = new Set(board.map(normalizeCardText).filter((c): c is string => c !== null));
  const a = normalizeCardText(combo.slice(0, 2));
  const b = normalizeCardText(combo.slice(2, 4));
  return (a !== null && onBoard.has(a)) || (b !== null && onBoard.has(b));
}

export function removeBlocked(combos: readonly string[], board: readonly string[]): string[] {
  return combos.filter((c) => !isBlocked(c, board));
}

/** Keys of a range with a weight above 0. */
export function weightedKeys(range: RangeRecord | null | undefined): string[] {
  if (!range || !range.hands) return [];
  return Object.entries(range.hands)
    .filter(([, w]) => typeof w === 'number' && w > 0)
    .map(([k]) => k);
}

/** Hand-class keys of a range with a weight above 0. */
export function weightedClasses(range: RangeRecord | null | undefined): string[] {
  return weightedKeys(range).filter(isClassName);
}

/** Combos counted 6, 4 or 12 per class key with a weight above 0. */
export function rangeComboCount(range: RangeRecord | null | undefined): number {
  return weightedKeys(range).reduce((n, k) => n + classComboCount(k), 0);
}

/** Share of a class's combos that are neither excluded nor on the board (0 for a non-class). */
export function liveFraction(cls: string, board: readonly string[], exclusions: Exclusions, prefix: string): number {
  const all = classCombos(cls);
  if (all.length === 0) return 0;
  const live = removeBlocked(expandClasses([cls], exclusions, prefix), board);
  return live.length / all.length;
}

/** A copy of the range keeping only weighted classes that still have a live combo. */
export function liveClasses(
  range: RangeRecord,
  board: readonly string[],
  exclusions: Exclusions,
  prefix: string,
): RangeRecord {
  const hands: Record<string, number> = {};
  for (const [key, w] of Object.entries(range.hands ?? {})) {
    if (!(typeof w === 'number' && w > 0)) continue;
    if (removeBlocked(expandClasses([key], exclusions, prefix), board).length > 0) hands[key] = w;
  }
  return { ...range, hands };
}

/** Flips one combo's exclusion; an emptied list removes its key. */
export function toggleExclusion(exclusions: Exclusions, key: string, combo: string): Exclusions {
  const current = exclusions[key] ?? [];
  const next = current.includes(combo) ? current.filter((c) => c !== combo) : [...current, combo];
  const out = { ...exclusions };
  if (next.length === 0) delete out[key];
  else out[key] = next;
  return out;
}
