// Solve-quality presets and the iteration counts they stand for.

export type SolveQuality = 'quick' | 'normal' | 'pro';
export type SolveStreet = 'flop' | 'turn' | 'river';

export interface QualityOption {
  id: SolveQuality;
  label: string;
  text: string;
}

export const QUALITY_OPTIONS: readonly QualityOption[] = [
  { id: 'quick', label: 'Quick', text: 'Fastest pass, for rough guidance. Expected accuracy below Normal.' },
  { id: 'normal', label: 'Normal', text: 'Balanced speed and accuracy. Expected convergence around 2–3%.' },
  { id: 'pro', label: 'Pro', text: 'Highest accuracy. Expected convergence under 0.5%.' },
];

const ITERATIONS: Record<SolveQuality, Record<SolveStreet, number>> = {
  quick: { flop: 1500, turn: 4000, river: 9000 },
  normal: { flop: 4000, turn: 9000, river: 9000 },
  pro: { flop: 11000, turn: 11000, river: 11000 },
};

/** Iterations sent with a solve; an unknown preset counts as "normal". */
export function iterationsFor(preset: string, street: SolveStreet): number {
  const row = Object.hasOwn(ITERATIONS, preset) ? ITERATIONS[preset as SolveQuality] : ITERATIONS.normal;
  return row[street];
}

export function qualityOption(preset: string): QualityOption {
  return QUALITY_OPTIONS.find((q) => q.id === preset) ?? QUALITY_OPTIONS[1];
}
