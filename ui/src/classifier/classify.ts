// Sorts a hand into one made-hand or draw bucket on a board of up to five cards.

import type { BucketKey, SectionKey } from './buckets';
import { DECK, bestHandKind, hasStraight, straightValues, type Card } from './handKind';

export interface Classification {
  bucket: BucketKey;
  section: SectionKey;
}

function sameCard(a: Card, b: Card): boolean {
  return a.rank === b.rank && a.suit === b.suit;
}

/** Top, second and third board rank: distinct rank indices ascending, padded by repeating the last. */
export function boardRanks(board: readonly Card[]): [number, number, number] {
  const r = [...new Set(board.map((c) => c.rank))].sort((a, b) => a - b);
  if (r.length === 0) r.push(12);
  while (r.length < 3) r.push(r[r.length - 1]);
  return [r[0], r[1], r[2]];
}

/** Cards not in `used` that complete a straight when added to them. */
export function straightOuts(used: readonly Card[]): number {
  let outs = 0;
  for (const c of DECK) {
    if (used.some((u) => sameCard(u, c))) continue;
    if (hasStraight([...used, c])) outs++;
  }
  return outs;
}

function maxSuitCount(cards: readonly Card[]): number {
  const n = new Map<string, number>();
  for (const c of cards) n.set(c.suit, (n.get(c.suit) ?? 0) + 1);
  return Math.max(0, ...n.values());
}

/** Four (or `length`) consecutive values in an ascending list of distinct values. */
function hasRunOf(values: readonly number[], length: number): boolean {
  let run = 1;
  for (let i = 1; i < values.length; i++) {
    run = values[i] === values[i - 1] + 1 ? run + 1 : 1;
    if (run >= length) return true;
  }
  return false;
}

function backdoorStraight(values: readonly number[], outs: number): boolean {
  if (outs > 0 || values.length < 3) return false;
  for (let i = 0; i + 2 < values.length; i++) {
    const span = values[i + 2] - values[i];
    if (span >= 2 && span <= 4) return true;
  }
  return false;
}

export function classifyHand(hole: readonly [Card, Card] | readonly Card[], board: readonly Card[]): Classification {
  const cards = [...hole, ...board];
  const { kind, pairRanks } = bestHandKind(cards);
  switch (kind) {
    case 'straight_flush':
    case 'straight':
      return { bucket: 'straight', section: 'VALUE' };
    case 'quads':
      return { bucket: 'quads', section: 'VALUE' };
    case 'full_house':
      return { bucket: 'fullHouse', section: 'VALUE' };
    case 'flush':
      return { bucket: 'flush', section: 'VALUE' };
    case 'trips':
      return { bucket: 'set', section: 'VALUE' };
    case 'two_pair':
      return { bucket: 'twoPair', section: 'VALUE' };
    default:
      break;
  }
  const [top, second, third] = boardRanks(board);
  if (kind === 'one_pair') {
    const p = pairRanks[0];
    if (hole.length === 2 && hole[0].rank === hole[1].rank) {
      if (p < top) return { bucket: 'overpair', section: 'VALUE' };
      if (p === top) return { bucket: 'topPair', section: 'VALUE' };
      if (p === second) return { bucket: 'midPair', section: 'SHOWDOWN' };
      if (p === third) return { bucket: 'weakPair', section: 'SHOWDOWN' };
      return { bucket: 'pocketPairBelow', section: 'SHOWDOWN' };
    }
    if (p === top) return { bucket: 'topPair', section: 'VALUE' };
    if (p === second) return { bucket: 'secondPair', section: 'SHOWDOWN' };
    if (p === third) return { bucket: 'thirdPair', section: 'SHOWDOWN' };
    return { bucket: 'weakPair', section: 'SHOWDOWN' };
  }

  const aceHigh = hole.some((c) => c.rank === 0);
  if (board.length < 5) {
    const outs = straightOuts(cards);
    const values = straightValues(cards);
    const suited = maxSuitCount(cards);
    const flushDraw = suited >= 4;
    const openEnded = outs >= 8 && hasRunOf(values, 4);
    const doubleGut = outs === 8 && !openEnded;
    const gutshot = outs === 4;
    const overcards = hole.length === 2 && hole.every((c) => c.rank < top);
    if (flushDraw && (outs >= 4 || openEnded || doubleGut || gutshot)) return { bucket: 'comboDraw', section: 'DRAWS' };
    if (flushDraw) return { bucket: 'flushDraw', section: 'DRAWS' };
    if (openEnded) return { bucket: 'oesd', section: 'DRAWS' };
    if (doubleGut) return { bucket: 'doubleGutshot', section: 'DRAWS' };
    if (gutshot) return { bucket: 'gutshot', section: 'DRAWS' };
    if (suited === 3) return { bucket: 'backdoorFlush2', section: 'DRAWS' };
    if (backdoorStraight(values, outs)) return { bucket: 'backdoorStraight2', section: 'DRAWS' };
    if (aceHigh) return { bucket: 'aceHigh', section: 'SHOWDOWN' };
    if (overcards) return { bucket: 'overcards', section: 'DRAWS' };
    return { bucket: 'air', section: 'AIR' };
  }
  return aceHigh ? { bucket: 'aceHigh', section: 'SHOWDOWN' } : { bucket: 'air', section: 'AIR' };
}

