// Equity figures as the panels show them.

/** "52.3%" or "—". */
export function percentText(v: number | null | undefined): string {
  return typeof v === 'number' && Number.isFinite(v) ? `${v.toFixed(1)}%` : '—';
}

export interface EquityBar {
  left: string;
  right: string;
  /** Share of the bar filled from the left, 0-1. */
  fill: number;
}

/** A hero-versus-rest bar from the hero's equity in percent; "—" on both sides when there is none. */
export function equityBar(heroPercent: number | null): EquityBar {
  if (heroPercent === null || !Number.isFinite(heroPercent)) return { left: '—', right: '—', fill: 0 };
  const v = heroPercent;
  return {
    left: `${v.toFixed(1)}%`,
    right: `${(100 - v).toFixed(1)}%`,
    fill: Math.min(1, Math.max(0, v / 100)),
  };
}

/**
 * The hero equity shown: while a result is shown, the equity at the node
 * (against the villain's range there; none where he has no reach), else the
 * live figure against his whole range.
 */
export function shownHeroEquity(live: number | null, resultShown: boolean, atNode: number | null): number | null {
  const v = resultShown ? atNode : live;
  return v !== null && Number.isFinite(v) ? v : null;
}

/** The focused villain's equity shown: while a result is shown, 100 minus the hero's at the node; else the live figure. */
export function shownVillainEquity(live: number | null, resultShown: boolean, heroAtNode: number | null): number | null {
  if (!resultShown) return live !== null && Number.isFinite(live) ? live : null;
  return heroAtNode !== null && Number.isFinite(heroAtNode) ? 100 - heroAtNode : null;
}

/** An equity fraction as a whole percent ("62%"). */
export function equityLabel(e: number): string {
  return `${Math.round(e * 100)}%`;
}
