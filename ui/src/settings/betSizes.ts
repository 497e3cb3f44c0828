// Bet-size chips of the tree configuration and the pot fractions the solver receives.

export type BetSizeType = 'pot' | 'bet';

export interface BetSizeChip {
  value: number;
  type: BetSizeType;
}

export type Street = 'FLOP' | 'TURN' | 'RIVER';
export const STREETS: readonly Street[] = ['FLOP', 'TURN', 'RIVER'];

export type TreeBetSizes = Record<Street, BetSizeChip[]>;

export function defaultStreetSizes(): BetSizeChip[] {
  return [
    { value: 30, type: 'pot' },
    { value: 80, type: 'pot' },
  ];
}

export function defaultTreeBetSizes(): TreeBetSizes {
  return { FLOP: defaultStreetSizes(), TURN: defaultStreetSizes(), RIVER: defaultStreetSizes() };
}

/** "30%" for a pot chip, "2x" for a bet chip. */
export function chipLabel(chip: BetSizeChip): string {
  return `${chip.value}${chip.type === 'bet' ? 'x' : '%'}`;
}

/**
 * Pot fractions of one street, in chip order. The solver takes pot fractions
 * only: a "bet" chip (a multiple of the previous bet) has none and is left out
 * (SOLVE refuses it, see `unsolvableChip`). A value that is not a number gives
 * 0 rather than a NaN that would reach the solver as null.
 */
export function streetFractions(chips: readonly BetSizeChip[]): number[] {
  return chips.filter((c) => c.type !== 'bet').map((c) => (Number.isFinite(c.value) ? Math.max(0, c.value) / 100 : 0));
}

export const SIZE_NOT_POSITIVE = 'A bet size must be a positive number.';

/** Why a size typed in Settings cannot be added; null when it can. */
export function betSizeEntryError(value: number): string | null {
  return Number.isFinite(value) && value > 0 ? null : SIZE_NOT_POSITIVE;
}

const STREET_NAMES: Record<Street, string> = { FLOP: 'Flop', TURN: 'Turn', RIVER: 'River' };

/**
 * Why the first chip of the streets a solve plays cannot be solved, as the
 * page says it; null when every chip can be. The solver takes sizes as
 * fractions of the pot only, and each must be above 0.
 */
export function unsolvableChip(sizes: Partial<TreeBetSizes>, streets: readonly Street[]): string | null {
  for (const street of streets) {
    for (const chip of sizes[street] ?? []) {
      const what = `${STREET_NAMES[street]} bet size "${chipLabel(chip)}"`;
      if (chip.type === 'bet') return `${what}: sizes as a multiple of the previous bet cannot be solved; use % of pot (Settings → Tree Configuration).`;
      if (betSizeEntryError(chip.value) !== null) return `${what} cannot be solved: a bet size must be a positive number.`;
    }
  }
  return null;
}

export function removeChip(sizes: TreeBetSizes, street: Street, index: number): TreeBetSizes {
  return { ...sizes, [street]: sizes[street].filter((_, i) => i !== index) };
}

export function addChip(sizes: TreeBetSizes, street: Street, chip: BetSizeChip): TreeBetSizes {
  return { ...sizes, [street]: [...sizes[street], { value: chip.value, type: chip.type }] };
}
