// Walking a flop or turn result across its streets: the path through the
// current street's tree, where a street ends and which card is awaited, and
// stepping back across street changes. Pure transitions; fetching bundles is
// left to the caller.

import type { RiverBundle, SolveOutput, SolveTurnOutput } from '../bridge/records';
import { edgeKey, type StreetTree } from '../strategy/tree';
import type { ComboReach } from '../strategy/reach';
import { pathEntryLabel } from '../strategy/actionKeys';
import { emptyBundle, firstStreetBundle, normalizeBundle } from '../solve/results';
import type { FlopStoresLink } from './flopStores';
import type { ReplacedBy } from './retained';

export type Level = 'root' | 'turn' | 'river';
/**
 * Why a street has no rows. Its rows are not to be had: a flop result's turn
 * rows are read from the bundle stores only while they hold the result's own
 * fill (a loaded situation that brought none, or whose later streets did not
 * import, has one only through its document's solve: while the stores still
 * hold that same solve's own fill, its own figures), a river's from the
 * retained solve only while it is the result's. Then it names what the back
 * end holds in their place: another solve's, a load's, or not known (null).
 * Or, for a flop result's river, 'turn': the turn above has no rows, and the
 * river's figures are weighed by the turn's.
 */
export type NotKeptWhy = ReplacedBy | 'turn';
export type PendingCard = 'turn' | 'river' | null;
export type MultiKind = 'flop' | 'turn';

export interface StreetStart {
  pot: number;
  hero: number;
  villain: number;
}

export interface PathEntry {
  label: string;
  nodeId: number;
  /** Action key of the move that led here; absent on "Root" and street markers. */
  key?: string;
}

/** Each player's combo reach at the end of a street, carried into the next. */
export interface CarriedReach {
  hero: ComboReach | null;
  villain: ComboReach | null;
}

export interface NavState {
  level: Level;
  pending: PendingCard;
  firstKeys: string[];
  turnKeys: string[];
  dealtTurn: string | null;
  dealtRiver: string | null;
  nextIndex: number;
  streetBundle: RiverBundle | null;
  turnStart: StreetStart | null;
  riverStart: StreetStart | null;
  turnPrefix: PathEntry[];
  riverPrefix: PathEntry[];
  /** The reach carried into the turn and into the river street; each kept while its street can be returned to. */
  turnCarried: CarriedReach | null;
  riverCarried: CarriedReach | null;
  path: PathEntry[];
  /** A street's rows being fetched: what is loading (e.g. "River Kd") and the fetch's number. */
  loading: { id: number; label: string } | null;
  /** The card of the street shown without rows (why: `notKeptWhy`). */
  notKept: string | null;
  notKeptWhy: NotKeptWhy;
  /** Why the dealt turn has no rows, while a turn entered without them is shown or lies below the river. */
  turnNotKeptWhy: NotKeptWhy;
}

/** What navigation reads and changes: the result, its kind, the rows shown and the navigation itself. */
export interface NavWorld {
  multi: SolveTurnOutput | null;
  kind: MultiKind | null;
  shown: SolveOutput | null;
  nav: NavState;
  /** The identity of the retained solve that produced `multi`, when known. */
  solveId?: string | null;
  /** Where a flop result's turn rows are read: a loaded situation's hold on the bundle stores (absent: the solve's own fill). */
  stores?: FlopStoresLink | null;
}

export const ROOT_LABEL = 'Root';

export function rootPath(): PathEntry[] {
  return [{ label: ROOT_LABEL, nodeId: 0 }];
}

export function initialNav(): NavState {
  return {
    level: 'root',
    pending: null,
    firstKeys: [],
    turnKeys: [],
    dealtTurn: null,
    dealtRiver: null,
    nextIndex: 0,
    streetBundle: null,
    turnStart: null,
    riverStart: null,
    loading: null,
    notKept: null,
    notKeptWhy: null,
    turnNotKeptWhy: null,
    turnPrefix: [],
    riverPrefix: [],
    turnCarried: null,
    riverCarried: null,
    path: rootPath(),
  };
}

/** The reach carried into the street being shown; none on the first street. */
export function carriedInto(nav: NavState): CarriedReach | null {
  if (nav.level === 'river') return nav.riverCarried;
  if (nav.level === 'turn') return nav.turnCarried;
  return null;
}

/** The river card shown without rows (its solve is not retained, or its turn has none), else null. */
export function riverNotKept(nav: NavState): string | null {
  return nav.level === 'river' && nav.notKept !== null && nav.notKept === nav.dealtRiver ? nav.notKept : null;
}

/** The street shown without rows, its card and why; null when it has them. */
export function streetNotKept(nav: NavState): { street: 'turn' | 'river'; card: string; why: NotKeptWhy } | null {
  const river = riverNotKept(nav);
  if (river !== null) return { street: 'river', card: river, why: nav.notKeptWhy };
  return nav.level === 'turn' && nav.notKept !== null && nav.notKept === nav.dealtTurn ? { street: 'turn', card: nav.notKept, why: nav.notKeptWhy } : null;
}

export const isMarker = (e: PathEntry) => e.label.startsWith('▼');

/** Index of the current street's first entry: the last marker, else "Root". */
export function streetStartIndex(path: readonly PathEntry[]): number {
  for (let i = path.length - 1; i >= 0; i--) if (isMarker(path[i])) return i;
  return 0;
}

/**
 * Reach of both players at the end of a path through `tree` (the street's
 * tree with its rows), starting from `carried`; supplied by the caller.
 */
export type ReachAt = (path: readonly PathEntry[], tree: StreetTree, carried: CarriedReach | null) => CarriedReach;

/** After the path changed: when it ends the street's action, the next street's card is awaited. */
export function settleStreetEnd(world: NavWorld, tree: StreetTree, reachAt: ReachAt): NavWorld {
  const nav = world.nav;
  const last = nav.path[nav.path.length - 1];
  const node = last ? tree.nodes[last.nodeId] : undefined;
  const ended = world.multi !== null && node?.terminal === 'showdown' && !isMarker(last);
  if (!ended || nav.level === 'river') return nav.pending === null ? world : { ...world, nav: { ...nav, pending: null } };
  const start: StreetStart = { pot: node.pot, hero: node.stacks.hero, villain: node.stacks.villain };
  const prefix = nav.path.slice();
  const carried = reachAt(nav.path, tree, carriedInto(nav));
  if (nav.level === 'root' && world.kind === 'flop') {
    return { ...world, nav: { ...nav, turnStart: start, turnPrefix: prefix, turnCarried: carried, pending: 'turn' } };
  }
  if (nav.level === 'root') {
    // A turn result's first street ends where its river starts.
    return { ...world, nav: { ...nav, turnStart: start, turnPrefix: prefix, riverPrefix: prefix, riverCarried: carried, pending: 'river' } };
  }
  return { ...world, nav: { ...nav, riverStart: start, riverPrefix: prefix, riverCarried: carried, pending: 'river' } };
}

/** A press on edge `edgeIndex` of the current node. */
export function moveAlong(world: NavWorld, tree: StreetTree, edgeIndex: number, reachAt: ReachAt, log: (...a: unknown[]) => void = () => {}): NavWorld {
  const nav = world.nav;
  const current = nav.path[nav.path.length - 1];
  const node = tree.nodes[current?.nodeId ?? -1];
  const edge = node?.actions[edgeIndex];
  if (!node || !edge) return world;
  const key = edgeKey(edge);
  const path = [...nav.path, { label: pathEntryLabel(node, edge), nodeId: edge.nextNodeId, key }];
  let next: NavState = { ...nav, path };
  if (world.multi === null || edge.type === 'fold') return { ...world, nav: { ...next, pending: null } };
  if (nav.level === 'root') next = { ...next, firstKeys: [...nav.firstKeys, key] };
  else if (nav.level === 'turn') {
    const to = tree.nodes[edge.nextNodeId];
    log('[onTreeAction TURN]', key, edge.type, to ? { id: to.id, actor: to.actor, pot: to.pot, terminal: to.terminal ?? null } : null);
    next = { ...next, turnKeys: [...nav.turnKeys, key] };
  }
  return settleStreetEnd({ ...world, nav: next }, tree, reachAt);
}

const marker = (label: string): PathEntry => ({ label, nodeId: 0 });

/**
 * A flop result's turn started on `card` with its bundle's rows, or without
 * rows, saying so (and `why`), when `bundle` is null (the bundle stores do not
 * hold the result's own fill, and it could not be put back).
 */
function startTurn(world: NavWorld, card: string, index: number, bundle: RiverBundle | null, why: NotKeptWhy = null): NavWorld {
  const nav = world.nav;
  return {
    ...world,
    shown: bundle ? normalizeBundle(bundle) : emptyBundle(),
    nav: {
      ...nav,
      pending: null,
      dealtTurn: card,
      dealtRiver: null,
      nextIndex: index,
      streetBundle: bundle,
      level: 'turn',
      turnKeys: [],
      riverStart: null,
      notKept: bundle ? null : card,
      notKeptWhy: bundle ? null : why,
      turnNotKeptWhy: bundle ? null : why,
      path: [...nav.turnPrefix, marker(`▼ Turn: ${card}`)],
    },
  };
}

/** A turn result's river started on `card`, with its bundle's rows or, for null, without them (saying so, and `why`). */
function startRiverOfTurnResult(world: NavWorld, card: string, index: number, bundle: RiverBundle | null, why: NotKeptWhy = null): NavWorld {
  const nav = world.nav;
  return {
    ...world,
    shown: bundle ? normalizeBundle(bundle) : emptyBundle(),
    nav: {
      ...nav,
      pending: null,
      dealtRiver: card,
      nextIndex: index,
      streetBundle: bundle,
      level: 'river',
      turnKeys: [],
      riverStart: null,
      notKept: bundle ? null : card,
      notKeptWhy: bundle ? null : why,
      path: [...nav.riverPrefix, marker(`▼ River ${card}`)],
    },
  };
}

/** Pending turn card picked (flop result) and its bundle at hand. */
export function enterTurn(world: NavWorld, card: string, index: number, bundle: RiverBundle): NavWorld {
  return startTurn(world, card, index, bundle);
}

/** Pending river card picked on a turn result, with its bundle. */
export function enterRiverOfTurnResult(world: NavWorld, card: string, index: number, bundle: RiverBundle): NavWorld {
  return startRiverOfTurnResult(world, card, index, bundle);
}

/**
 * Pending river card picked on a flop result: the river street is entered at
 * once with no rows (the turn's would be shown as the river's) until its own
 * arrive; `loadingId` numbers the fetch.
 */
export function enterRiverOfFlopResult(world: NavWorld, card: string, loadingId = 0): NavWorld {
  const nav = world.nav;
  return {
    ...world,
    shown: emptyBundle(),
    nav: {
      ...nav,
      pending: null,
      dealtRiver: card,
      level: 'river',
      notKept: null,
      notKeptWhy: null,
      path: [...nav.riverPrefix, marker(`▼ River ${card}`)],
      loading: { id: loadingId, label: `River ${card}` },
    },
  };
}

/** The river card's own rows arrived; applied only while that card is still the one shown. */
export function applyRiverRows(world: NavWorld, card: string, bundle: RiverBundle): NavWorld {
  if (world.nav.level !== 'river' || world.nav.dealtRiver !== card) return world;
  return { ...world, shown: normalizeBundle(bundle) };
}

/**
 * The river card's rows cannot be shown: the retained flop solve is not the
 * one that produced the result (`why` names who replaced it), or the turn
 * above has no rows to weigh them by (`why` 'turn'). The river is shown
 * without rows and says so. Applied only while that card is still the one
 * shown.
 */
export function markRiverNotKept(world: NavWorld, card: string, why: NotKeptWhy = 'solve'): NavWorld {
  if (world.nav.level !== 'river' || world.nav.dealtRiver !== card) return world;
  return { ...world, shown: emptyBundle(), nav: { ...world.nav, notKept: card, notKeptWhy: why } };
}

/** A turn result's river entered without rows: the retained turn solve is not the result's (another solve replaced it). */
export function enterRiverNotKept(world: NavWorld, card: string, index: number): NavWorld {
  return startRiverOfTurnResult(world, card, index, null, 'solve');
}

/** The next street of the result entered without rows (and why, as `NotKeptWhy`): a flop result's turn, a turn result's river. */
export function enterStreetNotKept(world: NavWorld, card: string, index: number, why: NotKeptWhy = null): NavWorld {
  return world.kind === 'flop' ? startTurn(world, card, index, null, why) : startRiverOfTurnResult(world, card, index, null, why);
}

/** True while a flop result's dealt turn is shown, or lies below the river, without its rows. */
export function turnWithoutRows(world: NavWorld): boolean {
  return world.kind === 'flop' && world.nav.level !== 'root' && world.nav.dealtTurn !== null && world.nav.streetBundle === null;
}

/** The world marked as fetching `label`'s rows under fetch number `id`. */
export function startLoading(world: NavWorld, id: number, label: string): NavWorld {
  return { ...world, nav: { ...world.nav, loading: { id, label } } };
}

/** Fetch `id` is over (with rows or without): its loading mark goes. */
export function endLoading(world: NavWorld, id: number): NavWorld {
  return world.nav.loading?.id === id ? { ...world, nav: { ...world.nav, loading: null } } : world;
}

/** Another of the result's cards chosen on a later street: that card's street restarts. */
export function switchCard(world: NavWorld, card: string, index: number, bundle: RiverBundle): NavWorld {
  return world.kind === 'turn' ? startRiverOfTurnResult(world, card, index, bundle) : startTurn(world, card, index, bundle);
}

/** Back to the first street's root with its rows; every later-street value is cleared. */
export function goToRoot(world: NavWorld): NavWorld {
  return {
    ...world,
    shown: world.multi ? firstStreetBundle(world.multi) : world.shown,
    nav: initialNav(),
  };
}

function firstStreetView(world: NavWorld, path: PathEntry[], firstKeys: string[]): NavWorld {
  return {
    ...world,
    shown: world.multi ? firstStreetBundle(world.multi) : world.shown,
    nav: { ...initialNav(), path, firstKeys },
  };
}

export function canGoBack(nav: NavState): boolean {
  return nav.path.length > 1;
}

/**
 * One step back along the path. At the river's start a turn result goes back
 * to its turn line's end, awaiting a river card again, and a flop result to
 * the start of its turn street; at the turn's start, back to the root. The
 * turn street keeps the reach it was entered with.
 */
export function goBack(world: NavWorld, tree: StreetTree, reachAt: ReachAt): NavWorld {
  const nav = world.nav;
  if (nav.path.length <= 1) return world;
  if (world.multi === null) return { ...world, nav: { ...nav, path: nav.path.slice(0, -1), pending: null } };
  if (nav.level === 'river') {
    if (nav.path.length > nav.riverPrefix.length + 1) return { ...world, nav: { ...nav, path: nav.path.slice(0, -1) } };
    const left = { ...nav, dealtRiver: null, riverStart: null, loading: null, notKept: null, notKeptWhy: null };
    if (world.kind === 'turn') {
      // Back on the turn's closing line, waiting for a river card again.
      return {
        ...world,
        shown: firstStreetBundle(world.multi),
        nav: { ...left, level: 'root', streetBundle: null, pending: 'river', path: nav.riverPrefix.slice() },
      };
    }
    // A turn entered without rows is back without them, still saying why.
    return {
      ...world,
      shown: nav.streetBundle ? normalizeBundle(nav.streetBundle) : emptyBundle(),
      nav: {
        ...left,
        level: 'turn',
        turnKeys: [],
        pending: null,
        notKept: nav.streetBundle ? null : nav.dealtTurn,
        notKeptWhy: nav.streetBundle ? null : nav.turnNotKeptWhy,
        path: [...nav.turnPrefix, marker(`▼ Turn ${nav.dealtTurn ?? ''}`)],
      },
    };
  }
  if (nav.level === 'turn') {
    if (nav.path.length > nav.turnPrefix.length + 1) {
      const back = { ...world, nav: { ...nav, path: nav.path.slice(0, -1), turnKeys: nav.turnKeys.slice(0, -1) } };
      return settleStreetEnd(back, tree, reachAt);
    }
    return goToRoot(world);
  }
  const back = { ...world, nav: { ...nav, path: nav.path.slice(0, -1), firstKeys: nav.firstKeys.slice(0, -1) } };
  return settleStreetEnd(back, tree, reachAt);
}

/**
 * A breadcrumb pressed: the path is cut after entry `index` and the street it
 * lies on becomes current. `treeFor` gives the tree of the resulting street,
 * to tell whether the entry ends that street's action.
 */
export function goToCrumb(world: NavWorld, index: number, treeFor: (w: NavWorld) => StreetTree, reachAt: ReachAt): NavWorld {
  const nav = world.nav;
  if (index <= 0) return goToRoot(world);
  if (index >= nav.path.length) return world;
  const path = nav.path.slice(0, index + 1);
  if (world.multi === null) {
    const next = { ...world, nav: { ...nav, path, pending: null } };
    return next;
  }
  const markers = nav.path.map((e, i) => (isMarker(e) ? i : -1)).filter((i) => i >= 0);
  const firstMarker = markers.length > 0 ? markers[0] : nav.turnPrefix.length > 0 ? nav.turnPrefix.length : Infinity;
  const secondMarker = markers.length > 1 ? markers[1] : Infinity;
  let next: NavWorld;
  if (index < firstMarker) {
    const firstKeys = path.slice(1).map((e) => e.key).filter((k): k is string => typeof k === 'string');
    next = firstStreetView(world, path, firstKeys);
  } else if (world.kind === 'flop' && index < secondMarker) {
    const turnKeys = path.slice(firstMarker + 1).map((e) => e.key).filter((k): k is string => typeof k === 'string');
    next = {
      ...world,
      shown: nav.streetBundle ? normalizeBundle(nav.streetBundle) : emptyBundle(),
      nav: {
        ...nav,
        level: 'turn',
        path,
        turnKeys,
        dealtRiver: null,
        riverStart: null,
        riverCarried: null,
        loading: null,
        notKept: nav.streetBundle ? null : nav.dealtTurn,
        notKeptWhy: nav.streetBundle ? null : nav.turnNotKeptWhy,
        pending: null,
      },
    };
  } else {
    next = { ...world, nav: { ...nav, path, pending: null } };
  }
  return settleStreetEnd(next, treeFor(next), reachAt);
}

/** Re-resolves node ids from the current street's start by replaying the action keys; null when one fails. */
export function resolvePath(path: readonly PathEntry[], tree: StreetTree): PathEntry[] | null {
  if (tree.nodes.length === 0) return null;
  const start = streetStartIndex(path);
  const out = path.slice(0, start).map((e) => ({ ...e }));
  out.push({ ...path[start], nodeId: tree.rootId });
  let id = tree.rootId;
  for (let i = start + 1; i < path.length; i++) {
    const node = tree.nodes[id];
    const edge = node?.actions.find((e) => edgeKey(e) === path[i].key);
    if (!edge) return null;
    id = edge.nextNodeId;
    out.push({ ...path[i], nodeId: id });
  }
  return out;
}

/** The cards the card panel offers the walk, and the street they are dealt on. */
export interface OfferedCards {
  cards: string[];
  street: 'turn' | 'river';
}

/**
 * What the card panel offers the walk of a result shown on `board` (its own
 * board with the cards dealt): a flop result's turn cards, a turn result's
 * river cards; while a flop result awaits its river, every card off that
 * board. Null without a flop or turn result.
 */
export function offeredCards(world: NavWorld, board: readonly string[], deck: readonly string[]): OfferedCards | null {
  if (!world.multi) return null;
  if (world.kind === 'flop' && world.nav.pending === 'river') {
    const on = new Set(board);
    return { cards: deck.filter((c) => !on.has(c)), street: 'river' };
  }
  // A flop result's cards are turn cards, a turn result's river cards.
  return { cards: world.multi.river_cards, street: world.kind === 'flop' ? 'turn' : 'river' };
}
