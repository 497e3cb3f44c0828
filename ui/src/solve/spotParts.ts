// A spot's parts: the key a solve of it would carry (the board, the ranges,
// the pot and stacks, and the bet sizes), the whole spot as one text, and the
// names of the parts that differ. A shown result whose parts differ from those
// of the spot now entered belongs to a previous spot.

import { solveKindFor, type SolveSpot } from './inputs';
import type { SpotKey } from './spotKey';

const sortedText = (v: Record<string, unknown>) => JSON.stringify(Object.entries(v ?? {}).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));

/**
 * The parts of the solve a spot would send: the board as sent (a flop solve
 * takes the first three cards, a turn solve four), the ranges as entered,
 * pot and stack, and the sizes of the streets the solve plays. Each part is
 * read on its own, also from a spot that cannot be solved as entered (a range
 * cleared, a flop being chosen), so that an edit names only what it changed.
 */
export function spotKeyOf(spot: SolveSpot): SpotKey {
  const kind = solveKindFor(spot.board.length);
  const board = kind === 'turn' ? spot.board.slice(0, 4) : kind === 'flop' && spot.board.length >= 3 ? spot.board.slice(0, 3) : spot.board;
  const f = spot.fractions;
  return {
    board: JSON.stringify([board]),
    // The ranges as entered: the combos the board removes are the board's part.
    ranges: JSON.stringify([
      sortedText(spot.heroRange.hands),
      sortedText(spot.villainRange.hands),
      sortedText(spot.heroExclusions),
      sortedText(spot.villainExclusions),
      spot.villainSeat,
    ]),
    stakes: JSON.stringify([spot.pot ?? null, spot.stack ?? null]),
    // The sizes are those the fractions carry: a chip SOLVE would refuse does not make a result another spot's.
    sizes: {
      flop: kind === 'flop' ? JSON.stringify(f.flop) : null,
      turn: kind === 'river' ? null : JSON.stringify(f.turn),
      river: JSON.stringify(f.river),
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

/** The names of the parts that differ; none for a result of no known spot, or no spot to compare it with. */
export function changedParts(solved: SpotKey | null, now: SpotKey | null): string[] {
  if (solved === null || now === null) return [];
  return PART_NAMES.filter(([k]) => (k === 'sizes' ? sizesDiffer(solved.sizes, now.sizes) : solved[k] !== now[k])).map(([, name]) => name);
}
