// What became of the solve a shown flop or turn result came from, as the back
// end's kept solves tell it: still kept, let go to make room for a solve,
// replaced by another solve (or, for a flop's later streets, by a situation
// loaded since), or of an earlier run of the program. The page marks the
// result by what it reads here, and never says one of these for another.

import type { MultiKind } from '../streets/navigation';

/** Why a shown result's later streets are gone. */
export type KeptGone = 'room' | 'solve' | 'load' | 'restart';

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * The fate of the result of solve `solveId` (of `kind`) in a
 * `get_retained_solves` reply: 'kept', why it is gone, or null when the reply
 * cannot tell (it failed, or comes from a back end that does not name what
 * it let go for room and which run it is).
 */
export function keptFateOf(reply: unknown, kind: MultiKind, solveId: string): 'kept' | KeptGone | null {
  if (!isRecord(reply)) return null;
  const released = isRecord(reply.released) ? reply.released[kind] : undefined;
  if (released === solveId) return 'room';
  if (reply[kind] === solveId) {
    // A flop's later streets live in the bundle stores: filled by its solve,
    // refilled only by a load's import while the solve itself is still kept.
    if (kind === 'flop' && typeof reply.flop_bundles === 'string' && reply.flop_bundles !== solveId) return 'load';
    return 'kept';
  }
  if (typeof reply.run !== 'string' || reply.run === '' || released === undefined) return null;
  // Every identity of a run begins with the run's own text.
  if (!solveId.startsWith(`${reply.run}-`)) return 'restart';
  return 'solve';
}

/** What the page says of a shown result whose later streets are gone, and why. */
export function keptGoneText(kind: MultiKind, gone: KeptGone): string {
  const streets = kind === 'turn' ? "This result's river" : "This result's turn and river";
  const what = kind === 'turn' ? 'only its turn strategies can be shown.' : 'only its flop strategies can be shown or saved.';
  switch (gone) {
    case 'room':
      return `${streets} ${kind === 'turn' ? 'was' : 'were'} let go to make room for the next solve: ${what}`;
    case 'solve':
      return `${streets} ${kind === 'turn' ? 'is' : 'are'} no longer kept: another solve has replaced ${kind === 'turn' ? 'it' : 'them'}. ${capital(what)}`;
    case 'load':
      return `${streets} ${kind === 'turn' ? 'is' : 'are'} no longer kept: a situation loaded since has replaced ${kind === 'turn' ? 'it' : 'them'}. ${capital(what)}`;
    case 'restart':
      return `${streets} ${kind === 'turn' ? 'is' : 'are'} no longer kept: the solver has been restarted since. ${capital(what)}`;
  }
}

const capital = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);
