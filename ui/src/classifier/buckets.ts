// The composition buckets, by section, in display order.

export type SectionKey = 'VALUE' | 'SHOWDOWN' | 'DRAWS' | 'AIR';

export type BucketKey =
  | 'quads'
  | 'fullHouse'
  | 'flush'
  | 'straight'
  | 'set'
  | 'twoPair'
  | 'overpair'
  | 'topPair'
  | 'secondPair'
  | 'thirdPair'
  | 'midPair'
  | 'weakPair'
  | 'pocketPairBelow'
  | 'aceHigh'
  | 'flushDraw'
  | 'oesd'
  | 'gutshot'
  | 'doubleGutshot'
  | 'comboDraw'
  | 'backdoorFlush2'
  | 'backdoorStraight2'
  | 'overcards'
  | 'air';

export interface BucketInfo {
  key: BucketKey;
  label: string;
}

export const SECTIONS: readonly { key: SectionKey; buckets: readonly BucketInfo[] }[] = [
  {
    key: 'VALUE',
    buckets: [
      { key: 'quads', label: 'Quads' },
      { key: 'fullHouse', label: 'Full House' },
      { key: 'flush', label: 'Flush' },
      { key: 'straight', label: 'Straight' },
      { key: 'set', label: 'Set' },
      { key: 'twoPair', label: 'Two Pair' },
      { key: 'overpair', label: 'Overpair' },
      { key: 'topPair', label: 'Top Pair' },
    ],
  },
  {
    key: 'SHOWDOWN',
    buckets: [
      { key: 'secondPair', label: 'Second Pair' },
      { key: 'thirdPair', label: 'Third Pair' },
      { key: 'midPair', label: 'Mid Pair' },
      { key: 'weakPair', label: 'Weak Pair' },
      { key: 'pocketPairBelow', label: 'Pocket Pair (Below Board)' },
      { key: 'aceHigh', label: 'Ace High' },
    ],
  },
  {
    key: 'DRAWS',
    buckets: [
      { key: 'flushDraw', label: 'Flush Draw' },
      { key: 'oesd', label: 'OESD' },
      { key: 'gutshot', label: 'Gutshot' },
      { key: 'doubleGutshot', label: 'Double Gutshot' },
      { key: 'comboDraw', label: 'Combo Draw' },
      { key: 'backdoorFlush2', label: 'Backdoor Flush (2-card)' },
      { key: 'backdoorStraight2', label: 'Backdoor Straight (2-card)' },
      { key: 'overcards', label: 'Overcards' },
    ],
  },
  { key: 'AIR', buckets: [{ key: 'air', label: 'Air' }] },
];

export const ALL_BUCKETS: readonly BucketInfo[] = SECTIONS.flatMap((s) => s.buckets);

export function bucketLabel(key: BucketKey): string {
  return ALL_BUCKETS.find((b) => b.key === key)?.label ?? key;
}
