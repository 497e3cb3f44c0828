// The strength of the best five of seven cards as one comparable number, for
// the page's own showdown counts on a complete board.

const RANK_CHARS = '23456789TJQKA';
const SUIT_CHARS = 'shdc';

/** "Ah" -> 0..51 (rank × 4 + suit, deuce lowest); -1 when it is not a card. */
export function cardIndex(card: string): number {
  if (typeof card !== 'string' || card.length !== 2) return -1;
  const r = RANK_CHARS.indexOf(card[0].toUpperCase());
  const s = SUIT_CHARS.indexOf(card[1].toLowerCase());
  return r < 0 || s < 0 ? -1 : r * 4 + s;
}

// Category in the top bits, then up to five ranks of four bits each.
const pack = (category: number, ranks: readonly number[]) => {
  let v = category;
  for (let i = 0; i < 5; i++) v = v * 16 + (ranks[i] ?? 0);
  return v;
};

/** Highest rank of a five-in-a-row in the rank mask (the ace also plays low); -1 when none. */
function straightTop(mask: number): number {
  for (let top = 12; top >= 4; top--) if (((mask >> (top - 4)) & 0x1f) === 0x1f) return top;
  if ((mask & 0xf) === 0xf && (mask >> 12) & 1) return 3;
  return -1;
}

/** Strength of the best five-card hand among the cards (5 to 7 card indices); higher wins, equal ties. */
export function handRank(cards: readonly number[]): number {
  const counts = new Array<number>(13).fill(0);
  const suitMasks = [0, 0, 0, 0];
  let mask = 0;
  for (const c of cards) {
    const r = c >> 2;
    counts[r]++;
    suitMasks[c & 3] |= 1 << r;
    mask |= 1 << r;
  }
  // Straight flush and flush.
  for (const sm of suitMasks) {
    let n = 0;
    for (let r = 0; r < 13; r++) if ((sm >> r) & 1) n++;
    if (n < 5) continue;
    const sf = straightTop(sm);
    if (sf >= 0) return pack(8, [sf]);
    const top: number[] = [];
    for (let r = 12; r >= 0 && top.length < 5; r--) if ((sm >> r) & 1) top.push(r);
    return pack(5, top);
  }
  const quads: number[] = [];
  const trips: number[] = [];
  const pairs: number[] = [];
  const singles: number[] = [];
  for (let r = 12; r >= 0; r--) {
    if (counts[r] === 4) quads.push(r);
    else if (counts[r] === 3) trips.push(r);
    else if (counts[r] === 2) pairs.push(r);
    else if (counts[r] === 1) singles.push(r);
  }
  const kickers = (exclude: readonly number[], n: number) => {
    const out: number[] = [];
    for (let r = 12; r >= 0 && out.length < n; r--) if (counts[r] > 0 && !exclude.includes(r)) out.push(r);
    return out;
  };
  if (quads.length > 0) return pack(7, [quads[0], ...kickers([quads[0]], 1)]);
  if (trips.length > 0 && (trips.length > 1 || pairs.length > 0)) {
    const pair = Math.max(trips[1] ?? -1, pairs[0] ?? -1);
    return pack(6, [trips[0], pair]);
  }
  const st = straightTop(mask);
  if (st >= 0) return pack(4, [st]);
  if (trips.length > 0) return pack(3, [trips[0], ...kickers([trips[0]], 2)]);
  if (pairs.length > 1) return pack(2, [pairs[0], pairs[1], ...kickers([pairs[0], pairs[1]], 1)]);
  if (pairs.length === 1) return pack(1, [pairs[0], ...kickers([pairs[0]], 3)]);
  return pack(0, singles.slice(0, 5));
}
