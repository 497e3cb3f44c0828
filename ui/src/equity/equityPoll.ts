// The live range-versus-range equity of the spot: a description of the spot
// as one text (so unchanged spots send nothing), the request set sent for a
// changed spot, and how the replies become the figures on screen.

import type { RangeEquityInput, RangeEquityOutput } from '../bridge/records';
import type { RangeRecord } from '../state/appState';
import { normalizeCardText } from '../workspace/cards';
import { expandClasses, isBlocked, removeBlocked, villainPrefix, weightedClasses, type Exclusions } from '../workspace/combos';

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
  /** The spot's figures are not known (it changed while a solve ran): none is shown rather than another spot's. */
  unknown?: boolean;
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
  /** The villain index of each entry of `main.villain_ranges`: only villains with a live combo are asked about. */
  mainVillains: number[];
  /** One per villain; null for a villain without a live combo. */
  perVillain: (RangeEquityInput | null)[];
}

/** The hole cards when they are two cards forming a combo of the hero's that no board card blocks; null otherwise. */
export function liveHeroHand(holeCards: readonly string[], heroCombos: readonly string[], board: readonly string[]): string[] | null {
  if (holeCards.length !== 2) return null;
  const a = normalizeCardText(holeCards[0]);
  const b = normalizeCardText(holeCards[1]);
  if (a === null || b === null || a === b || isBlocked(a + b, board)) return null;
  const held = heroCombos.some((c) => {
    const x = normalizeCardText(c.slice(0, 2));
    const y = normalizeCardText(c.slice(2, 4));
    return (x === a && y === b) || (x === b && y === a);
  });
  return held ? [...holeCards] : null;
}

/**
 * The hero-against-the-villains request and each villain's own request. A
 * villain without a live combo is in neither (the back end refuses a range
 * the board blocks whole); board-blocked combos of the others stay in.
 */
export function buildEquityRequests(spot: EquitySpot): EquityRequests {
  const hero = expandClasses(weightedClasses(spot.heroRange), spot.heroExclusions, '');
  const villains = spot.villains.map((v) =>
    expandClasses(weightedClasses(v.range), spot.villainExclusions, villainPrefix(v.seat)),
  );
  const mainVillains = villains.flatMap((combos, i) => (removeBlocked(combos, spot.board).length > 0 ? [i] : []));
  const main: RangeEquityInput = { hero_range: hero, villain_ranges: mainVillains.map((i) => villains[i]), board: [...spot.board] };
  const hand = liveHeroHand(spot.holeCards, hero, spot.board);
  if (hand) main.hero_hand = hand;
  const perVillain = villains.map((combos, i) =>
    !mainVillains.includes(i)
      ? null
      : {
          hero_range: combos,
          villain_ranges: [hero, ...mainVillains.filter((j) => j !== i).map((j) => villains[j])],
          board: [...spot.board],
        },
  );
  return { main, mainVillains, perVillain };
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

/**
 * The figures from the replies. `mainVillains` gives the villain index of each
 * equity the main reply lists (by default, the list is in villain order); a
 * villain not asked about has none. With one villain asked about, its equity
 * is the hero's complement.
 */
export function equityFromReplies(
  main: RangeEquityOutput,
  perVillain: (RangeEquityOutput | null)[],
  mainVillains?: readonly number[],
): EquityResult {
  const heroRangeEquity = num(main?.hero_range_equity);
  const listed = Array.isArray(main?.villain_equities) ? main.villain_equities.map(num) : [];
  const asked = mainVillains ?? listed.map((_, i) => i);
  const villainEquities: (number | null)[] = Array.from({ length: mainVillains ? perVillain.length : listed.length }, () => null);
  asked.forEach((v, k) => {
    villainEquities[v] = asked.length === 1 ? (heroRangeEquity === null ? null : 100 - heroRangeEquity) : listed[k] ?? null;
  });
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

/** No figures while the spot's are not known. */
export function unknownEquity(villains: number): EquityResult {
  return { ...noEquity(villains), unknown: true };
}

export function newRequestId(now: () => number = Date.now, random: () => number = Math.random): string {
  return `${now()}-${random().toString(16).slice(2)}`;
}

export interface EquityPollerDeps {
  /** Rejects with the command's error text (a string) when the back end refuses the request, with an Error when it could not be asked. */
  send: (input: RangeEquityInput) => Promise<RangeEquityOutput>;
  apply: (result: EquityResult) => void;
  log?: (...args: unknown[]) => void;
  warn?: (...args: unknown[]) => void;
  requestId?: () => string;
}

export interface EquityPoller {
  /**
   * One poll tick; resolves when the request set it started (if any) has
   * settled. While `solving` nothing is asked: a spot changed since its
   * figures were read then shows none until it is read again.
   */
  tick(spot: EquitySpot, solving: boolean): Promise<void>;
}

/**
 * At most one request set per spot text is in flight; a changed spot starts a
 * new set whose id supersedes the old one, whose replies are then dropped. A
 * set that could not be sent clears the in-flight mark so the next tick tries
 * again; a request the back end refuses shows no figures for what it asked and
 * is not sent again until the spot changes. The figures shown are always those
 * of the spot last read (`lastHash`), or none.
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
      if (spot.board.length < 3) return;
      const text = equityStateText(spot);
      if (solving) {
        // The poll pauses while a solve runs: another spot's figures, shown or
        // on their way, are not this one's.
        if (inFlightHash !== null && inFlightHash !== text) {
          currentId = makeId();
          inFlightHash = null;
        }
        if (lastHash !== null && lastHash !== text) {
          lastHash = null;
          deps.apply(unknownEquity(spot.villains.length));
        }
        return;
      }
      if (text === lastHash || text === inFlightHash) return;
      const { main, mainVillains, perVillain } = buildEquityRequests(spot);
      // An empty side, or one whose every combo holds a board card, has no
      // equity: nothing is asked (the back end refuses it), and the old figures go.
      if (removeBlocked(main.hero_range, spot.board).length === 0 || mainVillains.length === 0) {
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
      const ask = (input: RangeEquityInput | null): Promise<RangeEquityOutput | null> => {
        if (!input) return Promise.resolve(null);
        try {
          return deps.send(input);
        } catch (e) {
          return Promise.reject(e);
        }
      };
      const [mainReply, ...villainReplies] = await Promise.allSettled([ask(main), ...perVillain.map(ask)]);
      if (currentId !== id) return;
      const settled = [mainReply, ...villainReplies];
      const unsent = settled.find((r) => r.status === 'rejected' && typeof r.reason !== 'string');
      if (unsent) {
        warn('[equity-poll] compute_range_equity failed:', (unsent as PromiseRejectedResult).reason);
        if (inFlightHash === text) inFlightHash = null;
        return;
      }
      for (const r of settled) if (r.status === 'rejected') warn('[equity-poll] compute_range_equity refused:', r.reason);
      const villains = villainReplies.map((r) => (r.status === 'fulfilled' ? r.value : null));
      deps.apply(
        mainReply.status === 'fulfilled' && mainReply.value
          ? equityFromReplies(mainReply.value, villains, mainVillains)
          : { ...noEquity(spot.villains.length), villainPerHand: villains.map((r) => (r ? perHand(r.per_hand_equities) : null)) },
      );
      lastHash = text;
      if (inFlightHash === text) inFlightHash = null;
    },
  };
}
