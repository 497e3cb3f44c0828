// What one class looks like on the chart grid.

import { ACTION_COLORS, MIX_ACTIONS, mixOf, playedShare, type ChartMix, type ChartStrategy, type MixAction } from './strategy';

export interface ChartCell {
  cls: string;
  mix: ChartMix;
  played: number;
  /** "AKs • play 60% (fold 40%)" */
  title: string;
  /** Bar segments in action order, only for positive shares. */
  segments: { action: MixAction; color: string; share: number }[];
}

export function chartCell(strategy: ChartStrategy, cls: string): ChartCell {
  const mix = mixOf(strategy, cls);
  const played = playedShare(mix);
  return {
    cls,
    mix,
    played,
    title: `${cls} • play ${played}% (fold ${mix.fold}%)`,
    segments: MIX_ACTIONS.filter((a) => mix[a] > 0).map((a) => ({ action: a, color: ACTION_COLORS[a], share: mix[a] })),
  };
}
