// The eight-seat table: layout, seat labels, stacks and the table summary.

import type { Player, VillainProfile } from '../state/appState';

/** Top row seats with their horizontal offsets from the centre, in percent. */
export const TOP_ROW: readonly { seat: string; offset: number }[] = [
  { seat: 'SB', offset: -36 },
  { seat: 'BB', offset: -18 },
  { seat: 'UTG', offset: 0 },
  { seat: 'MP', offset: 18 },
  { seat: 'LJ', offset: 36 },
];

export const BOTTOM_ROW: readonly string[] = ['BTN', 'CO', 'HJ'];

export const HERO_SEAT = 'CO';

const FIXED_LABELS: Record<string, string> = {
  SB: 'SB (V2)',
  BB: 'BB (V3)',
  BTN: 'BTN (V1)',
  CO: 'CO (Hero)',
};

/** The villains in seat-list order. */
export function villainsOf(players: readonly Player[]): Player[] {
  return players.filter((p) => p.isVillain);
}

/** "BTN (V1)" for a villain by its place among the villains; else the seat's fixed label or its name. */
export function seatLabel(player: Player, players: readonly Player[]): string {
  if (player.isVillain) {
    const place = villainsOf(players).findIndex((v) => v.id === player.id) + 1;
    return `${player.position} (V${place})`;
  }
  return FIXED_LABELS[player.position] ?? player.position;
}

/** A stack or pot in big blinds: a whole number when within 0.05 of one, else one decimal. */
export function formatBB(x: number): string {
  if (!Number.isFinite(x)) return '0';
  const r = Math.round(x);
  return Math.abs(x - r) <= 0.05 ? String(r) : x.toFixed(1);
}

/** A stack or pot typed into a number field, or null when it cannot be stored. */
export function parseAmount(text: string): number | null {
  const t = text.trim();
  if (t === '') return null;
  const v = Number(t);
  return Number.isFinite(v) && v >= 0 ? v : null;
}

const PRESSURE: Record<string, number> = { SB: 45, BB: 30, UTG: 34, MP: 82, LJ: 58, BTN: 88, CO: 48, HJ: 52 };

/** The decorative pressure meter of a seat: its value and its signed label. */
export function seatPressure(seat: string): { value: number; label: string } {
  const value = PRESSURE[seat] ?? 50;
  const n = 2 * value - 100;
  return { value, label: n >= 0 ? `+${n}` : String(n) };
}

export interface TableStats {
  avgStack: number;
  minStack: number;
}

export function tableStats(players: readonly Player[]): TableStats {
  const stacks = players.map((p) => (Number.isFinite(p.stackBB) ? p.stackBB : 0));
  if (stacks.length === 0) return { avgStack: 0, minStack: 0 };
  return { avgStack: stacks.reduce((a, b) => a + b, 0) / stacks.length, minStack: Math.min(...stacks) };
}

/** The profile after `current` in the profiles' key order, wrapping round. */
export function nextProfile(profiles: Record<string, VillainProfile>, current: string): string {
  const keys = Object.keys(profiles);
  if (keys.length === 0) return current;
  const i = keys.indexOf(current);
  return keys[(i + 1) % keys.length];
}

/** The profile button's label: the profile name's first three characters in upper case. */
export function profileTag(profiles: Record<string, VillainProfile>, id: string): string {
  const name = profiles[id]?.name ?? id;
  return name.slice(0, 3).toUpperCase();
}
