// Turning the spot on the workspace into one of the three solve requests, with
// the refusals the page shows before anything is sent.

import type { SolveFlopInput, SolveInput, SolveTurnInput } from '../bridge/records';
import type { RangeRecord } from '../state/appState';
import { discountedPreset, iterationsFor, solveMethodOf } from '../settings/solveQuality';
import { unsolvableChip, type TreeBetSizes } from '../settings/betSizes';
import { classKey } from '../poker/handClasses';
import type { SpotKey } from './spotKey';
import { comboClass, expandClasses, liveClasses, removeBlocked, weightedClasses, type Exclusions } from '../strategy/combos';

export type SolveKind = 'river' | 'turn' | 'flop';

export interface StreetFractions {
  flop: number[];
  turn: number[];
  river: number[];
}

/** Everything a solve request is built from. */
export interface SolveSpot {
  /** Board card texts in order flop, turn, river, dealt navigation cards in their places. */
  board: string[];
  pot: number;
  stack: number;
  heroRange: RangeRecord;
  villainSeat: string;
  villainRange: RangeRecord;
  heroExclusions: Exclusions;
  villainExclusions: Exclusions;
  fractions: StreetFractions;
  /** The chips the fractions come from, when known: a chip the solver cannot honour is refused. */
  chips?: Partial<TreeBetSizes>;
  quality: string;
  /** How flop and turn solves iterate ("cfr_plus" or "discounted"); absent: CFR+. River solves are always CFR+. */
  method?: string;
  warmup: number;
}

export interface FrozenSpot {
  heroRange: RangeRecord;
  villainRange: RangeRecord;
  river: number[];
  first: number[] | null;
  second: number[] | null;
  /** The pot and the stack the solve was sent: the page's tree starts from exactly these. */
  pot: number;
  stack: number;
  villainSeat: string;
  /** The board the result was solved on (3 to 5 cards); absent when not known. */
  board?: string[];
  /**
   * The spot the result belongs to: set when a solve is sent; null when that
   * spot is not known; absent until a loaded result takes the spot it restored.
   */
  key?: SpotKey | null;
}

export type SolveRequest =
  | { kind: 'river'; input: SolveInput; frozen: FrozenSpot }
  | { kind: 'turn'; input: SolveTurnInput; frozen: FrozenSpot }
  | { kind: 'flop'; input: SolveFlopInput; frozen: FrozenSpot };

export type Prepared = { ok: true; request: SolveRequest } | { ok: false; kind: SolveKind; error: string };

export function solveKindFor(boardCount: number): SolveKind {
  if (boardCount >= 5) return 'river';
  if (boardCount === 4) return 'turn';
  return 'flop';
}

export const MESSAGES = {
  heroEmpty: 'Hero range is empty — select at least one hand.',
  villainEmpty: 'Villain range is empty — select at least one hand.',
  riverBoard: 'Board needs at least 3 cards (flop) to solve.',
  riverSizes: 'No bet sizes configured — check Settings → Tree Configuration.',
  turnBoard: 'Turn solver needs exactly 4 board cards (flop + turn card).',
  turnSizes: 'No turn bet sizes configured — check Settings → Turn Bet Sizes.',
  turnRiverSizes: 'No river bet sizes configured — check Settings → Bet Sizes.',
  flopBoard: 'Flop solver needs at least 3 board cards (flop only).',
  flopHeroEmpty: 'Hero range is empty - select at least one hand.',
  flopVillainEmpty: 'Villain range is empty - select at least one hand.',
  heroBlocked: 'Every combo of the hero range is blocked by the board.',
  villainBlocked: 'Every combo of the villain range is blocked by the board.',
} as const;

/**
 * How a flop or turn request iterates. CFR+ sends the preset's count and
 * nothing more, as requests always have; the discounted method sends its cap
 * as the iterations, with the method and the target (percent of the pot).
 */
function iterationFields(spot: SolveSpot, street: 'flop' | 'turn') {
  if (solveMethodOf(spot.method) === 'discounted') {
    const { target, cap } = discountedPreset(spot.quality);
    return { iterations: cap, extra: { method: 'discounted' as const, target_exploitability: target } };
  }
  return { iterations: iterationsFor(spot.quality, street), extra: {} };
}

/** One weight per combo: its class's weight clamped to 0-1 (not a number: 0); 1 without a class weight. */
export function comboWeights(combos: readonly string[], range: RangeRecord): number[] {
  const byClass = new Map<string, unknown>();
  for (const [k, w] of Object.entries(range.hands ?? {})) byClass.set(classKey(k), w);
  return combos.map((c) => {
    const cls = comboClass(c);
    if (cls === null || !byClass.has(classKey(cls))) return 1;
    const w = byClass.get(classKey(cls));
    if (typeof w !== 'number' || Number.isNaN(w)) return 0;
    return Math.min(1, Math.max(0, w));
  });
}

function sides(spot: SolveSpot, board: readonly string[]) {
  const villainPrefix = `${spot.villainSeat}::`;
  const heroAll = expandClasses(weightedClasses(spot.heroRange), spot.heroExclusions, '');
  const villainAll = expandClasses(weightedClasses(spot.villainRange), spot.villainExclusions, villainPrefix);
  const hero = removeBlocked(heroAll, board);
  const villain = removeBlocked(villainAll, board);
  // A range with combos, every one of them holding a board card, is not empty: it is blocked.
  const heroMissing = hero.length > 0 ? null : heroAll.length > 0 ? MESSAGES.heroBlocked : null;
  const villainMissing = villain.length > 0 ? null : villainAll.length > 0 ? MESSAGES.villainBlocked : null;
  const frozenRanges = {
    heroRange: liveClasses(spot.heroRange, board, spot.heroExclusions, ''),
    villainRange: liveClasses(spot.villainRange, board, spot.villainExclusions, villainPrefix),
    pot: spot.pot,
    stack: spot.stack,
    villainSeat: spot.villainSeat,
    board: board.slice(),
  };
  return { hero, villain, frozenRanges, heroMissing, villainMissing };
}

export function prepareSolve(spot: SolveSpot): Prepared {
  const kind = solveKindFor(spot.board.length);
  const fail = (error: string): Prepared => ({ ok: false, kind, error });
  const f = spot.fractions;
  if (kind === 'river') {
    const board = spot.board.slice();
    const { hero, villain, frozenRanges, heroMissing, villainMissing } = sides(spot, board);
    if (hero.length === 0) return fail(heroMissing ?? MESSAGES.heroEmpty);
    if (villain.length === 0) return fail(villainMissing ?? MESSAGES.villainEmpty);
    if (board.length < 3) return fail(MESSAGES.riverBoard);
    const chip = unsolvableChip(spot.chips ?? {}, ['RIVER']);
    if (chip !== null) return fail(chip);
    if (f.river.length === 0) return fail(MESSAGES.riverSizes);
    const input: SolveInput = {
      hero_range: hero,
      villain_range: villain,
      hero_range_weights: comboWeights(hero, spot.heroRange),
      villain_range_weights: comboWeights(villain, spot.villainRange),
      board,
      pot: spot.pot,
      stack: spot.stack,
      bet_sizes: f.river.slice(),
      iterations: iterationsFor(spot.quality, 'river'),
      warmup_iters: spot.warmup,
      debug_cfr_full_trace: true,
    };
    return { ok: true, request: { kind, input, frozen: { ...frozenRanges, river: f.river.slice(), first: null, second: null } } };
  }
  if (kind === 'turn') {
    const board = spot.board.slice(0, 4);
    const { hero, villain, frozenRanges, heroMissing, villainMissing } = sides(spot, board);
    if (hero.length === 0) return fail(heroMissing ?? MESSAGES.heroEmpty);
    if (villain.length === 0) return fail(villainMissing ?? MESSAGES.villainEmpty);
    if (board.length < 4) return fail(MESSAGES.turnBoard);
    const chip = unsolvableChip(spot.chips ?? {}, ['TURN', 'RIVER']);
    if (chip !== null) return fail(chip);
    if (f.turn.length === 0) return fail(MESSAGES.turnSizes);
    if (f.river.length === 0) return fail(MESSAGES.turnRiverSizes);
    const turnIterations = iterationFields(spot, 'turn');
    const input: SolveTurnInput = {
      hero_range: hero,
      villain_range: villain,
      hero_range_weights: comboWeights(hero, spot.heroRange),
      villain_range_weights: comboWeights(villain, spot.villainRange),
      board,
      pot: spot.pot,
      stack: spot.stack,
      turn_bet_sizes: f.turn.slice(),
      river_bet_sizes: f.river.slice(),
      iterations: turnIterations.iterations,
      warmup_iters: spot.warmup,
      ...turnIterations.extra,
    };
    return { ok: true, request: { kind, input, frozen: { ...frozenRanges, river: f.river.slice(), first: f.turn.slice(), second: null } } };
  }
  if (spot.board.length < 3) return fail(MESSAGES.flopBoard);
  const board = spot.board.slice(0, 3);
  const { hero, villain, frozenRanges, heroMissing, villainMissing } = sides(spot, board);
  if (hero.length === 0) return fail(heroMissing ?? MESSAGES.flopHeroEmpty);
  if (villain.length === 0) return fail(villainMissing ?? MESSAGES.flopVillainEmpty);
  const chip = unsolvableChip(spot.chips ?? {}, ['FLOP', 'TURN', 'RIVER']);
  if (chip !== null) return fail(chip);
  const flopIterations = iterationFields(spot, 'flop');
  const input: SolveFlopInput = {
    hero_range: hero,
    villain_range: villain,
    hero_range_weights: comboWeights(hero, spot.heroRange),
    villain_range_weights: comboWeights(villain, spot.villainRange),
    board,
    pot: spot.pot,
    stack: spot.stack,
    flop_bet_sizes: f.flop.slice(),
    turn_bet_sizes: f.turn.slice(),
    river_bet_sizes: f.river.slice(),
    iterations: flopIterations.iterations,
    warmup_iters: spot.warmup,
    ...flopIterations.extra,
  };
  return {
    ok: true,
    request: { kind: 'flop', input, frozen: { ...frozenRanges, river: f.river.slice(), first: f.flop.slice(), second: f.turn.slice() } },
  };
}

export interface SolverProgressReading {
  current: number;
  total: number;
}

/** A [done, total] reply with total > 0, or null when the reply says nothing usable. */
export function progressReading(reply: unknown): SolverProgressReading | null {
  if (!Array.isArray(reply) || reply.length < 2) return null;
  const [current, total] = reply;
  if (typeof current !== 'number' || typeof total !== 'number' || !(total > 0) || !(current >= 0)) return null;
  return { current, total };
}

/** Progress percent from a [done, total] reply; null when the reply says nothing usable. */
export function progressPercent(reply: unknown): number | null {
  const r = progressReading(reply);
  return r === null ? null : Math.min(100, Math.round((r.current / r.total) * 100));
}

/**
 * Readings of one solve's progress poll. Until a reading is known to be this
 * solve's, the counters may still be the previous solve's: a finished solve
 * leaves them at [total, total], a stopped one where it stopped (`previous`,
 * its last reading). A reading at iteration 0 is the set-up before the first
 * iteration.
 *
 * The counters are shared by every solve that runs, each writing its own
 * iteration and count: beside another solve (one started elsewhere) a reading
 * may pair the other's iteration with this one's count. Given this solve's
 * count (`total`), a reading of another count, past its count, or behind an
 * earlier one is not taken, and `mixed` tells that the readings cannot be
 * trusted to name this solve's iteration.
 */
export function createProgressTracker(previous: SolverProgressReading | null = null, total: number | null = null) {
  let fresh = false;
  let mixed = false;
  let last: SolverProgressReading | null = null;
  return {
    /** Takes a reply; returns the reading when it belongs to this solve. */
    take(reply: unknown): SolverProgressReading | null {
      const r = progressReading(reply);
      if (r === null) return null;
      if (fresh && (r.current > r.total || (total !== null && r.total !== total) || (last !== null && r.current < last.current))) {
        mixed = true;
        return null;
      }
      if (total !== null && r.total !== total) return null;
      if (!fresh && r.current >= r.total) return null;
      if (!fresh && previous && r.current === previous.current && r.total === previous.total) return null;
      fresh = true;
      last = r;
      return r;
    },
    last: () => last,
    /** True once a reading showed another solve counting on the same counters. */
    mixed: () => mixed,
  };
}
