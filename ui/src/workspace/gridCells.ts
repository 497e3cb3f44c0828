// How a class looks on a range grid in the range view: colour band by range
// value, partly-live colour when board cards or exclusions remove combos, and
// the weight fill drawn from the bottom of the cell.

export const EMPTY_CELL = 'rgba(6, 19, 33, 0.72)';
const FULL_CELL = 'rgba(43, 220, 127, 0.92)';
const HALF_CELL = 'rgba(31, 230, 199, 0.52)';
const LOW_CELL = 'rgba(11, 88, 92, 0.55)';

export type Band = 'z' | 'hi' | 'mid' | 'lo';

export function bandOf(value: number): Band {
  if (!(value > 0)) return 'z';
  if (value >= 100) return 'hi';
  if (value >= 50) return 'mid';
  return 'lo';
}

export function valueColor(value: number): string {
  switch (bandOf(value)) {
    case 'z':
      return EMPTY_CELL;
    case 'hi':
      return FULL_CELL;
    case 'mid':
      return HALF_CELL;
    default:
      return LOW_CELL;
  }
}

/** Colour of a class in the range with only a share f < 1 of its combos live. */
export function partlyLiveColor(f: number): string {
  const a = 0.3 + 0.55 * Math.min(1, Math.max(0, f));
  return `rgba(43, 220, 127, ${Number(a.toFixed(4))})`;
}

export interface CellFillInput {
  /** Range value 0-100. */
  value: number;
  /** Reach 0-1 when reach is shown; 1 otherwise. */
  reach?: number;
  /** Class weight 0-1. */
  weight?: number;
  reachLabels?: boolean;
  hasReachMap?: boolean;
}

/** Filled height of a cell, 0-1. The class weight counts only with reach labels on and no reach map. */
export function fillHeight({ value, reach = 1, weight = 1, reachLabels = false, hasReachMap = false }: CellFillInput): number {
  const factor = reachLabels && !hasReachMap ? weight : 1;
  const w = (value / 100) * reach * factor;
  return Number.isFinite(w) ? Math.min(1, Math.max(0, w)) : 0;
}

export interface RangeCellLook {
  /** Background of the whole cell. */
  background: string;
  band: Band;
  /** A bar drawn from the bottom, when the cell is not filled to the top. */
  bar: { height: number; color: string } | null;
}

export function rangeCellLook(input: CellFillInput & { liveFraction?: number }): RangeCellLook {
  const band = bandOf(input.value);
  let color = valueColor(input.value);
  const f = input.liveFraction ?? 1;
  if (input.value > 0 && f < 1) color = partlyLiveColor(f);
  const w = fillHeight(input);
  if (w < 0.995) {
    return { background: EMPTY_CELL, band, bar: { height: w === 0 ? 0 : Math.max(0.1, w), color } };
  }
  return { background: color, band, bar: null };
}

/** A stable decorative value 0-100 for a villain seat that has no range to show. */
export function decorativeValue(seat: string, index: number): number {
  let h = 7;
  for (const ch of seat) h = (h * 31 + ch.charCodeAt(0)) % 9973;
  const v = (h * 17 + index * 37 + ((index * index) % 11) * 13) % 101;
  return v < 60 ? 0 : v;
}
