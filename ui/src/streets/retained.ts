// Whether the back end still holds the solve that produced a result. Deeper
// streets' rows and node EVs are read from the retained solve, which the next
// solve of its kind replaces: a result loaded from disk, or one another solve
// has since replaced, must not be read against whatever is held now.

import { commands } from '../bridge/commands';
import type { MultiKind } from './navigation';

/** The identity of the retained solve of this kind: null when none is kept, undefined when it cannot be read. */
export async function heldSolve(kind: MultiKind): Promise<string | null | undefined> {
  try {
    const held = await commands.get_retained_solves();
    if (held === null || typeof held !== 'object') return undefined;
    const id = (held as unknown as Record<string, unknown>)[kind];
    return typeof id === 'string' && id !== '' ? id : null;
  } catch (e) {
    // Unknown is not the result's: nothing is read rather than another solve's figures.
    console.warn('[streets] get_retained_solves failed:', e);
    return undefined;
  }
}

/** True when the retained solve of this kind is the one named `solveId`. */
export async function holdsSolve(kind: MultiKind, solveId: string): Promise<boolean> {
  return (await heldSolve(kind)) === solveId;
}

/** Who holds the place of a result's own rows: a solve, a load (of the bundle stores only), or not known. */
export type ReplacedBy = 'solve' | 'load' | null;

/** A reply of the result's own solve, or none, saying who holds its place. */
export type FromSolve<T> = { kept: true; reply: T } | { kept: false; replacedBy: ReplacedBy };

/**
 * Runs a query on the retained solve only when that solve is the result's,
 * and keeps its reply only when it still is once the reply is in. A solve's
 * identity never comes back once replaced, so the solve held after the reply
 * is the one that answered it.
 */
export async function fromResultSolve<T>(kind: MultiKind | null, solveId: string | null | undefined, query: () => Promise<T>): Promise<FromSolve<T>> {
  // Only a solve of its kind replaces a retained solve.
  // Another solve's state in its place is said so; none at all (let go for room) is not.
  const gone = (held: string | null | undefined): FromSolve<T> => ({ kept: false, replacedBy: held === null ? null : 'solve' });
  if (kind === null || !solveId) return gone(undefined);
  const before = await heldSolve(kind);
  if (before !== solveId) return gone(before);
  const reply = await query();
  const after = await heldSolve(kind);
  return after === solveId ? { kept: true, reply } : gone(after);
}
