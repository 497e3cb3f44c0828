// Result records read back from a saved document are normalised before the
// views see them, so a document with missing fields shows no strategy rather
// than breaking the page.

import type { SolveOutput, SolveTurnOutput } from '../bridge/records';

const BUNDLE_LISTS = ['hero', 'villain', 'hero_facing_bet', 'hero_facing_bet_by_bet', 'villain_facing_bet_by_bet', 'river_node_strategies'] as const;

function list<T>(v: unknown): T[] {
  return Array.isArray(v) ? (v as T[]) : [];
}

/** A record with a list `hero` keeps its lists (others default to empty); a bare list is `hero`; anything else is empty. */
export function normalizeBundle(raw: unknown): SolveOutput {
  const out = Object.fromEntries(BUNDLE_LISTS.map((k) => [k, []])) as unknown as SolveOutput;
  if (Array.isArray(raw)) return { ...out, hero: raw };
  if (typeof raw === 'object' && raw !== null && Array.isArray((raw as { hero?: unknown }).hero)) {
    const r = raw as Record<string, unknown>;
    return { ...r, ...Object.fromEntries(BUNDLE_LISTS.map((k) => [k, list(r[k])])) } as unknown as SolveOutput;
  }
  return out;
}

const TURN_LISTS = [
  'turn_hero',
  'turn_villain_after_check',
  'turn_hero_facing_bet_by_bet',
  'turn_villain_by_hero_bet_by_bet',
  'turn_action_keys',
  'river_cards',
  'river_bundles',
  'turn_path_bundles',
  'turn_node_strategies',
] as const;

/** A multi-street result with every list field present; null for anything that is not an object. */
export function normalizeTurnOutput(raw: unknown): SolveTurnOutput | null {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  return { ...r, ...Object.fromEntries(TURN_LISTS.map((k) => [k, list(r[k])])) } as unknown as SolveTurnOutput;
}
