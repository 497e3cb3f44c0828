import { describe, expect, it } from 'vitest';
import { cardIndex, handRank } from '../src/equity/handRank';
import { nodeEquity, type NodeEquity, type WeightedCombo } from '../src/equity/nodeEquity';
import { comboClass } from '../src/strategy/combos';

const rank = (text: string) => handRank(text.split(' ').map(cardIndex));

function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** `n` distinct cards (0-51) out of `from`. */
function deal(random: () => number, n: number, from: readonly number[] = [...Array(52).keys()]): number[] {
  const left = [...from];
  const out: number[] = [];
  while (out.length < n) out.push(left.splice(Math.floor(random() * left.length), 1)[0]);
  return out;
}

const cardText = (c: number) => '23456789TJQKA'[c >> 2] + 'shdc'[c & 3];

/** The node's figures by a plain loop over every runout and every pair of live hands. */
function pairLoop(board: readonly string[], hero: readonly WeightedCombo[], villain: readonly WeightedCombo[]): NodeEquity {
  const b = board.map(cardIndex);
  const deck = [...Array(52).keys()].filter((c) => !b.includes(c));
  const runouts = b.length === 5 ? [[]] : b.length === 4 ? deck.map((c) => [c]) : deck.flatMap((c, i) => deck.slice(i + 1).map((d) => [c, d]));
  const parse = (list: readonly WeightedCombo[]) =>
    list.map(({ combo, weight }) => ({ cls: comboClass(combo)!, cards: [cardIndex(combo.slice(0, 2)), cardIndex(combo.slice(2))], weight, win: 0, total: 0 }));
  const H = parse(hero);
  const V = parse(villain);
  for (const runout of runouts) {
    const full = [...b, ...runout];
    const live = (cards: number[], dead: number[]) => !cards.some((c) => dead.includes(c));
    for (const h of H) {
      if (!live(h.cards, full)) continue;
      const rh = handRank([...full, ...h.cards]);
      for (const v of V) {
        if (!live(v.cards, [...full, ...h.cards])) continue;
        const rv = handRank([...full, ...v.cards]);
        const s = rh > rv ? 1 : rh === rv ? 0.5 : 0;
        h.win += v.weight * s;
        h.total += v.weight;
        v.win += h.weight * (1 - s);
        v.total += h.weight;
      }
    }
  }
  const byClass = (list: typeof H) => {
    const sums: Record<string, { weighted: number; weight: number; plain: number; n: number }> = {};
    for (const x of list.filter((x) => x.total > 0)) {
      const s = (sums[x.cls] ??= { weighted: 0, weight: 0, plain: 0, n: 0 });
      s.weighted += x.weight * (x.win / x.total);
      s.weight += x.weight;
      s.plain += x.win / x.total;
      s.n++;
    }
    return Object.fromEntries(Object.entries(sums).map(([c, s]) => [c, s.weight > 0 ? s.weighted / s.weight : s.plain / s.n]));
  };
  // Every pair once, weighed by both weights: the hero's share of the pairs.
  const pairs = H.reduce((t, h) => t + h.weight * h.total, 0);
  return {
    hero: pairs > 0 ? H.reduce((t, h) => t + h.weight * h.win, 0) / pairs : null,
    heroByClass: byClass(H),
    villainByClass: byClass(V),
    runouts: runouts.length,
  };
}

describe('hand strength of five to seven cards', () => {
  it('orders the categories and their ranks', () => {
    // Strongest first.
    const ordered = [
      'As Ks Qs Js Ts 2d 3c', // royal flush
      '9h 8h 7h 6h 5h Ad Ac', // straight flush
      '5d 4d 3d 2d Ad Kh Kc', // wheel straight flush
      'Kd Kh Ks Kc 2d 3h 4c', // quads
      'Qd Qh Qs 2c 2d 3h 4c', // full house
      '2c 2d 2h Qd Qh Qs 4c', // two trips: queens full of deuces, the same as above
      '2c 2d 2h Qd Qh 4c 5s', // deuces full
      'Ah Jh 8h 4h 2h Kc Kd', // flush
      'Ts 9h 8d 7c 6s As Ad', // straight
      '5s 4h 3d 2c Ad Kd Qh', // wheel
      '7s 7h 7d Ac Kd 2h 3c', // trips
      'Ks Kh 9d 9c As 2h 3c', // two pair, ace kicker
      'Ks Kh 9d 9c Qs Jh 3c', // two pair, queen kicker
      'Ah Ad Kc Qd 9s 3h 2c', // pair
      'Ah Ad Kc Qd 8s 7h 2c', // pair, weaker last kicker
      'Ah Kd Qc Jd 9s 3h 2c', // high card
    ];
    for (let i = 1; i < ordered.length; i++) {
      if (ordered[i].startsWith('2c 2d 2h Qd Qh Qs')) expect(rank(ordered[i])).toBe(rank(ordered[i - 1]));
      else expect(rank(ordered[i - 1]), `${ordered[i - 1]} beats ${ordered[i]}`).toBeGreaterThan(rank(ordered[i]));
    }
  });

  it('counts the known number of five-card hands in each category', () => {
    const counts = new Array(9).fill(0);
    const hand = [0, 0, 0, 0, 0];
    for (let a = 0; a < 52; a++)
      for (let b = a + 1; b < 52; b++)
        for (let c = b + 1; c < 52; c++)
          for (let d = c + 1; d < 52; d++)
            for (let e = d + 1; e < 52; e++) {
              hand[0] = a;
              hand[1] = b;
              hand[2] = c;
              hand[3] = d;
              hand[4] = e;
              counts[Math.floor(handRank(hand) / 16 ** 5)]++;
            }
    expect(counts).toEqual([1302540, 1098240, 123552, 54912, 10200, 5108, 3744, 624, 40]);
  }, 60000);

  it('ranks six and seven cards as the best five among them', () => {
    const random = rng(11);
    for (let t = 0; t < 3000; t++) {
      const cards = deal(random, 6 + (t % 2));
      let best = -1;
      const five = (from: number, picked: number[]): void => {
        if (picked.length === 5) best = Math.max(best, handRank(picked));
        else for (let i = from; i < cards.length; i++) five(i + 1, [...picked, cards[i]]);
      };
      five(0, []);
      expect(handRank(cards), cards.join(' ')).toBe(best);
    }
  });

  it('ties hands that play the same five cards and ignores a sixth and seventh kicker', () => {
    expect(rank('Ah Ad Kc Qd 9s 3h 2c')).toBe(rank('As Ac Kh Qs 9d 4h 2d'));
    expect(rank('Ts 9h 8d 7c 6s 2h 2d')).toBe(rank('Ts 9h 8d 7c 6s Ah Kd'));
    expect(cardIndex('Xx')).toBe(-1);
  });
});

describe('equity at a node', () => {
  const board = ['2c', '7s', '9d', 'Jc', '3h'];

  it('weighs the villain\'s combos by their weight at the node, with card removal', () => {
    // AA beats KK, loses to 77 (a set).
    const eq = nodeEquity(board, [{ combo: 'AsAh', weight: 1 }], [
      { combo: 'KdKh', weight: 1 },
      { combo: '7d7h', weight: 3 },
      // Shares a card with the hero's hand: never counted.
      { combo: 'AsKs', weight: 100 },
    ])!;
    expect(eq.hero).toBeCloseTo(0.25, 12);
    expect(eq.heroByClass).toEqual({ AA: 0.25 });
    expect(eq.villainByClass).toEqual({ KK: 0, '77': 1 });
    expect(eq.runouts).toBe(1);
  });

  it('averages the cards to come, and weighs the hero\'s classes by their weight', () => {
    // AA against KK on a turn: the villain wins when one of the two kings left comes.
    const turn = board.slice(0, 4);
    const eq = nodeEquity(turn, [{ combo: 'AhAd', weight: 1 }, { combo: 'QhQd', weight: 3 }], [{ combo: 'KhKd', weight: 1 }])!;
    // 48 cards can come; those holding a card of either hand are not counted for that pair.
    expect(eq.runouts).toBe(48);
    expect(eq.heroByClass.AA).toBeCloseTo(42 / 44, 12);
    expect(eq.heroByClass.QQ).toBeCloseTo(2 / 44, 12);
    expect(eq.hero).toBeCloseTo((42 / 44 + 3 * (2 / 44)) / 4, 12);
  });

  it('is one figure for both players: every pair weighed by both weights, not a mean of the hero\'s combos', () => {
    // On 2c 8s 9d Jc 3h card removal leaves AhKh one opponent (7c7d: the
    // villain's aces and kings hold its cards) and QsQd all three.
    const river = ['2c', '8s', '9d', 'Jc', '3h'];
    const hero = [
      { combo: 'AhKh', weight: 1 },
      { combo: 'QsQd', weight: 1 },
    ];
    const villain = [
      { combo: 'AcAh', weight: 1 },
      { combo: 'KhKd', weight: 1 },
      { combo: '7c7d', weight: 2 },
    ];
    const eq = nodeEquity(river, hero, villain)!;
    // Pairs by weight: AK-77 2 (lost), QQ-AA 1 (lost), QQ-KK 1 (lost), QQ-77 2 (won).
    expect(eq.hero).toBeCloseTo(2 / 6, 12);
    // Per combo the figures stay per combo: the mean of the hero's would be 1/4.
    expect(eq.heroByClass).toEqual({ AKs: 0, QQ: 0.5 });
    expect(eq.villainByClass).toEqual({ AA: 1, KK: 1, '77': 0.5 });
  });

  it('has no figure where the villain has no weight left, and counts every runout of a flop', () => {
    const none = nodeEquity(board, [{ combo: 'AsAh', weight: 1 }], [{ combo: 'KdKh', weight: 0 }])!;
    expect(none.hero).toBeNull();
    expect(none.heroByClass).toEqual({});
    // A hero combo without reach still shows its class's equity; the range figure leaves it out.
    const zeroHero = nodeEquity(board, [{ combo: 'AsAh', weight: 0 }, { combo: '8s8h', weight: 1 }], [{ combo: 'KdKh', weight: 1 }])!;
    expect(zeroHero.heroByClass).toEqual({ AA: 1, '88': 0 });
    expect(zeroHero.hero).toBe(0);
    const flop = nodeEquity(board.slice(0, 3), [{ combo: 'AhAd', weight: 1 }], [{ combo: 'KhKd', weight: 1 }])!;
    expect(flop.runouts).toBe((49 * 48) / 2);
    expect(flop.hero).toBeGreaterThan(0.85);
    expect(nodeEquity(['2c', '7s'], [], [])).toBeNull();
  });
});

describe('equity at a node, against a plain pair loop', () => {
  // Combos come from few cards, so hands share cards, tie and meet their own combo on the other side.
  const FEW = [...Array(52).keys()].filter((c) => c >> 2 >= 8);

  function range(random: () => number, board: readonly number[], n: number): WeightedCombo[] {
    const seen = new Set<string>();
    const out: WeightedCombo[] = [];
    const from = FEW.filter((c) => !board.includes(c));
    while (out.length < n) {
      const [a, b] = deal(random, 2, from);
      const key = [Math.min(a, b), Math.max(a, b)].join();
      if (seen.has(key)) continue;
      seen.add(key);
      // A share of the combos has no weight at the node.
      out.push({ combo: cardText(a) + cardText(b), weight: random() < 0.3 ? 0 : random() * 2 });
    }
    return out;
  }

  function expectSame(got: NodeEquity | null, want: NodeEquity, what: string) {
    expect(got, what).not.toBeNull();
    expect(got!.runouts, what).toBe(want.runouts);
    if (want.hero === null) expect(got!.hero, what).toBeNull();
    else expect(got!.hero, what).toBeCloseTo(want.hero, 10);
    for (const side of ['heroByClass', 'villainByClass'] as const) {
      expect(Object.keys(got![side]).sort(), `${what} ${side}`).toEqual(Object.keys(want[side]).sort());
      for (const [cls, e] of Object.entries(want[side])) expect(got![side][cls], `${what} ${side} ${cls}`).toBeCloseTo(e, 10);
    }
  }

  it('gives the same figures on rivers, turns and flops', () => {
    const random = rng(5);
    const spots: number[][] = [
      // A royal flush on the board: every showdown is a tie.
      ['Ts', 'Js', 'Qs', 'Ks', 'As'].map(cardIndex),
      ['Ah', 'Kd', '7c', '7h', '2s'].map(cardIndex),
      ...[5, 5, 4, 4, 4, 3, 3].map((n) => deal(random, n, random() < 0.5 ? FEW : undefined)),
    ];
    for (const board of spots) {
      const hero = range(random, board, 4 + Math.floor(random() * 10));
      const villain = range(random, board, 4 + Math.floor(random() * 12));
      const text = board.map(cardText);
      const what = `${text.join(' ')}: ${hero.map((h) => h.combo).join(',')} / ${villain.map((v) => v.combo).join(',')}`;
      expectSame(nodeEquity(text, hero, villain), pairLoop(text, hero, villain), what);
      // The same board again, with other weights, re-uses its ranks.
      const reweighted = villain.map((v) => ({ ...v, weight: random() }));
      expectSame(nodeEquity(text, hero, reweighted), pairLoop(text, hero, reweighted), `${what} again`);
    }
  });
});
