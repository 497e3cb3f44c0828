// The 169 starting-hand classes on the 13 x 13 grid.
// Row = column is a pair, row < column suited (upper-right), row > column offsuit.

export const RANKS = 'AKQJT98765432';

/** Class name as shown, e.g. "AKs", "AKo", "AA". */
export function classAt(row: number, col: number): string {
  if (row === col) return RANKS[row] + RANKS[col];
  if (row < col) return RANKS[row] + RANKS[col] + 's';
  return RANKS[col] + RANKS[row] + 'o';
}

/** All 169 classes in grid order (row by row). */
export const ALL_CLASSES: readonly string[] = Array.from({ length: 169 }, (_, i) =>
  classAt(Math.floor(i / 13), i % 13),
);

export const PAIR_CLASSES: readonly string[] = ALL_CLASSES.filter((c) => c.length === 2);
export const SUITED_CLASSES: readonly string[] = ALL_CLASSES.filter((c) => c.endsWith('s'));

/** Ranges key their classes in upper case (AKS, AKO, AA). */
export function classKey(name: string): string {
  return name.toUpperCase();
}

/** "AKS" or "aks" -> "AKs"; anything that is not a class is returned unchanged. */
export function displayClass(key: string): string {
  if (!isClassName(key)) return key;
  const head = key.slice(0, 2).toUpperCase();
  return key.length === 2 ? head : head + key[2].toLowerCase();
}

/** True for a pair, suited or offsuit class name in any letter case, higher rank first. */
export function isClassName(name: string): boolean {
  const up = name.toUpperCase();
  if (up.length !== 2 && up.length !== 3) return false;
  const a = RANKS.indexOf(up[0]);
  const b = RANKS.indexOf(up[1]);
  if (a < 0 || b < 0) return false;
  if (up.length === 2) return a === b;
  return a < b && (up[2] === 'S' || up[2] === 'O');
}

/** Combos in a class: 6 for a pair, 4 suited, 12 offsuit, 0 for anything else. */
export function classComboCount(name: string): number {
  if (!isClassName(name)) return 0;
  if (name.length === 2) return 6;
  return name[2].toUpperCase() === 'S' ? 4 : 12;
}

export const TOTAL_COMBOS = 1326;
