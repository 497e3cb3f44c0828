// Showdowns on a river board, counted plainly: the browser tests' check on
// the equities the page shows.

const RANKS = '23456789TJQKA';

/** A five-card hand as comparable numbers: category, then the ranks that decide within it. */
function score5(cards) {
  const ranks = cards.map((c) => RANKS.indexOf(c[0])).sort((a, b) => b - a);
  const counts = new Map();
  for (const r of ranks) counts.set(r, (counts.get(r) ?? 0) + 1);
  const groups = [...counts].sort((a, b) => b[1] - a[1] || b[0] - a[0]);
  const flush = cards.every((c) => c[1] === cards[0][1]);
  let top = -1;
  if (groups.length === 5) {
    if (ranks[0] - ranks[4] === 4) top = ranks[0];
    else if (ranks.join() === '12,3,2,1,0') top = 3;
  }
  const [first, second] = [groups[0][1], groups[1]?.[1]];
  const category =
    top >= 0 && flush ? 8 : first === 4 ? 7 : first === 3 && second === 2 ? 6 : flush ? 5 : top >= 0 ? 4 : first === 3 ? 3 : first === 2 && second === 2 ? 2 : first === 2 ? 1 : 0;
  return [category, ...(top >= 0 ? [top] : groups.map((g) => g[0]))];
}

function compare(a, b) {
  for (let i = 0; i < Math.max(a.length, b.length); i++) if ((a[i] ?? -1) !== (b[i] ?? -1)) return (a[i] ?? -1) - (b[i] ?? -1);
  return 0;
}

/** The best five of seven cards. */
function score7(cards) {
  let best = null;
  for (let i = 0; i < 7; i++)
    for (let j = i + 1; j < 7; j++) {
      const s = score5(cards.filter((_, k) => k !== i && k !== j));
      if (best === null || compare(s, best) > 0) best = s;
    }
  return best;
}

const cardsOf = (combo) => [combo.slice(0, 2), combo.slice(2, 4)];

/**
 * The hero's share of every pair of hero and villain combos that can meet on
 * the river board, each pair weighed by both weights; also the mean of the
 * hero combos' own equities, which this node must tell apart from it.
 */
export function pairShare(board, hero, villain) {
  let won = 0;
  let total = 0;
  let meanSum = 0;
  let meanWeight = 0;
  for (const [h, wh] of hero) {
    const hs = score7([...board, ...cardsOf(h)]);
    let hWon = 0;
    let hTotal = 0;
    for (const [v, wv] of villain) {
      if (cardsOf(v).some((c) => cardsOf(h).includes(c))) continue;
      const d = compare(hs, score7([...board, ...cardsOf(v)]));
      const share = d > 0 ? 1 : d === 0 ? 0.5 : 0;
      hWon += wv * share;
      hTotal += wv;
    }
    won += wh * hWon;
    total += wh * hTotal;
    if (wh > 0 && hTotal > 0) {
      meanSum += wh * (hWon / hTotal);
      meanWeight += wh;
    }
  }
  return { joint: won / total, mean: meanSum / meanWeight };
}
