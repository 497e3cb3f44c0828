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

/** The hero equity shown: the live figure, else the solver's own while a result is shown. */
export function shownHeroEquity(live: number | null, resultShown: boolean, solver: number | null): number | null {
  if (live !== null && Number.isFinite(live)) return live;
  if (resultShown && solver !== null && Number.isFinite(solver)) return solver;
  return null;
}

/** An equity fraction as a whole percent ("62%"). */
export function equityLabel(e: number): string {
  return `${Math.round(e * 100)}%`;
}
