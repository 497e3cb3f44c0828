// A flop result's turn rows live in the back end's flop bundle stores, which
// every flop solve's end and every load of a saved flop fills anew. Each fill
// has a name; a result keeps the name of the fill that holds its rows, and a
// loaded situation also keeps how to fill the stores with them again (its
// file, or its document's text). So a solve that ends after a load never
// shows its rows under the loaded situation: they are read only while the
// stores hold the result's own fill, put back first when they can be.

import { commands } from '../bridge/commands';
import { errorText } from '../bridge/commandClient';
import type { LoadedSituation } from '../bridge/records';
import type { FromSolve, ReplacedBy } from './retained';

/** How a loaded situation's later streets are put back into the stores. */
export type StoresRefill = { from: 'file'; fileId: string; digest: string } | { from: 'text'; text: string };

/**
 * A result's hold on the stores. It is a handle, not a value: a refill renames
 * the fill in place, and every copy of the world that carries the link sees it.
 */
export interface FlopStoresLink {
  /** The name of the stores' fill that holds the result's rows; null when none is known to. */
  fill: string | null;
  /** How to put the rows back; null for a solve's result (they exist only in the stores). */
  refill: StoresRefill | null;
  /** A refill under way, shared by the reads that wait for it. */
  refilling?: Promise<string | null> | null;
}

/** A result's hold on the stores: a loaded situation's own, else the solve's, whose fill is named after it. */
export function resultStores(link: FlopStoresLink | null | undefined, solveId: string | null | undefined): FlopStoresLink {
  return link ?? { fill: solveId ?? null, refill: null };
}

interface HeldFill {
  fill: string | null;
  fills: number | null;
  /** The retained flop solve's identity: a fill of that name is that solve's. */
  flop: string | null;
}

async function heldFill(): Promise<HeldFill> {
  const held = await commands.get_retained_solves();
  const r = (held && typeof held === 'object' ? held : {}) as { flop?: unknown; flop_bundles?: unknown; flop_bundle_fills?: unknown };
  return {
    fill: typeof r.flop_bundles === 'string' && r.flop_bundles !== '' ? r.flop_bundles : null,
    fills: typeof r.flop_bundle_fills === 'number' && Number.isInteger(r.flop_bundle_fills) ? r.flop_bundle_fills : null,
    flop: typeof r.flop === 'string' && r.flop !== '' ? r.flop : null,
  };
}

/** The `fileTextLength` a load or a save with the stores' bundles answers; null when it tells none. */
export function fileTextLengthOf(reply: unknown): number | null {
  const length = reply && typeof reply === 'object' ? (reply as { fileTextLength?: unknown }).fileTextLength : null;
  return typeof length === 'number' && Number.isInteger(length) && length >= 0 ? length : null;
}

/** A reply of load_situation with holdFlopBundles: the document text, the name its flop bundles are held by, and the file's length. */
export function loadedSituationOf(reply: unknown): LoadedSituation {
  if (typeof reply === 'string') return { document: reply, flopBundlesHeld: null, fileTextLength: reply.length };
  const r = (reply && typeof reply === 'object' ? reply : {}) as Record<string, unknown>;
  return {
    document: typeof r.document === 'string' ? r.document : '',
    flopBundlesHeld: typeof r.flopBundlesHeld === 'string' && r.flopBundlesHeld !== '' ? r.flopBundlesHeld : null,
    fileTextLength: fileTextLengthOf(r),
  };
}

/** A short fingerprint of a text (FNV-1a over its UTF-16 units, with its length): tells a file's document from another's. */
export function textDigest(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return `${text.length.toString(16)}-${h.toString(16)}`;
}

/**
 * Imports a document's bundles text; the name of the fill it made, or null
 * when that cannot be vouched for: the import answers no name, so it is the
 * stores' name afterwards only when no other fill came between.
 */
export async function importBundlesText(text: string): Promise<string | null> {
  // The import goes ahead even when the names cannot be read: unnamed, it is read from no more.
  const unknown: HeldFill = { fill: null, fills: null, flop: null };
  const before = await heldFill().catch(() => unknown);
  await commands.import_flop_bundles(text);
  const after = await heldFill().catch(() => unknown);
  return before.fills !== null && after.fills === before.fills + 1 ? after.fill : null;
}

/** Imports the bundles a load held; the name of the fill it made. Throws with the import's error. */
export async function importHeld(held: string): Promise<string | null> {
  const reply = await commands.import_held_flop_bundles(held);
  const fill = reply && typeof reply === 'object' ? (reply as { flopBundlesId?: unknown }).flopBundlesId : null;
  return typeof fill === 'string' && fill !== '' ? fill : null;
}

/** Lets go of the bundles a load held, for a load that did not go through. */
export function releaseHeld(held: string): void {
  commands.release_held_flop_bundles(held).catch((e) => console.warn('[LOAD] Could not release the held flop bundles:', e));
}

/** Reads a saved file again and imports its bundles; the fill's name, or null when the file no longer holds that situation. */
async function importFile(fileId: string, digest: string): Promise<string | null> {
  const loaded = loadedSituationOf(await commands.load_situation_holding_flop_bundles(fileId));
  const held = loaded.flopBundlesHeld;
  if (held === null) return null;
  // Another document in the file now: its bundles are never imported for this one.
  if (textDigest(loaded.document) !== digest) {
    releaseHeld(held);
    return null;
  }
  return importHeld(held);
}

async function refill(how: StoresRefill): Promise<string | null> {
  try {
    return how.from === 'file' ? await importFile(how.fileId, how.digest) : await importBundlesText(how.text);
  } catch (e) {
    console.warn("[streets] Could not put the loaded situation's later streets back:", e);
    return null;
  }
}

/**
 * True once the stores hold the link's fill: at once when they do, after a
 * refill when another fill has replaced it and the link can put it back.
 */
export async function holdStores(link: FlopStoresLink): Promise<boolean> {
  const held = await heldFill();
  if (link.fill !== null && held.fill === link.fill) return true;
  const how = link.refill;
  if (how === null) return false;
  if (!link.refilling) {
    link.refilling = (async () => {
      const name = await refill(how);
      link.fill = name;
      link.refilling = null;
      return name;
    })();
  }
  return (await link.refilling) !== null;
}

/** Who filled the stores with other rows than the result's. */
async function replacedBy(): Promise<ReplacedBy> {
  const held = await heldFill().catch((): HeldFill => ({ fill: null, fills: null, flop: null }));
  if (held.fill === null) return null;
  return held.fill === held.flop ? 'solve' : 'load';
}

/**
 * Runs a read of the stores only while they hold the link's fill, and keeps
 * its reply only when they still do once it is in (a fill's name never comes
 * back once replaced). A fill that came in between is put back once more.
 * Not kept, it says who filled the stores instead.
 */
export async function fromFlopStores<T>(link: FlopStoresLink, query: () => Promise<T>): Promise<FromSolve<T>> {
  for (let attempt = 0; attempt < 2; attempt++) {
    if (!(await holdStores(link))) return { kept: false, replacedBy: await replacedBy() };
    const reply = await query();
    if ((await heldFill()).fill === link.fill) return { kept: true, reply };
  }
  return { kept: false, replacedBy: await replacedBy() };
}

// The hold of a situation on its way from SAVED to the workspace, by the very
// document object put in place (so it is never taken for another document's).
const loadedLinks = new WeakMap<object, FlopStoresLink>();

export function rememberLoadedStores(doc: object, link: FlopStoresLink): void {
  loadedLinks.set(doc, link);
}

/** The hold a loaded document came with; null when its load filled no stores. */
export function loadedStoresOf(doc: object): FlopStoresLink | null {
  return loadedLinks.get(doc) ?? null;
}

/** The start of the back end's refusal of a save whose named fill the stores no longer hold. */
export const STORES_HOLD_ANOTHER = "Not saved: the flop's later streets held now are not this situation's";

/** A save with the stores' bundles: done (with the save's reply), or why it could not take them. */
export type StoresSave<R> = { saved: true; reply: R } | { saved: false; reason: string };

/**
 * Saves with the stores' bundles written in by the back end, named by the
 * link's fill so that another result's are never written. Not saved when the
 * stores cannot be made to hold the link's fill, saying why; a save refused
 * because another fill came between is tried once more.
 */
export async function saveFromStores<R>(link: FlopStoresLink, save: (fill: string) => Promise<R>): Promise<StoresSave<R>> {
  let reason = "the back end no longer holds this result's later streets";
  for (let attempt = 0; attempt < 2; attempt++) {
    if (!(await holdStores(link)) || link.fill === null) return { saved: false, reason };
    try {
      return { saved: true, reply: await save(link.fill) };
    } catch (e) {
      if (!errorText(e).startsWith(STORES_HOLD_ANOTHER)) throw e;
      reason = errorText(e);
    }
  }
  return { saved: false, reason };
}
