// Editing a range from the workspace grids, the Hand panel and the range picker.

import { classKey, isClassName } from '../poker/handClasses';
import { heroTestRange, type Player, type RangeRecord } from '../state/appState';
import { defaultVillainRange } from '../charts/chartRanges';

export function hasWeightedClass(range: RangeRecord | null | undefined): boolean {
  if (!range || !range.hands) return false;
  return Object.entries(range.hands).some(([k, w]) => isClassName(k) && typeof w === 'number' && w > 0);
}

/** The first class of a range with a weight above 0, as displayed ("AKs"), or null. */
export function firstWeightedClass(range: RangeRecord | null | undefined): string | null {
  if (!range || !range.hands) return null;
  for (const [k, w] of Object.entries(range.hands)) {
    if (isClassName(k) && typeof w === 'number' && w > 0) return displayName(k);
  }
  return null;
}

function displayName(key: string): string {
  const up = key.toUpperCase();
  return up.length === 2 ? up : up.slice(0, 2) + up[2].toLowerCase();
}

/** The hero's range: CO's own, or the hero test range when CO has no weighted class. */
export function heroRangeOf(players: readonly Player[]): RangeRecord {
  const co = players.find((p) => p.id === 'CO');
  return co && hasWeightedClass(co.range) ? co.range! : heroTestRange();
}

/** A villain's range: its own, or the opening chart of its seat at the nearest depth. */
export function villainRangeOf(player: Player): RangeRecord {
  return player.range ?? defaultVillainRange(player.position, player.stackBB);
}

/** A class's weight in a range (the upper-case key), or undefined when the key is absent. */
export function classWeight(range: RangeRecord | null | undefined, cls: string): number | undefined {
  const w = range?.hands?.[classKey(cls)];
  return typeof w === 'number' ? w : undefined;
}

export function isClassIn(range: RangeRecord | null | undefined, cls: string): boolean {
  const w = classWeight(range, cls);
  return w !== undefined && w > 0;
}

function clamp01(v: number): number {
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
}

/** A copy of the range with one class's weight set (clamped to 0-1). */
export function setClassWeight(range: RangeRecord, cls: string, weight: number): RangeRecord {
  return { ...range, hands: { ...(range.hands ?? {}), [classKey(cls)]: clamp01(weight) } };
}

/** A grid click: a class in the range goes to weight 0, any other to weight 1. */
export function toggleClass(range: RangeRecord, cls: string): RangeRecord {
  return setClassWeight(range, cls, isClassIn(range, cls) ? 0 : 1);
}

/** A weight as a whole percent; a weight above 1 is taken as already a percent. */
export function weightPercent(weight: number | undefined): number {
  if (weight === undefined || !Number.isFinite(weight)) return 0;
  return Math.round(weight > 1 ? weight : weight * 100);
}

/** The Range Weight field's text as a weight 0-1, or null when it is not a number. */
export function parseWeightField(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const v = Number(trimmed);
  if (!Number.isFinite(v)) return null;
  return Math.min(100, Math.max(0, v)) / 100;
}

/** A range name cut to 14 characters plus an ellipsis. */
export function shortRangeName(name: string): string {
  return name.length > 14 ? `${name.slice(0, 14)}…` : name;
}

/** What makes two ranges the same for the picker. */
export function rangeSignature(range: RangeRecord | null | undefined): string {
  if (!range) return '';
  const keys = Object.entries(range.hands ?? {})
    .filter(([, w]) => typeof w === 'number' && w > 0)
    .map(([k]) => k)
    .sort();
  return [range.position, range.stackDepth, range.scenario, range.vsPosition ?? '', keys.join(',')].join('|');
}

/** The picker's second line: "BTN • 50bb" and "open" or "vs CO". */
export function pickerMeta(range: RangeRecord): { where: string; scenario: string } {
  return {
    where: `${range.position} • ${range.stackDepth}bb`,
    scenario: range.scenario === 'open' ? 'open' : `vs ${range.vsPosition ?? '?'}`,
  };
}

/** The picker's rows: built-in charts then saved ranges, filtered by a case-insensitive name search. */
export function pickerRows(builtIn: readonly RangeRecord[], saved: readonly RangeRecord[], query: string): RangeRecord[] {
  const q = query.trim().toLowerCase();
  return [...builtIn, ...saved].filter((r) => q === '' || r.name.toLowerCase().includes(q));
}

/** A deep copy, so a range taken from the picker shares nothing with its source. */
export function copyRange(range: RangeRecord): RangeRecord {
  return { ...range, hands: { ...(range.hands ?? {}) } };
}
