// Five-action mixes per hand class: derived from the charts, edited on the
// Ranges screen, and turned back into ranges.

import { ALL_CLASSES, PAIR_CLASSES, SUITED_CLASSES, classComboCount, classKey } from '../poker/handClasses';
import type { RangeRecord, Scenario } from '../state/appState';
import type { ChartEntry, ChartSource } from './types';

export const MIX_ACTIONS = ['fold', 'call', 'raiseSmall', 'raiseStandard', 'raiseAllIn'] as const;
export type MixAction = (typeof MIX_ACTIONS)[number];

/** Integer percentages summing to 100. */
export type ChartMix = Record<MixAction, number>;

/** One map per action from upper-case class name to percentage; a class in no map is a pure fold. */
export type ChartStrategy = Record<MixAction, Record<string, number>>;

export const ACTION_COLORS: Record<MixAction, string> = {
  fold: '#6b7280',
  call: '#22c55e',
  raiseSmall: '#f87171',
  raiseStandard: '#ef4444',
  raiseAllIn: '#b91c1c',
};

export const LEGEND_LABELS: Record<MixAction, string> = {
  fold: 'Fold',
  call: 'Call',
  raiseSmall: 'Raise (small)',
  raiseStandard: 'Raise (standard)',
  raiseAllIn: 'Raise (all-in)',
};

export const SLIDER_LABELS: Record<MixAction, string> = {
  fold: 'Fold %',
  call: 'Call %',
  raiseSmall: 'Raise small %',
  raiseStandard: 'Raise standard %',
  raiseAllIn: 'Raise all-in %',
};

export const PURE_FOLD: ChartMix = { fold: 100, call: 0, raiseSmall: 0, raiseStandard: 0, raiseAllIn: 0 };

export function emptyStrategy(): ChartStrategy {
  return { fold: {}, call: {}, raiseSmall: {}, raiseStandard: {}, raiseAllIn: {} };
}

export function copyStrategy(s: ChartStrategy): ChartStrategy {
  return {
    fold: { ...s.fold },
    call: { ...s.call },
    raiseSmall: { ...s.raiseSmall },
    raiseStandard: { ...s.raiseStandard },
    raiseAllIn: { ...s.raiseAllIn },
  };
}

function clampPercent(v: number): number {
  if (!Number.isFinite(v)) return 0;
  return Math.round(Math.min(100, Math.max(0, v)));
}

function entryOf(e: ChartEntry): [string, number] {
  return typeof e === 'string' ? [classKey(e), 100] : [classKey(e[0]), clampPercent(e[1])];
}

function entries(list: readonly ChartEntry[] | undefined): [string, number][] {
  return (list ?? []).map(entryOf);
}

/** The five-action strategy a chart stands for. */
export function chartStrategy(chart: ChartSource): ChartStrategy {
  const s = emptyStrategy();
  const put = (key: string, action: MixAction, p: number) => {
    s[action][key] = p;
    s.fold[key] = 100 - p;
  };
  const raises = entries(chart.raiseHands);
  const calls = entries(chart.callHands);
  const allins = entries(chart.allinHands);
  const raiseKeys = new Set(raises.map(([k]) => k));
  const allinKeys = new Set(allins.map(([k]) => k));
  if (chart.scenario === 'open') {
    for (const [k, p] of raises) put(k, 'raiseStandard', p);
  } else if (chart.scenario === 'vs_open') {
    for (const [k, p] of calls) if (!raiseKeys.has(k)) put(k, 'call', p);
    for (const [k, p] of raises) put(k, 'raiseStandard', p);
  } else {
    for (const [k, p] of calls) if (!raiseKeys.has(k) && !allinKeys.has(k)) put(k, 'call', p);
    for (const [k, p] of raises) if (!allinKeys.has(k)) put(k, 'raiseStandard', p);
    for (const [k, p] of allins) put(k, 'raiseAllIn', p);
  }
  return s;
}

/** The chart as a range: weight 1 for every class it plays with any action but fold. */
export function chartRange(chart: ChartSource): RangeRecord {
  const s = chartStrategy(chart);
  const hands: Record<string, number> = {};
  for (const action of ['call', 'raiseSmall', 'raiseStandard', 'raiseAllIn'] as const) {
    for (const [k, p] of Object.entries(s[action])) if (p > 0) hands[k] = 1;
  }
  const range: RangeRecord = {
    name: chart.name,
    position: chart.position,
    stackDepth: chart.stackDepth,
    scenario: chart.scenario,
    hands,
  };
  if (chart.vsPosition !== undefined) range.vsPosition = chart.vsPosition;
  return range;
}

/**
 * Five non-negative values -> integer percentages summing to 100. Integer
 * parts first, then the missing points one each by decreasing fractional part
 * (ties in action order). Values that are negative or not numbers count as 0.
 */
export function largestRemainder(values: readonly number[]): ChartMix {
  const v = MIX_ACTIONS.map((_, i) => {
    const x = values[i];
    return Number.isFinite(x) && x > 0 ? x : 0;
  });
  const sum = v.reduce((a, b) => a + b, 0);
  if (!(sum > 0)) return { ...PURE_FOLD };
  const shares = v.map((x) => (x / sum) * 100);
  const ints = shares.map((x) => Math.floor(x));
  let missing = 100 - ints.reduce((a, b) => a + b, 0);
  const order = [0, 1, 2, 3, 4].sort((a, b) => shares[b] - ints[b] - (shares[a] - ints[a]) || a - b);
  for (let k = 0; missing > 0; k++, missing--) ints[order[k % 5]] += 1;
  return {
    fold: ints[0],
    call: ints[1],
    raiseSmall: ints[2],
    raiseStandard: ints[3],
    raiseAllIn: ints[4],
  };
}

function inAnyMap(s: ChartStrategy, key: string): boolean {
  return MIX_ACTIONS.some((a) => Object.hasOwn(s[a], key));
}

/** A class's mix; a class in no map is a pure fold. */
export function mixOf(s: ChartStrategy, cls: string): ChartMix {
  const key = classKey(cls);
  if (!inAnyMap(s, key)) return { ...PURE_FOLD };
  return largestRemainder(MIX_ACTIONS.map((a) => (Object.hasOwn(s[a], key) ? s[a][key] : 0)));
}

/** Stores a class's mix; a pure fold removes the class from every map. */
export function setMix(s: ChartStrategy, cls: string, mix: ChartMix): ChartStrategy {
  const key = classKey(cls);
  const next = copyStrategy(s);
  for (const a of MIX_ACTIONS) {
    if (mix.fold >= 100) delete next[a][key];
    else next[a][key] = mix[a];
  }
  return next;
}

/**
 * Moves one slider: the action gets v (0-100, whole), the other four share the
 * rest in proportion to their current values (equally when all are 0).
 */
export function editMix(mix: ChartMix, action: MixAction, v: number): ChartMix {
  const d = clampPercent(v);
  const others = MIX_ACTIONS.filter((a) => a !== action);
  const rest = others.reduce((sum, a) => sum + Math.max(0, mix[a]), 0);
  const values = { ...mix, [action]: d } as ChartMix;
  for (const a of others) {
    if (d >= 100) values[a] = 0;
    else if (rest <= 0) values[a] = (100 - d) / others.length;
    else values[a] = (Math.max(0, mix[a]) / rest) * (100 - d);
  }
  return largestRemainder(MIX_ACTIONS.map((a) => values[a]));
}

/** Share of the class that is played (anything but fold). */
export function playedShare(mix: ChartMix): number {
  return 100 - mix.fold;
}

/** Combos played: sum over classes of combos x played share, to three decimals. */
export function selectedCombos(s: ChartStrategy): number {
  const keys = new Set<string>();
  for (const a of MIX_ACTIONS) for (const k of Object.keys(s[a])) keys.add(k);
  let total = 0;
  for (const k of keys) total += (classComboCount(k) * playedShare(mixOf(s, k))) / 100;
  return Math.round(total * 1000) / 1000;
}

export const PRESETS = ['All', 'Pocket', 'Broadway', 'Suited', 'Clear'] as const;
export type Preset = (typeof PRESETS)[number];

export const BROADWAY_CLASSES: readonly string[] = [
  'AKs', 'AKo', 'AQs', 'AQo', 'AJs', 'AJo', 'ATs', 'ATo', 'KQs', 'KQo',
  'KJs', 'KJo', 'KTs', 'KTo', 'QJs', 'QJo', 'QTs', 'QTo', 'JTs', 'JTo',
];

/** A preset's strategy: its classes as pure standard raises (open) or pure calls (other scenarios). */
export function presetStrategy(preset: Preset, scenario: Scenario): ChartStrategy {
  const s = emptyStrategy();
  const classes =
    preset === 'All' ? ALL_CLASSES
    : preset === 'Pocket' ? PAIR_CLASSES
    : preset === 'Broadway' ? BROADWAY_CLASSES
    : preset === 'Suited' ? SUITED_CLASSES
    : [];
  const action: MixAction = scenario === 'open' ? 'raiseStandard' : 'call';
  for (const c of classes) {
    const key = classKey(c);
    s[action][key] = 100;
    s.fold[key] = 0;
  }
  return s;
}
