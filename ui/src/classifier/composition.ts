// What a range holds on a board: every live combo sorted into a bucket,
// weighted by its class's weight.

import { SECTIONS, type BucketKey, type SectionKey } from './buckets';
import { classifyHand } from './classify';
import { DECK, parseCard, type Card } from './handKind';
import { RANKS } from '../poker/handClasses';

export interface BucketFigure {
  /** Share of the range's total weight, in percent. */
  pct: number;
  /** Number of combos counted. */
  combos: number;
}

export type Composition = Record<SectionKey, Partial<Record<BucketKey, BucketFigure>>>;

/** Class name of two cards as on the grid ("AKs", "AKo", "AA"). */
export function comboClassName(a: Card, b: Card): string {
  const [hi, lo] = a.rank <= b.rank ? [a, b] : [b, a];
  if (hi.rank === lo.rank) return RANKS[hi.rank] + RANKS[lo.rank];
  return RANKS[hi.rank] + RANKS[lo.rank] + (hi.suit === lo.suit ? 's' : 'o');
}

export function emptyComposition(): Composition {
  const out = {} as Composition;
  for (const s of SECTIONS) {
    out[s.key] = {};
    for (const b of s.buckets) out[s.key][b.key] = { pct: 0, combos: 0 };
  }
  return out;
}

function parseBoard(board: readonly string[]): Card[] {
  return board.map(parseCard).filter((c): c is Card => c !== null).slice(0, 5);
}

/** Every two-card combo with no card on the board, with its classification. */
function liveCombos(board: readonly Card[]): { cls: string; bucket: BucketKey; section: SectionKey }[] {
  const onBoard = (c: Card) => board.some((b) => b.rank === c.rank && b.suit === c.suit);
  const out: { cls: string; bucket: BucketKey; section: SectionKey }[] = [];
  for (let i = 0; i < DECK.length; i++) {
    if (onBoard(DECK[i])) continue;
    for (let j = i + 1; j < DECK.length; j++) {
      if (onBoard(DECK[j])) continue;
      const { bucket, section } = classifyHand([DECK[i], DECK[j]], board);
      out.push({ cls: comboClassName(DECK[i], DECK[j]), bucket, section });
    }
  }
  return out;
}

// The classification depends on the board only; ranges change more often.
let cachedBoardKey = '';
let cachedCombos: ReturnType<typeof liveCombos> = [];

function classifiedCombos(board: readonly string[]) {
  const cards = parseBoard(board);
  const key = cards.map((c) => `${c.rank}${c.suit}`).join(',');
  if (key !== cachedBoardKey || cachedCombos.length === 0) {
    cachedCombos = liveCombos(cards);
    cachedBoardKey = key;
  }
  return cachedCombos;
}

/** The composition of a range given as class -> weight (keys compared in upper case). */
export function composition(board: readonly string[], weights: Record<string, number>): Composition {
  const byKey = new Map<string, number>();
  for (const [k, w] of Object.entries(weights ?? {})) byKey.set(k.toUpperCase(), w);
  const out = emptyComposition();
  let total = 0;
  for (const c of classifiedCombos(board)) {
    const w = byKey.get(c.cls.toUpperCase());
    if (typeof w !== 'number' || !(w > 0)) continue;
    total += w;
    const fig = out[c.section][c.bucket]!;
    fig.pct += w;
    fig.combos += 1;
  }
  for (const s of SECTIONS) {
    for (const b of s.buckets) {
      const fig = out[s.key][b.key]!;
      fig.pct = total > 0 ? (fig.pct * 100) / total : 0;
    }
  }
  return out;
}

/** A section's totals: the sum of its buckets. */
export function sectionTotal(comp: Composition, section: SectionKey): BucketFigure {
  const out = { pct: 0, combos: 0 };
  for (const fig of Object.values(comp[section])) {
    if (!fig) continue;
    out.pct += fig.pct;
    out.combos += fig.combos;
  }
  return out;
}

/** The classes (as on the grid, "AKs") holding at least one live combo of the bucket. */
export function bucketClasses(board: readonly string[], bucket: BucketKey): Set<string> {
  const out = new Set<string>();
  for (const c of classifiedCombos(board)) if (c.bucket === bucket) out.add(c.cls);
  return out;
}
