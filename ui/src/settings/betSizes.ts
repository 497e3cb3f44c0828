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
 * Pot fractions of one street, in chip order. The solver only takes pot
 * fractions, so a "bet" chip is read the same way as a pot chip. A value that
 * is not a number gives 0 rather than a NaN that would reach the solver as null.
 */
export function streetFractions(chips: readonly BetSizeChip[]): number[] {
  return chips.map((c) => (Number.isFinite(c.value) ? Math.max(0, c.value) / 100 : 0));
}

export function removeChip(sizes: TreeBetSizes, street: Street, index: number): TreeBetSizes {
  return { ...sizes, [street]: sizes[street].filter((_, i) => i !== index) };
}

export function addChip(sizes: TreeBetSizes, street: Street, chip: BetSizeChip): TreeBetSizes {
  return { ...sizes, [street]: [...sizes[street], { value: chip.value, type: chip.type }] };
}
