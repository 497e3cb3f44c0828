import { describe, expect, it } from 'vitest';
import { cardIndex, handRank } from '../src/equity/handRank';
import { nodeEquity } from '../src/equity/nodeEquity';

const rank = (text: string) => handRank(text.split(' ').map(cardIndex));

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
    expect(eq.allRunouts).toBe(48);
    expect(eq.heroByClass.AA).toBeCloseTo(42 / 44, 12);
    expect(eq.heroByClass.QQ).toBeCloseTo(2 / 44, 12);
    expect(eq.hero).toBeCloseTo((42 / 44 + 3 * (2 / 44)) / 4, 12);
  });

  it('has no figure where the villain has no weight left, and counts a spread of runouts when the ranges are large', () => {
    const none = nodeEquity(board, [{ combo: 'AsAh', weight: 1 }], [{ combo: 'KdKh', weight: 0 }])!;
    expect(none.hero).toBeNull();
    expect(none.heroByClass).toEqual({});
    // A hero combo without reach still shows its class's equity; the range figure leaves it out.
    const zeroHero = nodeEquity(board, [{ combo: 'AsAh', weight: 0 }, { combo: '8s8h', weight: 1 }], [{ combo: 'KdKh', weight: 1 }])!;
    expect(zeroHero.heroByClass).toEqual({ AA: 1, '88': 0 });
    expect(zeroHero.hero).toBe(0);
    const flop = nodeEquity(board.slice(0, 3), [{ combo: 'AhAd', weight: 1 }], [{ combo: 'KhKd', weight: 1 }], 100)!;
    expect(flop.allRunouts).toBe((49 * 48) / 2);
    expect(flop.runouts).toBeLessThanOrEqual(100);
    expect(flop.hero).toBeGreaterThan(0.85);
    expect(nodeEquity(['2c', '7s'], [], [])).toBeNull();
  });
});
