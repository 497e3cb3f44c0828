// Node equity for 700 hero × 1000 villain combos on a river, a turn and a
// flop: the first figure (hand ranks computed) and the median of 20 later
// nodes on the same board (other combos and weights, ranks re-used).
import { it } from 'vitest';
import { nodeEquity, type WeightedCombo } from '../src/equity/nodeEquity';

const RANKS = '23456789TJQKA';
const SUITS = 'shdc';
const card = (i: number) => RANKS[i >> 2] + SUITS[i & 3];

function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

function combos(board: number[], n: number, random: () => number): WeightedCombo[] {
  const all: string[] = [];
  for (let a = 0; a < 52; a++)
    for (let b = a + 1; b < 52; b++) if (!board.includes(a) && !board.includes(b)) all.push(card(b) + card(a));
  for (let i = all.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [all[i], all[j]] = [all[j], all[i]];
  }
  return all.slice(0, n).map((combo) => ({ combo, weight: random() }));
}

it('times node equity, 700 × 1000 combos', () => {
  const random = rng(7);
  const cards = [48, 45, 30, 21, 6];
  // Warm the code up on another board first, so the river's figures are not the compiler's.
  const warm = [0, 13, 26, 39];
  for (let i = 0; i < 20; i++) nodeEquity(warm.map(card), combos(warm, 700, random), combos(warm, 1000, random));
  for (const [street, n] of [['river', 5], ['turn', 4], ['flop', 3]] as const) {
    const board = cards.slice(0, n);
    const text = board.map(card);
    const times: number[] = [];
    let last = null;
    for (let node = 0; node < 21; node++) {
      const hero = combos(board, 700, random);
      const villain = combos(board, 1000, random);
      const t0 = performance.now();
      last = nodeEquity(text, hero, villain);
      times.push(performance.now() - t0);
    }
    const later = times.slice(1).sort((p, q) => p - q);
    const median = later[Math.floor(later.length / 2)];
    console.log(`${street}: first ${times[0].toFixed(1)} ms, later nodes median ${median.toFixed(1)} ms (${later[0].toFixed(1)}-${later[later.length - 1].toFixed(1)}); hero ${last?.hero?.toFixed(6)}`);
  }
});
