// Replies of the solves in the shape the views read: missing lists become
// empty, and a multi-street result's first street is read as one bundle.

import type { ComboResult, RiverBundle, SolveOutput, SolveTurnOutput, TurnNodeStrategy } from '../bridge/records';

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

/** A record with a list `hero` keeps its lists (others empty); a bare list is the hero's rows; anything else is empty. */
export function normalizeBundle(reply: unknown): SolveOutput {
  if (Array.isArray(reply)) return { ...emptyBundle(), hero: reply as ComboResult[] };
  if (reply && typeof reply === 'object' && Array.isArray((reply as { hero?: unknown }).hero)) {
    const r = reply as Record<string, unknown>;
    return {
      hero: list<ComboResult>(r.hero),
      villain: list<ComboResult>(r.villain),
      hero_facing_bet: list<ComboResult>(r.hero_facing_bet),
      hero_facing_bet_by_bet: list<ComboResult[]>(r.hero_facing_bet_by_bet),
      villain_facing_bet_by_bet: list<ComboResult[]>(r.villain_facing_bet_by_bet),
      river_node_strategies: list<TurnNodeStrategy>(r.river_node_strategies),
    };
  }
  return emptyBundle();
}

export function emptyBundle(): SolveOutput {
  return { hero: [], villain: [], hero_facing_bet: [], hero_facing_bet_by_bet: [], villain_facing_bet_by_bet: [], river_node_strategies: [] };
}

/** The first street's rows of a flop or turn result as a bundle. */
export function firstStreetBundle(result: SolveTurnOutput): SolveOutput {
  const byBet = list<ComboResult[]>(result.turn_hero_facing_bet_by_bet);
  return normalizeBundle({
    hero: list(result.turn_hero),
    villain: list(result.turn_villain_after_check),
    hero_facing_bet: byBet[0] ?? [],
    hero_facing_bet_by_bet: byBet,
    villain_facing_bet_by_bet: list(result.turn_villain_by_hero_bet_by_bet),
  });
}

/** A flop or turn result with every field present, so later reads need no checks. */
export function normalizeMultiStreet(result: unknown): SolveTurnOutput {
  const r = (result && typeof result === 'object' ? result : {}) as Record<string, unknown>;
  return {
    turn_hero: list(r.turn_hero),
    turn_villain_after_check: list(r.turn_villain_after_check),
    turn_hero_facing_bet_by_bet: list(r.turn_hero_facing_bet_by_bet),
    turn_villain_by_hero_bet_by_bet: list(r.turn_villain_by_hero_bet_by_bet),
    turn_action_keys: list(r.turn_action_keys),
    river_cards: list<string>(r.river_cards).filter((c) => typeof c === 'string'),
    river_bundles: list<RiverBundle>(r.river_bundles),
    turn_path_bundles: list(r.turn_path_bundles),
    turn_node_strategies: list(r.turn_node_strategies),
  };
}

/** The bundle kept with the result for one first-street line and dealt card, when the result carries it. */
export function bundleForPath(result: SolveTurnOutput, firstKeys: readonly string[], index: number): RiverBundle | null {
  const paths = result.turn_path_bundles;
  if (paths.length === 0) return null;
  const match = paths.find((p) => Array.isArray(p.path_keys) && sameKeys(p.path_keys, firstKeys)) ?? paths[0];
  const bundles = Array.isArray(match.river_bundles) ? match.river_bundles : [];
  const b = bundles[index];
  return b && typeof b === 'object' ? b : null;
}

export function sameKeys(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((k, i) => k === b[i]);
}

/** Counts logged when a slim flop result arrives. */
export function slimBundleSummary(r: SolveTurnOutput) {
  return {
    turnCards: r.river_cards.length,
    heroRows: r.turn_hero.length,
    villainRows: r.turn_villain_after_check.length,
    heroFacingBetByBet: r.turn_hero_facing_bet_by_bet.length,
    villainByHeroBetByBet: r.turn_villain_by_hero_bet_by_bet.length,
    nodeStrategies: r.turn_node_strategies.length,
    pathBundles: r.turn_path_bundles.length,
    riverBundles: r.river_bundles.length,
  };
}
