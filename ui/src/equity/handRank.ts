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

// Per 13-bit rank mask: its number of ranks and its straight's top rank. Tables
// and scratch counts keep the evaluation free of allocations: the node equity
// ranks every combo on every runout of a flop (over a million hands).
const BITS = new Uint8Array(1 << 13);
const STRAIGHT = new Int8Array(1 << 13);
for (let m = 0; m < 1 << 13; m++) {
  BITS[m] = (m & 1) + BITS[m >> 1];
  STRAIGHT[m] = straightTop(m);
}
const counts = new Int8Array(13);
const suitMasks = new Int32Array(4);

/** `v` followed by the `n` highest ranks held other than `skip1` and `skip2`. */
function withKickers(v: number, n: number, skip1: number, skip2: number): number {
  for (let r = 12; r >= 0 && n > 0; r--) {
    if (counts[r] === 0 || r === skip1 || r === skip2) continue;
    v = v * 16 + r;
    n--;
  }
  for (; n > 0; n--) v *= 16;
  return v;
}

/** Strength of the best five-card hand among the cards (5 to 7 card indices); higher wins, equal ties. */
export function handRank(cards: readonly number[]): number {
  counts.fill(0);
  suitMasks.fill(0);
  let mask = 0;
  for (let i = 0; i < cards.length; i++) {
    const c = cards[i];
    const r = c >> 2;
    counts[r]++;
    suitMasks[c & 3] |= 1 << r;
    mask |= 1 << r;
  }
  // Straight flush and flush: with at most seven cards, one suit at most holds five.
  for (let s = 0; s < 4; s++) {
    const sm = suitMasks[s];
    if (BITS[sm] < 5) continue;
    const sf = STRAIGHT[sm];
    if (sf >= 0) return pack(8, [sf]);
    let v = 5;
    for (let r = 12, n = 5; r >= 0 && n > 0; r--)
      if ((sm >> r) & 1) {
        v = v * 16 + r;
        n--;
      }
    return v;
  }
  let quad = -1;
  let trip1 = -1;
  let trip2 = -1;
  let pair1 = -1;
  let pair2 = -1;
  for (let r = 12; r >= 0; r--) {
    const n = counts[r];
    if (n === 4) quad = r;
    else if (n === 3) {
      if (trip1 < 0) trip1 = r;
      else if (trip2 < 0) trip2 = r;
    } else if (n === 2) {
      if (pair1 < 0) pair1 = r;
      else if (pair2 < 0) pair2 = r;
    }
  }
  if (quad >= 0) return withKickers(7 * 16 + quad, 1, quad, -1) * 16 ** 3;
  if (trip1 >= 0 && (trip2 >= 0 || pair1 >= 0)) return pack(6, [trip1, Math.max(trip2, pair1)]);
  const st = STRAIGHT[mask];
  if (st >= 0) return pack(4, [st]);
  if (trip1 >= 0) return withKickers(3 * 16 + trip1, 2, trip1, -1) * 16 ** 2;
  if (pair2 >= 0) return withKickers((2 * 16 + pair1) * 16 + pair2, 1, pair1, pair2) * 16 ** 2;
  if (pair1 >= 0) return withKickers(16 + pair1, 3, pair1, -1) * 16;
  return withKickers(0, 5, -1, -1);
}
