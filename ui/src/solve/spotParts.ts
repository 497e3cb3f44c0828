// A spot's parts: the key a solve of it would carry (the board, the ranges,
// the pot and stacks, and the bet sizes), the whole spot as one text, and the
// names of the parts that differ. A shown result whose parts differ from those
// of the spot now entered belongs to a previous spot.

import { prepareSolve, type SolveSpot } from './inputs';
import type { SpotKey } from './spotKey';

const sortedText = (v: Record<string, unknown>) => JSON.stringify(Object.entries(v ?? {}).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));

/** The parts of the solve a spot would send; null when the spot cannot be solved as entered. */
export function spotKeyOf(spot: SolveSpot): SpotKey | null {
  // The sizes are those the fractions carry: a chip SOLVE would refuse does not make a result another spot's.
  const prepared = prepareSolve({ ...spot, chips: undefined });
  if (!prepared.ok) return null;
  const r = prepared.request;
  const input = r.input as unknown as Record<string, unknown>;
  const text = (...keys: string[]) => JSON.stringify(keys.map((k) => input[k] ?? null));
  return {
    board: text('board'),
    // The ranges as entered: the combos the board removes are the board's part.
    ranges: JSON.stringify([
      sortedText(spot.heroRange.hands),
      sortedText(spot.villainRange.hands),
      sortedText(spot.heroExclusions),
      sortedText(spot.villainExclusions),
      spot.villainSeat,
    ]),
    stakes: text('pot', 'stack'),
    sizes: {
      flop: r.kind === 'flop' ? JSON.stringify(r.frozen.first) : null,
      turn: r.kind === 'flop' ? JSON.stringify(r.frozen.second) : r.kind === 'turn' ? JSON.stringify(r.frozen.first) : null,
      river: JSON.stringify(r.frozen.river),
    },
  };
}

/** The spot as one text: every part a solve is built from, so that an edit to any of them changes it. */
export function solveSpotText(spot: SolveSpot): string {
  return JSON.stringify([
    spot.board,
    spot.pot,
    spot.stack,
    sortedText(spot.heroRange.hands),
    spot.villainSeat,
    sortedText(spot.villainRange.hands),
    sortedText(spot.heroExclusions),
    sortedText(spot.villainExclusions),
    spot.fractions,
    spot.chips ?? null,
    spot.quality,
    spot.method ?? null,
  ]);
}

const PART_NAMES: [keyof SpotKey, string][] = [
  ['board', 'board'],
  ['ranges', 'ranges'],
  ['stakes', 'pot and stacks'],
  ['sizes', 'bet sizes'],
];

// Sizes differ when a street both play is given other sizes (a board of
// another length plays other streets: that is told as the board).
function sizesDiffer(a: SpotKey['sizes'], b: SpotKey['sizes']): boolean {
  return (['flop', 'turn', 'river'] as const).some((s) => a[s] !== null && b[s] !== null && a[s] !== b[s]);
}

/**
 * The names of the parts that differ. A result always has its parts; a spot
 * that cannot be solved as entered differs in every part.
 */
export function changedParts(solved: SpotKey | null, now: SpotKey | null): string[] {
  if (solved === null) return [];
  if (now === null) return PART_NAMES.map(([, name]) => name);
  return PART_NAMES.filter(([k]) => (k === 'sizes' ? sizesDiffer(solved.sizes, now.sizes) : solved[k] !== now[k])).map(([, name]) => name);
}
