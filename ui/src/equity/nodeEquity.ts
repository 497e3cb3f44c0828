// Showdown equity at a node of a solved tree: each player's combos weighed by
// range weight × reach along the line, with card removal, averaged over the
// board cards still to come. The live equity command takes no weights, so the
// page counts the showdowns itself.
//
// Hand ranks depend on the board and the runout only, so each board's runouts
// are ranked once (every two-card combo, sorted by strength) and kept; a node
// then sweeps each runout's sorted combos once, with running sums of the other
// side's weight below and level, and per-card sums for card removal.

import { comboClass } from '../strategy/combos';
import type { ComboReach } from '../strategy/reach';
import { cardIndex, handRank } from './handRank';

export interface WeightedCombo {
  combo: string;
  /** Range weight × reach at the node. */
  weight: number;
}

export interface NodeEquity {
  /**
   * The hero's share (0-1) of every pair of hero and villain combos that can
   * meet at the node, each pair weighed by both weights; the villain holds the
   * rest. Null when no pair has weight.
   */
  hero: number | null;
  /** Per class of the hero's combos: its equity against the villain's range at the node. */
  heroByClass: Record<string, number>;
  /** Per class of the villain's combos: its equity against the hero's range at the node. */
  villainByClass: Record<string, number>;
  /** Runouts counted: every deal of the cards to come (1 on the river, 48 on a turn, 1176 on a flop). */
  runouts: number;
}

// The 1326 two-card combos, by id.
const COMBOS = 1326;
const COMBO_A = new Uint8Array(COMBOS);
const COMBO_B = new Uint8Array(COMBOS);
const COMBO_ID = new Int16Array(52 * 52).fill(-1);
{
  let id = 0;
  for (let a = 0; a < 52; a++)
    for (let b = a + 1; b < 52; b++) {
      COMBO_A[id] = a;
      COMBO_B[id] = b;
      COMBO_ID[a * 52 + b] = id;
      COMBO_ID[b * 52 + a] = id;
      id++;
    }
}

/** A board's runouts, each with its live combos sorted by strength, weakest first. */
interface RankTable {
  runouts: number;
  /** Runout r's combos are order[start[r]] .. order[start[r + 1] - 1]. */
  start: Int32Array;
  order: Uint16Array;
  /** 1 where a combo ranks the same as the one before it in its runout. */
  tied: Uint8Array;
}

// A flop's table is about 4 MB; a few boards are kept so walking back and forth between streets re-uses them.
const TABLES_KEPT = 6;
const tables = new Map<string, RankTable>();

function buildTable(board: readonly number[]): RankTable {
  const onBoard = new Uint8Array(52);
  for (const c of board) onBoard[c] = 1;
  const deck: number[] = [];
  for (let c = 0; c < 52; c++) if (!onBoard[c]) deck.push(c);
  const pairs: number[] = [];
  if (board.length === 5) pairs.push(-1, -1);
  else if (board.length === 4) for (const c of deck) pairs.push(c, -1);
  else for (let i = 0; i < deck.length; i++) for (let j = i + 1; j < deck.length; j++) pairs.push(deck[i], deck[j]);
  const runouts = pairs.length / 2;
  // Every runout completes the board: 47 cards are left, so 1081 combos.
  const perRunout = (47 * 46) / 2;
  const start = new Int32Array(runouts + 1);
  const order = new Uint16Array(runouts * perRunout);
  const tied = new Uint8Array(runouts * perRunout);
  const keys = new Float64Array(perRunout);
  const seven = [...board, 0, 0, 0, 0].slice(0, 7);
  const dead = new Uint8Array(52);
  let at = 0;
  for (let r = 0; r < runouts; r++) {
    const x = pairs[2 * r];
    const y = pairs[2 * r + 1];
    dead.set(onBoard);
    let n = board.length;
    if (x >= 0) {
      dead[x] = 1;
      seven[n++] = x;
    }
    if (y >= 0) {
      dead[y] = 1;
      seven[n++] = y;
    }
    let k = 0;
    for (let id = 0; id < COMBOS; id++) {
      const a = COMBO_A[id];
      const b = COMBO_B[id];
      if (dead[a] || dead[b]) continue;
      seven[5] = a;
      seven[6] = b;
      // Ranks stay below 2^24 and ids below 2^11: the key sorts by rank, and is exact.
      keys[k++] = handRank(seven) * 2048 + id;
    }
    const sorted = keys.subarray(0, k).sort();
    start[r] = at;
    let prev = -1;
    for (let i = 0; i < k; i++) {
      const key = sorted[i];
      const rank = Math.floor(key / 2048);
      order[at + i] = key - rank * 2048;
      tied[at + i] = i > 0 && rank === prev ? 1 : 0;
      prev = rank;
    }
    at += k;
  }
  start[runouts] = at;
  return { runouts, start, order, tied };
}

/** The board's table, ranked on first use and kept for the boards used last. */
function rankTable(board: readonly number[]): RankTable {
  const key = [...board].sort((p, q) => p - q).join(',');
  let table = tables.get(key);
  if (table) tables.delete(key);
  else table = buildTable(board);
  tables.set(key, table);
  while (tables.size > TABLES_KEPT) tables.delete(tables.keys().next().value as string);
  return table;
}

/** One side's combos at the node: class, combo id and weight per hand, and by combo id. */
interface Side {
  cls: string[];
  id: Int32Array;
  weight: Float64Array;
  /** Combo id -> hand index, -1 when the side does not hold it. */
  index: Int32Array;
  /** Combo id -> weight (0 when not held). */
  w: Float64Array;
  /** Per hand, summed over runouts: its share of the showdowns against the other side's weights, and those weights. */
  win: Float64Array;
  total: Float64Array;
}

// Combo text -> [combo id, class], or null when it is not a combo; every node of a tree names the same combos.
const parsed = new Map<string, [number, string] | null>();

function parseCombo(combo: string): [number, string] | null {
  let p = parsed.get(combo);
  if (p !== undefined) return p;
  const a = cardIndex(combo.slice(0, 2));
  const b = cardIndex(combo.slice(2, 4));
  const c = comboClass(combo);
  p = combo.length !== 4 || a < 0 || b < 0 || a === b || c === null ? null : [COMBO_ID[a * 52 + b], c];
  if (parsed.size > 20_000) parsed.clear();
  parsed.set(combo, p);
  return p;
}

function sideOf(list: readonly WeightedCombo[], onBoard: Uint8Array): Side {
  const cls: string[] = [];
  const ids: number[] = [];
  const weights: number[] = [];
  const index = new Int32Array(COMBOS).fill(-1);
  const w = new Float64Array(COMBOS);
  for (const { combo, weight } of list) {
    const p = typeof combo === 'string' ? parseCombo(combo) : null;
    if (p === null) continue;
    const [id, c] = p;
    if (onBoard[COMBO_A[id]] || onBoard[COMBO_B[id]] || index[id] >= 0) continue;
    index[id] = ids.length;
    w[id] = Number.isFinite(weight) && weight > 0 ? weight : 0;
    cls.push(c);
    ids.push(id);
    weights.push(w[id]);
  }
  const n = ids.length;
  return { cls, id: Int32Array.from(ids), weight: Float64Array.from(weights), index, w, win: new Float64Array(n), total: new Float64Array(n) };
}

// A hand whose possible opponents weigh less than this share of the other
// side's weight counts as having none: the sums leave rounding dust of that
// order where the true figure is zero.
const DUST = 1e-12;

/** Adds each hand's share of the showdowns on every runout, for both sides. */
function sweep(t: RankTable, H: Side, V: Side): void {
  const { order, tied, start } = t;
  const hw = H.w;
  const vw = V.w;
  const hIndex = H.index;
  const vIndex = V.index;
  // Per card: the weight of the combos ranked below the current group, and within it.
  const hBelowCard = new Float64Array(52);
  const vBelowCard = new Float64Array(52);
  const hEqCard = new Float64Array(52);
  const vEqCard = new Float64Array(52);
  for (let r = 0; r < t.runouts; r++) {
    const s = start[r];
    const e = start[r + 1];
    let hBelow = 0;
    let vBelow = 0;
    hBelowCard.fill(0);
    vBelowCard.fill(0);
    for (let i = s; i < e; ) {
      let j = i + 1;
      while (j < e && tied[j]) j++;
      let hEq = 0;
      let vEq = 0;
      for (let k = i; k < j; k++) {
        const id = order[k];
        const a = COMBO_A[id];
        const b = COMBO_B[id];
        const x = hw[id];
        if (x > 0) {
          hEq += x;
          hEqCard[a] += x;
          hEqCard[b] += x;
        }
        const y = vw[id];
        if (y > 0) {
          vEq += y;
          vEqCard[a] += y;
          vEqCard[b] += y;
        }
      }
      for (let k = i; k < j; k++) {
        const id = order[k];
        const a = COMBO_A[id];
        const b = COMBO_B[id];
        // The other side's combos sharing a card are taken out; the identical combo holds both cards, so it is added back once.
        const hi = hIndex[id];
        if (hi >= 0) {
          const below = vBelow - vBelowCard[a] - vBelowCard[b];
          const level = vEq - vEqCard[a] - vEqCard[b] + vw[id];
          H.win[hi] += below + level / 2;
        }
        const vi = vIndex[id];
        if (vi >= 0) {
          const below = hBelow - hBelowCard[a] - hBelowCard[b];
          const level = hEq - hEqCard[a] - hEqCard[b] + hw[id];
          V.win[vi] += below + level / 2;
        }
      }
      for (let k = i; k < j; k++) {
        const id = order[k];
        const a = COMBO_A[id];
        const b = COMBO_B[id];
        hBelowCard[a] += hEqCard[a];
        hBelowCard[b] += hEqCard[b];
        vBelowCard[a] += vEqCard[a];
        vBelowCard[b] += vEqCard[b];
        hEqCard[a] = hEqCard[b] = vEqCard[a] = vEqCard[b] = 0;
      }
      hBelow += hEq;
      vBelow += vEq;
      i = j;
    }
  }
}

/**
 * Each hand's total: the other side's weight that shares no card with it, once
 * per runout that leaves both hands live. That is the same number of runouts
 * for every such pair (the deals that miss four given cards).
 */
function totals(boardSize: number, mine: Side, theirs: Side): void {
  const left = 52 - boardSize - 4;
  const runouts = boardSize === 5 ? 1 : boardSize === 4 ? left : (left * (left - 1)) / 2;
  const byCard = new Float64Array(52);
  let all = 0;
  for (let i = 0; i < theirs.id.length; i++) {
    const w = theirs.weight[i];
    all += w;
    byCard[COMBO_A[theirs.id[i]]] += w;
    byCard[COMBO_B[theirs.id[i]]] += w;
  }
  for (let i = 0; i < mine.id.length; i++) {
    const id = mine.id[i];
    const open = all - byCard[COMBO_A[id]] - byCard[COMBO_B[id]] + theirs.w[id];
    mine.total[i] = open > all * DUST ? open * runouts : 0;
  }
}

const share = (side: Side, i: number) => Math.min(1, Math.max(0, side.win[i] / side.total[i]));

function byClass(side: Side): Record<string, number> {
  const sums = new Map<string, { weighted: number; weight: number; plain: number; n: number }>();
  for (let i = 0; i < side.cls.length; i++) {
    if (!(side.total[i] > 0)) continue;
    const e = share(side, i);
    const w = side.weight[i];
    const s = sums.get(side.cls[i]) ?? { weighted: 0, weight: 0, plain: 0, n: 0 };
    s.weighted += w * e;
    s.weight += w;
    s.plain += e;
    s.n++;
    sums.set(side.cls[i], s);
  }
  const out: Record<string, number> = {};
  // A class that no longer reaches the node still shows what its combos would hold.
  for (const [cls, s] of sums) out[cls] = s.weight > 1e-12 ? s.weighted / s.weight : s.plain / s.n;
  return out;
}

/**
 * Equity of both ranges at a node on a board of 3 to 5 cards; null for any
 * other board. Each hand's equity is its share of the showdowns against the
 * other range's weights over every runout that leaves both hands live, each
 * runout (an unordered turn and river on a flop) counted once.
 */
export function nodeEquity(board: readonly string[], hero: readonly WeightedCombo[], villain: readonly WeightedCombo[]): NodeEquity | null {
  const boardCards = board.map(cardIndex);
  if (boardCards.length < 3 || boardCards.length > 5 || boardCards.some((c) => c < 0) || new Set(boardCards).size !== boardCards.length) return null;
  const onBoard = new Uint8Array(52);
  for (const c of boardCards) onBoard[c] = 1;
  const H = sideOf(hero, onBoard);
  const V = sideOf(villain, onBoard);
  const table = rankTable(boardCards);
  if (H.id.length > 0 && V.id.length > 0) {
    sweep(table, H, V);
    totals(boardCards.length, H, V);
    totals(boardCards.length, V, H);
  }
  // One figure for both players: every pair that can meet, weighed by both
  // players' weights. A mean of the hero's per-combo equities would weigh each
  // combo by its own weight alone; under card removal it and the villain's
  // mean then do not add up to 1.
  let won = 0;
  let pairs = 0;
  for (let i = 0; i < H.id.length; i++) {
    const w = H.weight[i];
    if (!(w > 0) || !(H.total[i] > 0)) continue;
    won += w * H.win[i];
    pairs += w * H.total[i];
  }
  return {
    hero: pairs > 0 ? Math.min(1, Math.max(0, won / pairs)) : null,
    heroByClass: byClass(H),
    villainByClass: byClass(V),
    runouts: table.runouts,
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
