// Solve-quality presets and what they stand for: iteration counts for CFR+,
// and for the discounted method (flop and turn solves only) a target
// exploitability with an iteration cap.

export type SolveQuality = 'quick' | 'normal' | 'pro';
export type SolveStreet = 'flop' | 'turn' | 'river';
export type SolveMethod = 'cfr_plus' | 'discounted';

export interface QualityOption {
  id: SolveQuality;
  label: string;
  text: string;
}

// What each CFR+ preset runs, and the exploitability the README measures
// after exactly that count (the average starts a quarter into the run, so a
// longer run's check at the same iteration reads otherwise).
export const QUALITY_OPTIONS: readonly QualityOption[] = [
  {
    id: 'quick',
    label: 'Quick',
    text: "Fastest pass, for rough guidance: 1,500 flop and 4,000 turn iterations (a river spot runs Normal's 9,000). Expected accuracy below Normal. Measured: 11.5% of the pot on a medium flop, 0.94% on a wide turn spot.",
  },
  {
    id: 'normal',
    label: 'Normal',
    text: 'Balanced speed and accuracy: 4,000 flop and 9,000 turn and river iterations. Measured: 3.2% of the pot on a medium flop, 0.54% on a wide turn spot.',
  },
  { id: 'pro', label: 'Pro', text: 'Highest accuracy: 11,000 iterations on every street. Measured: 0.49% of the pot on a wide turn spot.' },
];

const ITERATIONS: Record<SolveQuality, Record<SolveStreet, number>> = {
  quick: { flop: 1500, turn: 4000, river: 9000 },
  normal: { flop: 4000, turn: 9000, river: 9000 },
  pro: { flop: 11000, turn: 11000, river: 11000 },
};

/** An unknown preset counts as "normal". */
function knownPreset(preset: string): SolveQuality {
  return Object.hasOwn(ITERATIONS, preset) ? (preset as SolveQuality) : 'normal';
}

/** Iterations sent with a CFR+ solve; an unknown preset counts as "normal". */
export function iterationsFor(preset: string, street: SolveStreet): number {
  return ITERATIONS[knownPreset(preset)][street];
}

export function qualityOption(preset: string): QualityOption {
  return QUALITY_OPTIONS.find((q) => q.id === preset) ?? QUALITY_OPTIONS[1];
}

export interface MethodOption {
  id: SolveMethod;
  label: string;
}

/** CFR+ first: it is the initial method, and the only one river solves have. */
export const METHOD_OPTIONS: readonly MethodOption[] = [
  { id: 'cfr_plus', label: 'CFR+' },
  { id: 'discounted', label: 'Discounted (faster)' },
];

/** Said under the method choice while the discounted method is chosen. */
export const DISCOUNTED_SCOPE_TEXT = 'Flop and turn solves stop at the target below; river solves use CFR+.';

/** A discounted preset: the solve stops at `target` (percent of the pot) or after `cap` iterations. */
export interface DiscountedPreset {
  target: number;
  cap: number;
}

const DISCOUNTED: Record<SolveQuality, DiscountedPreset> = {
  quick: { target: 1, cap: 500 },
  normal: { target: 0.5, cap: 1000 },
  pro: { target: 0.3, cap: 2000 },
};

/** The discounted method's target and cap; an unknown preset counts as "normal". */
export function discountedPreset(preset: string): DiscountedPreset {
  return DISCOUNTED[knownPreset(preset)];
}

/** Anything but "discounted" is CFR+, as the back end reads a method it is not given. */
export function solveMethodOf(v: unknown): SolveMethod {
  return v === 'discounted' ? 'discounted' : 'cfr_plus';
}

/** The preset's explanatory text under the chosen method. */
export function qualityText(preset: string, method: string): string {
  if (solveMethodOf(method) === 'cfr_plus') return qualityOption(preset).text;
  const { target, cap } = discountedPreset(preset);
  return `Stops when exploitability reaches ${target}% of the pot, or after ${cap} iterations.`;
}
