// The live range-versus-range equity of the spot: a description of the spot
// as one text (so unchanged spots send nothing), the request set sent for a
// changed spot, and how the replies become the figures on screen.

import type { RangeEquityInput, RangeEquityOutput } from '../bridge/records';
import type { RangeRecord } from '../state/appState';
import { expandClasses, removeBlocked, villainPrefix, weightedClasses, type Exclusions } from '../workspace/combos';

export interface EquityState {
  heroRangeEquity: number | null;
  heroHandEquity: number | null;
  /** One per villain, in villain order. */
  villainEquities: (number | null)[];
}

/** Hand class -> equity as a fraction 0-1. */
export type PerHandEquities = Record<string, number | null>;

export interface EquityResult {
  state: EquityState;
  heroPerHand: PerHandEquities;
  /** Per villain, its own per-hand map or null. */
  villainPerHand: (PerHandEquities | null)[];
}

export interface EquitySpot {
  board: string[];
  /** The hero range as shown (the frozen one while a result is shown). */
  heroRange: RangeRecord;
  /** Each villain's seat and range (its own or its seat's default). */
  villains: { seat: string; range: RangeRecord }[];
  holeCards: string[];
  heroExclusions: Exclusions;
  villainExclusions: Exclusions;
}

/** "key=c1+c2;key2=c3", keys and combos sorted. */
export function exclusionsText(ex: Exclusions): string {
  return Object.keys(ex)
    .sort()
    .map((k) => `${k}=${[...(ex[k] ?? [])].sort().join('+')}`)
    .join(';');
}

/**
 * The spot as one text: board, hero classes, villains' classes, hole cards and
 * both exclusion maps. Weights are left out: only membership changes equity requests.
 */
export function equityStateText(spot: EquitySpot): string {
  return [
    spot.board.join('|'),
    weightedClasses(spot.heroRange).sort().join(','),
    spot.villains.map((v) => weightedClasses(v.range).sort().join(',')).join('|'),
    spot.holeCards.join('|'),
    `HX${exclusionsText(spot.heroExclusions)}`,
    `VX${exclusionsText(spot.villainExclusions)}`,
  ].join('::');
}

export interface EquityRequests {
  main: RangeEquityInput;
  /** One per villain; null for a villain without combos. */
  perVillain: (RangeEquityInput | null)[];
}

/** The hero-against-all request and each villain's own request (none for a villain without a live combo). Board-blocked combos stay in. */
export function buildEquityRequests(spot: EquitySpot): EquityRequests {
  const hero = expandClasses(weightedClasses(spot.heroRange), spot.heroExclusions, '');
  const villains = spot.villains.map((v) =>
    expandClasses(weightedClasses(v.range), spot.villainExclusions, villainPrefix(v.seat)),
  );
  const main: RangeEquityInput = { hero_range: hero, villain_ranges: villains, board: [...spot.board] };
  if (spot.holeCards.length > 0) main.hero_hand = [...spot.holeCards];
  const perVillain = villains.map((combos, i) =>
    removeBlocked(combos, spot.board).length === 0
      ? null
      : {
          hero_range: combos,
          villain_ranges: [hero, ...villains.filter((_, j) => j !== i)],
          board: [...spot.board],
        },
  );
  return { main, perVillain };
}

function num(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

function perHand(v: unknown): PerHandEquities {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return {};
  const out: PerHandEquities = {};
  for (const [k, x] of Object.entries(v as Record<string, unknown>)) out[k] = num(x);
  return out;
}

/** The figures from the replies; with one villain its equity is the hero's complement. */
export function equityFromReplies(main: RangeEquityOutput, perVillain: (RangeEquityOutput | null)[]): EquityResult {
  const heroRangeEquity = num(main?.hero_range_equity);
  const listed = Array.isArray(main?.villain_equities) ? main.villain_equities.map(num) : [];
  const villainEquities =
    listed.length === 1 ? [heroRangeEquity === null ? null : 100 - heroRangeEquity] : listed;
  return {
    state: { heroRangeEquity, heroHandEquity: num(main?.hero_hand_equity), villainEquities },
    heroPerHand: perHand(main?.per_hand_equities),
    villainPerHand: perVillain.map((r) => (r ? perHand(r.per_hand_equities) : null)),
  };
}

/** The figures of a spot with an empty side: none. */
export function noEquity(villains: number): EquityResult {
  return {
    state: { heroRangeEquity: null, heroHandEquity: null, villainEquities: Array.from({ length: villains }, () => null) },
    heroPerHand: {},
    villainPerHand: Array.from({ length: villains }, () => null),
  };
}

export function newRequestId(now: () => number = Date.now, random: () => number = Math.random): string {
  return `${now()}-${random().toString(16).slice(2)}`;
}

export interface EquityPollerDeps {
  send: (input: RangeEquityInput) => Promise<RangeEquityOutput>;
  apply: (result: EquityResult) => void;
  log?: (...args: unknown[]) => void;
  warn?: (...args: unknown[]) => void;
  requestId?: () => string;
}

export interface EquityPoller {
  /** One poll tick; resolves when the request set it started (if any) has settled. */
  tick(spot: EquitySpot, solving: boolean): Promise<void>;
}

/**
 * At most one request set per spot text is in flight; a changed spot starts a
 * new set whose id supersedes the old one, whose replies are then dropped. A
 * failed set clears the in-flight mark so the next tick tries again.
 */
export function createEquityPoller(deps: EquityPollerDeps): EquityPoller {
  let lastHash: string | null = null;
  let inFlightHash: string | null = null;
  let currentId: string | null = null;
  const log = deps.log ?? ((...a: unknown[]) => console.log(...a));
  const warn = deps.warn ?? ((...a: unknown[]) => console.warn(...a));
  const makeId = deps.requestId ?? (() => newRequestId());

  return {
    async tick(spot, solving) {
      if (solving || spot.board.length < 3) return;
      const text = equityStateText(spot);
      if (text === lastHash || text === inFlightHash) return;
      const { main, perVillain } = buildEquityRequests(spot);
      // An empty side, or one whose every combo holds a board card, has no
      // equity: nothing is asked (the back end would answer a made-up 50 %), and the old figures go.
      const live = (combos: readonly string[]) => removeBlocked(combos, spot.board).length > 0;
      if (!live(main.hero_range) || perVillain.every((v) => v === null || !live(v.hero_range))) {
        currentId = makeId();
        inFlightHash = null;
        lastHash = text;
        deps.apply(noEquity(spot.villains.length));
        return;
      }
      log('[equity-poll] STATE CHANGED', {
        board: spot.board,
        boardLength: spot.board.length,
        prevHash: (lastHash ?? '').slice(0, 40),
        newHash: text.slice(0, 40),
      });
      inFlightHash = text;
      const id = makeId();
      currentId = id;
      try {
        const [mainReply, ...villainReplies] = await Promise.all([
          deps.send(main),
          ...perVillain.map((input) => (input ? deps.send(input) : Promise.resolve(null))),
        ]);
        if (currentId !== id) return;
        const result = equityFromReplies(mainReply as RangeEquityOutput, villainReplies as (RangeEquityOutput | null)[]);
        // A villain without combos has no equity, whatever the reply lists.
        const villainEquities = result.state.villainEquities.map((e, i) => (perVillain[i] === null ? null : e));
        deps.apply({ ...result, state: { ...result.state, villainEquities } });
        lastHash = text;
        if (inFlightHash === text) inFlightHash = null;
      } catch (e) {
        warn('[equity-poll] compute_range_equity failed:', e);
        if (currentId === id && inFlightHash === text) inFlightHash = null;
      }
    },
  };
}
