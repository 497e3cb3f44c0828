// Showdown equity at a node of a solved tree: each player's combos weighed by
// range weight × reach along the line, with card removal, averaged over the
// board cards still to come. The live equity command takes no weights, so the
// page counts the showdowns itself.

import { comboClass } from '../strategy/combos';
import type { ComboReach } from '../strategy/reach';
import { cardIndex, handRank } from './handRank';

export interface WeightedCombo {
  combo: string;
  /** Range weight × reach at the node. */
  weight: number;
}

export interface NodeEquity {
  /** The hero's equity (0-1) against the villain's range at the node; null when either has no weight there. */
  hero: number | null;
  /** Per class of the hero's combos: its equity against the villain's range at the node. */
  heroByClass: Record<string, number>;
  /** Per class of the villain's combos: its equity against the hero's range at the node. */
  villainByClass: Record<string, number>;
  /** Runouts counted, and all there are (fewer are counted, evenly spread, when the ranges are large). */
  runouts: number;
  allRunouts: number;
}

/** Pair showdowns counted at most (runouts × hero combos × villain combos), so a node's figures stay quick. */
export const PAIR_BUDGET = 30_000_000;

interface Hand {
  cls: string;
  a: number;
  b: number;
  weight: number;
  win: number;
  total: number;
}

function hands(list: readonly WeightedCombo[], onBoard: ReadonlySet<number>, keepZero: boolean): Hand[] {
  const out: Hand[] = [];
  const seen = new Set<number>();
  for (const { combo, weight } of list) {
    if (typeof combo !== 'string' || combo.length !== 4) continue;
    const a = cardIndex(combo.slice(0, 2));
    const b = cardIndex(combo.slice(2, 4));
    const cls = comboClass(combo);
    if (a < 0 || b < 0 || a === b || cls === null || onBoard.has(a) || onBoard.has(b)) continue;
    const key = Math.min(a, b) * 52 + Math.max(a, b);
    if (seen.has(key)) continue;
    seen.add(key);
    const w = Number.isFinite(weight) && weight > 0 ? weight : 0;
    if (w > 0 || keepZero) out.push({ cls, a, b, weight: w, win: 0, total: 0 });
  }
  return out;
}

/** Every way to deal `k` (0 to 2) cards from the deck. */
function runoutsOf(deck: readonly number[], k: number): number[][] {
  if (k <= 0) return [[]];
  if (k === 1) return deck.map((c) => [c]);
  const out: number[][] = [];
  for (let i = 0; i < deck.length; i++) for (let j = i + 1; j < deck.length; j++) out.push([deck[i], deck[j]]);
  return out;
}

function byClass(list: readonly Hand[]): Record<string, number> {
  const sums = new Map<string, { weighted: number; weight: number; plain: number; n: number }>();
  for (const h of list) {
    if (!(h.total > 0)) continue;
    const e = h.win / h.total;
    const s = sums.get(h.cls) ?? { weighted: 0, weight: 0, plain: 0, n: 0 };
    s.weighted += h.weight * e;
    s.weight += h.weight;
    s.plain += e;
    s.n++;
    sums.set(h.cls, s);
  }
  const out: Record<string, number> = {};
  // A class that no longer reaches the node still shows what its combos would hold.
  for (const [cls, s] of sums) out[cls] = s.weight > 1e-12 ? s.weighted / s.weight : s.plain / s.n;
  return out;
}

/**
 * Equity of both ranges at a node on a board of 3 to 5 cards; null for any
 * other board. Each hand's equity is its share of the showdowns against the
 * other range's weights over every runout that leaves both hands live.
 */
export function nodeEquity(
  board: readonly string[],
  hero: readonly WeightedCombo[],
  villain: readonly WeightedCombo[],
  budget: number = PAIR_BUDGET,
): NodeEquity | null {
  const boardCards = board.map(cardIndex);
  if (boardCards.length < 3 || boardCards.length > 5 || boardCards.some((c) => c < 0) || new Set(boardCards).size !== boardCards.length) return null;
  const onBoard = new Set(boardCards);
  const H = hands(hero, onBoard, true);
  const V = hands(villain, onBoard, true);
  const deck: number[] = [];
  for (let c = 0; c < 52; c++) if (!onBoard.has(c)) deck.push(c);
  const all = runoutsOf(deck, 5 - boardCards.length);
  const pairs = Math.max(1, H.length * V.length);
  const stride = Math.max(1, Math.ceil((all.length * pairs) / budget));
  const used = all.filter((_, i) => i % stride === 0);

  const hr = new Float64Array(H.length);
  const vr = new Float64Array(V.length);
  // Flat copies for the pair loop, the hot part.
  const ha = Int32Array.from(H, (h) => h.a);
  const hb = Int32Array.from(H, (h) => h.b);
  const hw = Float64Array.from(H, (h) => h.weight);
  const va = Int32Array.from(V, (v) => v.a);
  const vb = Int32Array.from(V, (v) => v.b);
  const vw = Float64Array.from(V, (v) => v.weight);
  const hWin = new Float64Array(H.length);
  const hTotal = new Float64Array(H.length);
  const vWin = new Float64Array(V.length);
  const vTotal = new Float64Array(V.length);
  const cards = [...boardCards, 0, 0, 0, 0];
  for (const runout of used) {
    const full = [...boardCards, ...runout];
    const dealt = new Set(runout);
    const n = full.length;
    for (let i = 0; i < n; i++) cards[i] = full[i];
    const seven = cards.slice(0, n + 2);
    const rank = (a: number, b: number) => {
      if (dealt.has(a) || dealt.has(b)) return -1;
      seven[n] = a;
      seven[n + 1] = b;
      return handRank(seven);
    };
    for (let i = 0; i < H.length; i++) hr[i] = rank(ha[i], hb[i]);
    for (let j = 0; j < V.length; j++) vr[j] = rank(va[j], vb[j]);
    for (let i = 0; i < H.length; i++) {
      const r = hr[i];
      if (r < 0) continue;
      const a = ha[i];
      const b = hb[i];
      const w = hw[i];
      let win = 0;
      let total = 0;
      for (let j = 0; j < V.length; j++) {
        const q = vr[j];
        if (q < 0) continue;
        const c = va[j];
        const d = vb[j];
        if (c === a || c === b || d === a || d === b) continue;
        const share = r > q ? 1 : r === q ? 0.5 : 0;
        win += vw[j] * share;
        total += vw[j];
        vWin[j] += w * (1 - share);
        vTotal[j] += w;
      }
      hWin[i] += win;
      hTotal[i] += total;
    }
  }
  H.forEach((h, i) => {
    h.win = hWin[i];
    h.total = hTotal[i];
  });
  V.forEach((v, j) => {
    v.win = vWin[j];
    v.total = vTotal[j];
  });

  let sum = 0;
  let weight = 0;
  for (const h of H) {
    if (!(h.weight > 0) || !(h.total > 0)) continue;
    sum += h.weight * (h.win / h.total);
    weight += h.weight;
  }
  return {
    hero: weight > 1e-12 ? sum / weight : null,
    heroByClass: byClass(H),
    villainByClass: byClass(V),
    runouts: used.length,
    allRunouts: all.length,
  };
}

/** A side's combos at a node: each combo's reach times its class's range weight (0-1). */
export function rangeAtNode(reach: ComboReach, classes: Record<string, number>): WeightedCombo[] {
  const out: WeightedCombo[] = [];
  for (const [combo, r] of Object.entries(reach)) {
    const cls = comboClass(combo);
    const w = cls === null ? 0 : classes[cls] ?? classes[cls.toUpperCase()] ?? 0;
    const weight = Math.min(1, Math.max(0, typeof w === 'number' && Number.isFinite(w) ? w : 0)) * r;
    out.push({ combo, weight });
  }
  return out;
}
