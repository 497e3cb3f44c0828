import { describe, expect, it } from 'vitest';
import { bestHandKind, fiveCardKind, hasStraight, parseCard, type Card } from '../src/classifier/handKind';
import { boardRanks, classifyHand, straightOuts } from '../src/classifier/classify';
import { bucketClasses, composition, sectionTotal } from '../src/classifier/composition';
import { SECTIONS } from '../src/classifier/buckets';

const cards = (text: string): Card[] => text.split(' ').filter(Boolean).map((t) => parseCard(t)!);
const classify = (hole: string, board: string) => classifyHand(cards(hole), cards(board)).bucket;

describe('hand kinds', () => {
  it.each([
    ['As Ks Qs Js Ts', 'straight_flush', []],
    ['5d 4d 3d 2d Ad', 'straight_flush', []],
    ['9c 9d 9h 9s 2c', 'quads', [5]],
    ['3c 3d 3h Kc Kd', 'full_house', [11, 1]],
    ['Ah 9h 7h 4h 2h', 'flush', []],
    ['5c 4d 3h 2s Ac', 'straight', []],
    ['Tc Jd Qh Ks Ac', 'straight', []],
    ['Qc Kd Ah 2s 3c', 'high_card', []],
    ['7c 7d 7h Kc 2d', 'trips', [7]],
    ['4c 4d Jh Jc 2d', 'two_pair', [3, 10]],
    ['Ac Ad 7h 5c 2d', 'one_pair', [0]],
  ])('%s is %s', (hand, kind, pairs) => {
    const r = fiveCardKind(cards(hand));
    expect(r.kind).toBe(kind);
    expect(r.pairRanks).toEqual(pairs);
  });

  it('fewer than five cards are high card; more take the best five', () => {
    expect(fiveCardKind(cards('Ac Ad')).kind).toBe('high_card');
    expect(bestHandKind(cards('Ac Ad Ks')).kind).toBe('high_card');
    expect(bestHandKind(cards('Ac Ad Ks Kd 2c 2d 7h')).kind).toBe('two_pair');
    expect(bestHandKind(cards('Ac Ad Ks Kd 2c 2d 7h')).pairRanks).toEqual([0, 1]);
    expect(bestHandKind(cards('9h 8h 7c 6d 2c 5s')).kind).toBe('straight');
    expect(bestHandKind(cards('9h 8h 7h 6h Kh 2c 2d')).kind).toBe('flush');
    expect(bestHandKind(cards('9h 9d 9c 6h 6c 2c 2d')).kind).toBe('full_house');
  });

  it('the straight test knows the wheel and needs five distinct consecutive values', () => {
    expect(hasStraight(cards('Ac 2d 3h 4s 5c'))).toBe(true);
    expect(hasStraight(cards('Kc Ad 2h 3s 4c'))).toBe(false);
    expect(hasStraight(cards('9c 9d Th Js Qc Kd'))).toBe(true);
    expect(hasStraight(cards('9c 9d Th Js Kd'))).toBe(false);
  });

  it('board ranks are distinct, highest first, padded with the last', () => {
    expect(boardRanks(cards('3c Ks 8d'))).toEqual([1, 6, 11]);
    expect(boardRanks(cards('Kd Kc 5s'))).toEqual([1, 9, 9]);
    expect(boardRanks([])).toEqual([12, 12, 12]);
  });
});

describe('classifyHand', () => {
  it.each([
    // made hands and pairs on Ks 8d 3c
    ['Ac Ad', 'Ks 8d 3c', 'overpair'],
    ['Qc Qd', 'Ks 8d 3c', 'pocketPairBelow'],
    ['8c 8h', 'Ks 8d 3c', 'set'],
    ['Kd 7c', 'Ks 8d 3c', 'topPair'],
    ['8s 7c', 'Ks 8d 3c', 'secondPair'],
    ['3s 7c', 'Ks 8d 3c', 'thirdPair'],
    ['Kd 8c', 'Ks 8d 3c', 'twoPair'],
    ['5c 5d', 'Ks 8d 3c', 'pocketPairBelow'],
    ['4c 4d', 'Ks 8d 3c 4h', 'set'],
    // a paired board counts by its own rank
    ['Qh 9c', 'Kd Kc 5s', 'topPair'],
    ['7h 2c', 'Kd Kc 5s', 'topPair'],
    ['5h 5c', 'Kd Kc 5s', 'fullHouse'],
    ['Tc Td', 'Kd Kc 5s', 'twoPair'],
    ['6c 6d', 'Qd 9c 6s 9h', 'fullHouse'],
    // pocket pair equal to the third board rank
    ['3d 3h', 'Ks 8d 3c 8h', 'fullHouse'],
    ['2d 2h', 'Ks 8d 7c', 'pocketPairBelow'],
    // draws on 9h 8h 2c
    ['Jc Ts', '9h 8h 2c', 'oesd'],
    ['Ah Qh', '9h 8h 2c', 'flushDraw'],
    ['Jh Th', '9h 8h 2c', 'comboDraw'],
    ['6h 5h', '9h 8h 2c', 'comboDraw'],
    ['Jc 7s', '9h 8h 2c', 'gutshot'],
    ['6c 3d', '9h 7c 5d', 'doubleGutshot'],
    ['6c 5d', '9h 7c 2d', 'gutshot'],
    ['7h 2s', 'Kh 8h 3c', 'backdoorFlush2'],
    ['7s 6h', 'Ks 8d 3c', 'backdoorStraight2'],
    ['Ac Kd', '7h 4c 2d', 'aceHigh'],
    ['Kc Qd', '7h 4c 2d', 'overcards'],
    ['Tc 6d', 'Kh 8c 2d', 'backdoorStraight2'],
    ['Tc 3d', 'Kh 8c 2d', 'air'],
    // made straights and flushes
    ['Jc Ts', '9h 8h 7c', 'straight'],
    ['Ah 3h', '9h 8h 2h', 'flush'],
    ['9h 6h', '8h 7h 5h', 'straight'],
  ])('%s on %s is %s', (hole, board, bucket) => {
    expect(classify(hole, board)).toBe(bucket);
  });

  it('no hand is a draw on a five-card board', () => {
    expect(classify('Jh Th', '9h 8h 2c 3d Ks')).toBe('air');
    expect(classify('Ah Qh', '9h 8h 2c 3d Ks')).toBe('aceHigh');
    expect(classify('Ah Qh', '9h 8h 2c 3h Ks')).toBe('flush');
  });

  it('counts straight outs card by card', () => {
    expect(straightOuts(cards('Jc Ts 9h 8h 2c'))).toBe(8);
    expect(straightOuts(cards('6c 5d 9h 7c 2d'))).toBe(4);
    expect(straightOuts(cards('Ac Kd 7h 4c 2d'))).toBe(0);
  });
});

describe('composition', () => {
  it('weights buckets by class weight over live combos', () => {
    const c = composition(['Ks', '8d', '3c'], { AA: 1, KK: 0.5, aks: 0 });
    expect(c.VALUE.overpair).toEqual({ pct: 80, combos: 6 });
    expect(c.VALUE.set).toEqual({ pct: 20, combos: 3 });
    expect(sectionTotal(c, 'VALUE')).toEqual({ pct: 100, combos: 9 });
    expect(sectionTotal(c, 'AIR')).toEqual({ pct: 0, combos: 0 });
  });

  it('sums to 100 for a wide range and is all zero for single-combo keys', () => {
    const weights: Record<string, number> = { AKS: 1, AKO: 1, QJS: 0.5, '76S': 1, '22': 1, T9O: 0.25 };
    const c = composition(['9h', '8h', '2c', 'Kd'], weights);
    const total = SECTIONS.reduce((s, sec) => s + sectionTotal(c, sec.key).pct, 0);
    expect(total).toBeCloseTo(100, 9);
    const combos = SECTIONS.reduce((s, sec) => s + sectionTotal(c, sec.key).combos, 0);
    // AKs loses Kd's combo, AKo three, 22 and T9o the three with 2c or 9h
    expect(combos).toBe(3 + 9 + 4 + 4 + 3 + 9);
    const none = composition(['Ks', '8d', '3c'], { AdKh: 1, '7h6h': 1 });
    expect(SECTIONS.every((sec) => sectionTotal(none, sec.key).combos === 0 && sectionTotal(none, sec.key).pct === 0)).toBe(true);
  });

  it('bucket classes name the grid classes holding such combos', () => {
    const oesd = bucketClasses(['9h', '8h', '2c'], 'oesd');
    expect(oesd.has('JTs')).toBe(true);
    expect(oesd.has('JTo')).toBe(true);
    expect(oesd.has('76o')).toBe(true);
    expect(oesd.has('AA')).toBe(false);
    const sets = bucketClasses(['Ks', '8d', '3c'], 'set');
    expect([...sets].sort()).toEqual(['33', '88', 'KK']);
  });
});
