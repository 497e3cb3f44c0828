// Action keys: the orders the back end's rows come in, mapping any label it
// may use onto those keys, and the labels the page shows.

import type { UiEdge, UiTreeNode } from './tree';

/** "check", then "bet_{p}" per fraction with p its percent; a repeated p gets "_{k}" for its k-th repeat. */
export function wireOrder(fractions: readonly number[]): string[] {
  const seen = new Map<number, number>();
  const keys = ['check'];
  for (const f of fractions) {
    const p = Math.round(f * 100);
    const k = seen.get(p) ?? 0;
    seen.set(p, k + 1);
    keys.push(k === 0 ? `bet_${p}` : `bet_${p}_${k}`);
  }
  return keys;
}

/** "fold", "call", then "raise_{i}" per fraction index. */
export function facingBetOrder(fractions: readonly number[]): string[] {
  return ['fold', 'call', ...fractions.map((_, i) => `raise_${i}`)];
}

const BET_AMOUNT = /^bet\s*(?:\(\s*([0-9]*\.?[0-9]+)\s*\)|\s([0-9]*\.?[0-9]+)\s*%?)$/i;
const BET_KEY = /^bet_(\d+)(?:_(\d+))?$/i;

/** Maps a row's action label onto one of `keys`; first match wins, else the label itself. */
export function normalizeActionKey(label: string, keys: readonly string[]): string {
  const text = label.trim();
  const lower = text.toLowerCase();
  if (lower === 'check' || lower === 'x') {
    const check = keys.find((k) => k.toLowerCase() === 'check');
    if (check !== undefined) return check;
  }
  const same = keys.find((k) => k.toLowerCase() === lower);
  if (same !== undefined) return same;

  const amount = BET_AMOUNT.exec(text);
  if (amount) {
    let f = Number(amount[1] ?? amount[2]);
    if (f > 0 && f <= 1) f *= 100;
    const n = Math.round(f);
    const exact = keys.find((k) => k === `bet_${n}`);
    if (exact !== undefined) return exact;
    const repeat = keys.find((k) => k.startsWith(`bet_${n}_`));
    if (repeat !== undefined) return repeat;
  }

  const betKey = BET_KEY.exec(text);
  if (betKey && betKey[2] === undefined) {
    const n = Number(betKey[1]);
    const bets = keys.filter((k) => k.toLowerCase().startsWith('bet_'));
    if (n >= 0 && n < bets.length) return bets[n];
  }
  return label;
}

const pct = (f: number) => Math.round(f * 100);

/** What an action key is called, with the result's river fractions for the sizes. */
export function displayLabel(key: string, fractions: readonly number[]): string {
  if (key === 'check') return 'Check';
  if (key === 'fold') return 'Fold';
  if (key === 'call') return 'Call';
  const idx = /^(bet|raise)_(\d+)$/.exec(key);
  if (idx) {
    const i = Number(idx[2]);
    if (i < fractions.length) return `${idx[1] === 'bet' ? 'Bet' : 'Raise'} ${pct(fractions[i])}%`;
  }
  const bet = BET_KEY.exec(key);
  if (bet) return `Bet ${bet[1]}%`;
  return key;
}

/** An edge's label without the all-in mark, as path entries show it. */
export function edgeBaseLabel(edge: UiEdge): string {
  switch (edge.type) {
    case 'check':
      return 'Check';
    case 'call':
      return 'Call';
    case 'fold':
      return 'Fold';
    case 'bet':
      return `Bet ${pct(edge.size ?? 0)}%`;
    case 'raise':
      return `Raise ${pct(edge.size ?? 0)}%`;
  }
}

/** The navigator's button label: " (All In)" when the actor has less than 0.01 behind afterwards. */
export function edgeLabel(edge: UiEdge, node: UiTreeNode, next: UiTreeNode | undefined): string {
  const base = edgeBaseLabel(edge);
  if (!next) return base;
  const left = node.actor === 'hero' ? next.stacks.hero : next.stacks.villain;
  return left < 0.01 ? `${base} (All In)` : base;
}

export function pathEntryLabel(node: UiTreeNode, edge: UiEdge): string {
  return `${node.actor === 'hero' ? 'Hero' : 'Villain'}: ${edgeBaseLabel(edge)}`;
}
