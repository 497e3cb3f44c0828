// Cell views of the workspace grids before a result is shown: the range view
// and, with per-hand equities, the equity view.

import type { GridCellView } from '../components/RangeGrid';
import { ALL_CLASSES } from '../poker/handClasses';
import type { RangeRecord } from '../state/appState';
import { equityLabel } from '../equity/display';
import { equityColor } from '../strategy/colors';
import type { PerHandEquities } from '../equity/equityPoll';
import { liveFraction, type Exclusions } from './combos';
import { decorativeValue, EMPTY_CELL, rangeCellLook } from './gridCells';
import { classWeight } from './rangeEdit';

export interface RangeViewInput {
  /** The range shown; null shows a decorative pattern for `seat`. */
  range: RangeRecord | null;
  seat: string;
  board: readonly string[];
  exclusions: Exclusions;
  prefix: string;
}

function background(look: ReturnType<typeof rangeCellLook>): string {
  if (!look.bar) return look.background;
  if (look.bar.height <= 0) return EMPTY_CELL;
  const h = `${Math.round(look.bar.height * 1000) / 10}%`;
  return `linear-gradient(to top, ${look.bar.color} ${h}, ${EMPTY_CELL} ${h})`;
}

export function rangeCellView(input: RangeViewInput, cls: string): GridCellView {
  const w = input.range ? classWeight(input.range, cls) : undefined;
  const inRange = w !== undefined && w > 0;
  const value = input.range ? (inRange ? 100 : 0) : decorativeValue(input.seat, ALL_CLASSES.indexOf(cls));
  const f = input.range && inRange ? liveFraction(cls, input.board, input.exclusions, input.prefix) : 1;
  const look = rangeCellLook({ value, liveFraction: f });
  return {
    text: cls,
    title: `${cls} • ${value}%`,
    background: background(look),
    className: `band-${look.band}`,
    data: { cls, band: look.band, value: String(value), live: String(Math.round(f * 1000) / 1000) },
  };
}

/** The class's equity from a per-hand map keyed by class name ("AKs"), any letter case. */
export function perHandEquity(map: PerHandEquities | null | undefined, cls: string): number | null {
  if (!map) return null;
  const direct = map[cls];
  if (typeof direct === 'number') return direct;
  const up = cls.toUpperCase();
  for (const [k, v] of Object.entries(map)) if (k.toUpperCase() === up && typeof v === 'number') return v;
  return null;
}

/** Equity view of a class in the range: coloured and labelled by its equity; others as in the range view. */
export function equityCellView(input: RangeViewInput, map: PerHandEquities | null, cls: string): GridCellView {
  const e = input.range && (classWeight(input.range, cls) ?? 0) > 0 ? perHandEquity(map, cls) : null;
  if (e === null) return rangeCellView(input, cls);
  return {
    text: equityLabel(e),
    title: `${cls} • ${equityLabel(e)}`,
    background: equityColor(e),
    className: 'band-eq',
    data: { cls, equity: String(e) },
  };
}
