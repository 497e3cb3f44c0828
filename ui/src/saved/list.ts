// The SAVED screen's rows.

import type { SituationListEntry, StoppedAt } from '../state/situation';
import { boardLine } from './document';

/** Newest first; entries without a date last. */
export function sortedEntries(entries: readonly SituationListEntry[]): SituationListEntry[] {
  const key = (e: SituationListEntry) => (typeof e.createdAt === 'number' && Number.isFinite(e.createdAt) ? e.createdAt : 0);
  return [...entries].sort((a, b) => key(b) - key(a));
}

/** "CO 100bb | BTN 120bb"; empty for entries listed from disk. */
export function playersLine(e: SituationListEntry): string {
  const players = Array.isArray(e.table?.players) ? e.table.players : [];
  return players.map((p) => `${p.position} ${p.stackBB}bb`).join(' | ');
}

/** "Street: Flop • Board: Ts 4d 3c". */
export function streetLine(e: SituationListEntry): string {
  const street = String(e.game?.street ?? '');
  const shown = street === 'preflop' ? 'Preflop' : street.charAt(0).toUpperCase() + street.slice(1);
  return `Street: ${shown} • Board: ${boardLine(Array.isArray(e.game?.board) ? e.game.board : [])}`;
}

export function dateText(createdAt: number): string {
  const d = new Date(createdAt);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleString();
}

/** True for a situation listed from the older, read-only folder (the back end says so; it never deletes one there). */
export function isLegacyEntry(e: Pick<SituationListEntry, 'legacy'>): boolean {
  return e.legacy === true;
}

/** Where a solve stopped in its set-up: its result holds no rows. */
export const STOPPED_BEFORE_FIRST = 'Stopped before the first iteration';

/** Where a stopped solve stopped, in words: "Stopped at iteration 209 of 1500"; null when it ran its count. */
export function stoppedAtText(at: StoppedAt): string | null {
  if (at.iteration === null) return 'Stopped early';
  if (at.iteration === 0) return STOPPED_BEFORE_FIRST;
  if (at.total === null) return `Stopped at iteration ${at.iteration}`;
  if (at.iteration >= at.total) return null;
  return `Stopped at iteration ${at.iteration} of ${at.total}`;
}

/** A stopped solve's result as the page names it: where it stopped, and "(partial result)" when it holds one. */
export function stoppedResultText(stopped: string): string {
  return stopped === STOPPED_BEFORE_FIRST ? stopped : `${stopped} (partial result)`;
}

/** What Delete says of such a situation, instead of asking. */
export function legacyDeleteText(name: string): string {
  return `“${name}” is in the older read-only folder and cannot be deleted from here; its file stays where it is.`;
}

/** The question asked before a situation's file is deleted. */
export function deleteQuestion(name: string): string {
  return `Delete the saved situation "${name || 'Untitled'}"? Its file is removed from disk.`;
}

/** The list without one entry. */
export function withoutEntry(entries: readonly SituationListEntry[], id: string): SituationListEntry[] {
  return entries.filter((e) => e.id !== id);
}
