// The saved situation: the document built from the workspace, and the
// workspace rebuilt from a document read back.

import type { SavedSituationEntry, SolveOutput, SolveTurnOutput } from '../bridge/records';
import type { Player, RangeRecord } from '../state/appState';
import type { SituationDocument, SituationListEntry, SituationPlayer, StoppedAt } from '../state/situation';
import { cardKeyFromText, normalizeCardText, type CardKey } from '../workspace/cards';
import { heroRangeOf } from '../workspace/rangeEdit';
import { DEFAULT_POT, slotBoardTexts, heroHandTexts, type SpotState } from '../workspace/spot';
import { initialSession, type WorkspaceSession } from '../workspace/session';
import { normalizeBundle, normalizeTurnOutput } from './bundles';
import { firstStreetBundle, normalizeMultiStreet } from '../solve/results';
import { droppedMethodNotice, methodReportOf } from '../solve/method';

export const HERO_POSITION = 'CO';

/** "sit-", the time, "-" and the hexadecimal digits of a random fraction. */
export function situationId(now: number, random: number): string {
  const hex = random.toString(16);
  const dot = hex.indexOf('.');
  return `sit-${now}-${dot >= 0 ? hex.slice(dot + 1) : ''}`;
}

/** The street a board of n cards stands for. */
export function streetOf(boardCount: number): string {
  if (boardCount === 0) return 'preflop';
  if (boardCount === 3) return 'flop';
  if (boardCount === 4) return 'turn';
  return 'river';
}

export interface SaveContext {
  name: string;
  now: number;
  random: number;
  players: readonly Player[];
  maxPlayers: number;
  spot: SpotState;
  focusedVillainSeat: string | null;
  session: WorkspaceSession;
  flopBundles: string | null;
}

/** True when the save should carry the back end's flop bundles. */
export function needsFlopBundles(spot: SpotState, session: WorkspaceSession): boolean {
  if (session.multiStreetResult === null || session.resultReleased || session.resultReplaced !== null) return false;
  const board = previousSpotOf(session)?.board ?? slotBoardTexts(spot);
  return streetOf(board.length) === 'flop';
}

/** What Save says before it writes, when it writes something else than the spot entered with its whole result; null otherwise. */
export function saveNoteOf(session: WorkspaceSession): string | null {
  const notes: string[] = [];
  const previous = previousSpotOf(session);
  if (previous)
    notes.push(`The result shown is the previous spot's: Save writes that spot (board ${previous.board.join(' ')}) with its result, not the spot entered since.`);
  if (solvedAny(session) && session.resultReleased) {
    const flop = (session.solvedSpot?.board.length ?? 3) === 3;
    notes.push(
      flop
        ? "This result's turn and river were let go to make room for the next solve: Save writes its flop strategies only."
        : "This result's river was let go to make room for the next solve: the page can no longer show it.",
    );
  } else if (solvedAny(session) && session.resultReplaced !== null) {
    const flop = (session.solvedSpot?.board.length ?? 3) === 3;
    const them = flop ? 'them' : 'it';
    const why = { solve: `another solve has replaced ${them}`, load: `a situation loaded since has replaced ${them}`, restart: 'the solver has been restarted since' }[session.resultReplaced];
    notes.push(
      flop
        ? `This result's turn and river are no longer kept (${why}): Save writes its flop strategies only.`
        : `This result's river is no longer kept (${why}): the page can no longer show it.`,
    );
  }
  return notes.length > 0 ? notes.join(' ') : null;
}

const solvedAny = (s: WorkspaceSession) => s.riverResult !== null || s.multiStreetResult !== null;

/**
 * The spot a save writes with the shown result when that result is a
 * previous spot's: its own board, pot, stack and ranges, so that the file
 * never puts strategies under cards they were not solved for. Null when the
 * result is the entered spot's (or none is shown).
 */
export function previousSpotOf(session: WorkspaceSession): { board: string[]; pot: number; stack: number } | null {
  return solvedAny(session) && session.resultStale ? session.solvedSpot : null;
}

/**
 * The hole cards a document can hold beside its board: both of them, or none
 * when fewer than two are chosen or either lies on that board (the hand was
 * entered for the spot on screen, which a previous spot's save does not write).
 */
function handOnBoard(hand: readonly string[], board: readonly string[]): string[] | null {
  if (hand.length !== 2) return null;
  const onBoard = new Set(board.map((b) => normalizeCardText(b) ?? b));
  return hand.some((card) => onBoard.has(normalizeCardText(card) ?? card)) ? null : hand.slice();
}

export function buildSituationDocument(c: SaveContext): SituationDocument {
  const s = c.session;
  const previous = previousSpotOf(s);
  const board = previous ? previous.board.slice() : slotBoardTexts(c.spot);
  const hand = handOnBoard(heroHandTexts(c.spot), board);
  const heroRange = previous && s.frozenHeroRange ? s.frozenHeroRange : heroRangeOf(c.players);
  const villainSeat = previous && s.solvedVillainSeat ? s.solvedVillainSeat : c.focusedVillainSeat;
  const players: SituationPlayer[] = c.players.map((p) => ({
    position: p.position,
    stackBB: previous && p.id === HERO_POSITION ? previous.stack : p.stackBB,
    profile: p.profile,
    range: p.id === HERO_POSITION ? heroRange : previous && p.id === villainSeat && s.frozenVillainRange ? s.frozenVillainRange : (p.range ?? null),
    isVillain: previous && p.id === villainSeat ? true : p.isVillain,
  }));
  return {
    version: 1,
    id: situationId(c.now, c.random),
    name: c.name.trim(),
    createdAt: c.now,
    activeVillainId: villainSeat,
    table: { players, heroPosition: HERO_POSITION, maxPlayers: c.maxPlayers },
    game: { street: streetOf(board.length), board, pot: previous ? previous.pot : c.spot.startingPot, stackUnit: 'bb' },
    hero: { hand },
    stoppedAt: solvedAny(s) ? s.stoppedAt : null,
    solved: solvedAny(s),
    // A multi-street result is kept as solved: its first street's rows, never
    // those of a later street being viewed.
    solverComboBundle: s.multiStreetResult ? firstStreetBundle(normalizeMultiStreet(s.multiStreetResult)) : s.riverResult,
    turnSolveBundle: s.multiStreetResult,
    frozenHeroRange: s.frozenHeroRange,
    frozenVillainRange: s.frozenVillainRange,
    frozenBetFractions: s.frozenBetFractions,
    frozenTurnBetFractions: s.frozenTurnBetFractions,
    frozenFlopTurnBetFractions: s.frozenFlopTurnBetFractions,
    solveId: s.multiStreetResult ? s.solveId : null,
    // Only a discounted result says how it was solved: a CFR+ one's document stays as it always was.
    ...(solvedAny(s) && s.solveMethod ? { solveMethod: s.solveMethod } : {}),
    flopBundles: c.flopBundles,
  };
}

/** The list entry kept in the application state for a document just saved. */
export function listEntryOf(doc: SituationDocument): SituationListEntry {
  return { id: doc.id, name: doc.name, createdAt: doc.createdAt, table: doc.table, game: doc.game, hero: doc.hero, stoppedAt: doc.stoppedAt ?? null };
}

/** The list entry for one entry of the back end's list. */
export function listEntryFromSaved(e: SavedSituationEntry): SituationListEntry {
  const board = Array.isArray(e.board) ? e.board.filter((b): b is string => typeof b === 'string') : [];
  return {
    id: String(e.id ?? ''),
    name: String(e.name ?? ''),
    createdAt: typeof e.createdAt === 'number' && Number.isFinite(e.createdAt) ? e.createdAt : 0,
    table: { players: [], heroPosition: HERO_POSITION, maxPlayers: 8 },
    game: { street: e.street || 'flop', board, pot: 0, stackUnit: 'bb' },
    hero: { hand: null },
    legacy: e.legacy === true,
    stoppedAt: stoppedAtOf(e.stoppedAt),
  };
}

const wholeOrNull = (v: unknown): number | null => (typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : null);

/** A document's or list entry's stopped solve; null for anything but an object (not stopped). */
export function stoppedAtOf(v: unknown): StoppedAt | null {
  if (!isRecord(v)) return null;
  return { iteration: wholeOrNull(v.iteration), total: wholeOrNull(v.total) };
}

/** Size of a text, or of a text of that length, as "0.1MB". */
export function sizeMB(text: string | number): string {
  const length = typeof text === 'number' ? text : text.length;
  return `${(length / 1024 / 1024).toFixed(1)}MB`;
}

/** Parses a document text; throws with a readable message when it is not a situation. */
export function parseSituationDocument(text: unknown): SituationDocument {
  if (typeof text !== 'string') throw new Error('situation text is not a string');
  const doc: unknown = JSON.parse(text);
  if (typeof doc !== 'object' || doc === null || Array.isArray(doc)) throw new Error('situation is not a JSON object');
  return doc as SituationDocument;
}

/** How a card from a document is named in a refusal: its text, or the JSON of what stands in its place. */
const cardShown = (v: unknown): string => (typeof v === 'string' ? `"${v}"` : JSON.stringify(v) ?? String(v));

/**
 * What keeps the workspace from restoring a document as it stands, or null
 * when nothing does: a board or hole card that is not a card, a card twice
 * (on the board, in the hand, or in both), more than five board cards. A
 * board or hand that is absent or null is no card at all, as documents have
 * always had it.
 */
export function situationProblem(doc: SituationDocument): string | null {
  const d = doc as unknown as Record<string, unknown>;
  const game = isRecord(d.game) ? d.game : {};
  const hero = isRecord(d.hero) ? d.hero : {};
  const lists: [where: 'board' | 'hand', raw: unknown][] = [
    ['board', game.board],
    ['hand', hero.hand],
  ];
  const seen = new Map<string, 'board' | 'hand'>();
  for (const [where, raw] of lists) {
    if (raw === undefined || raw === null) continue;
    const named = where === 'board' ? 'The board' : "The hero's hand";
    if (!Array.isArray(raw)) return `${named} is not a list of cards: ${cardShown(raw)}`;
    if (where === 'board' && raw.length > 5) return `The board holds ${raw.length} cards; a board has at most five`;
    for (const v of raw) {
      const card = typeof v === 'string' ? normalizeCardText(v) : null;
      if (card === null) return `${where === 'board' ? 'The board card' : 'The hole card'} ${cardShown(v)} is not a card`;
      const before = seen.get(card);
      if (before === where) return `The card ${card} is ${where === 'board' ? 'on the board' : "in the hero's hand"} twice`;
      if (before !== undefined) return `The card ${card} is both on the board and in the hero's hand`;
      seen.set(card, where);
    }
  }
  return null;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function rangeOrNull(v: unknown): RangeRecord | null {
  if (!isRecord(v) || !isRecord(v.hands)) return null;
  const hands: Record<string, number> = {};
  for (const [k, w] of Object.entries(v.hands)) if (typeof w === 'number' && Number.isFinite(w)) hands[k] = w;
  return {
    name: typeof v.name === 'string' ? v.name : '',
    position: typeof v.position === 'string' ? v.position : '',
    stackDepth: typeof v.stackDepth === 'number' ? v.stackDepth : 0,
    scenario: v.scenario === 'vs_open' || v.scenario === 'vs_3bet' ? v.scenario : 'open',
    ...(typeof v.vsPosition === 'string' ? { vsPosition: v.vsPosition } : {}),
    hands,
  };
}

function fractionsOrNull(v: unknown): number[] | null {
  return Array.isArray(v) ? v.filter((x): x is number => typeof x === 'number' && Number.isFinite(x)) : null;
}

function cardKeys(v: unknown): CardKey[] {
  if (!Array.isArray(v)) return [];
  return v.map((t) => (typeof t === 'string' ? cardKeyFromText(t) : null)).filter((k): k is CardKey => k !== null);
}

export interface RestoredSituation {
  /** Spot fields replaced by the document. */
  spot: Pick<SpotState, 'startingPot' | 'selectionMode' | 'heroCards' | 'flop' | 'turn' | 'river' | 'heroExclusions' | 'villainExclusions' | 'focusedVillainIndex'>;
  /** The seats, or null when the document holds none (the current seats stay). */
  players: Player[] | null;
  maxPlayers: number | null;
  session: WorkspaceSession;
  restoredBundle: boolean;
  restoredTurnBundle: boolean;
  /** Said on the console when the document's `solveMethod` does not read as a method's figures and is dropped. */
  methodNotice: string | null;
}

/** The workspace as a document describes it. Malformed parts fall back to empty values. */
export function restoreSituation(doc: SituationDocument, previous: WorkspaceSession = initialSession()): RestoredSituation {
  const d = doc as unknown as Record<string, unknown>;
  const game = isRecord(d.game) ? d.game : {};
  const hero = isRecord(d.hero) ? d.hero : {};
  const table = isRecord(d.table) ? d.table : {};

  const board = cardKeys(game.board);
  const hand = cardKeys(hero.hand);
  const pot = typeof game.pot === 'number' && Number.isFinite(game.pot) && game.pot >= 0 ? game.pot : DEFAULT_POT;
  const heroPosition = typeof table.heroPosition === 'string' ? table.heroPosition : HERO_POSITION;

  const seats: Player[] = [];
  for (const raw of Array.isArray(table.players) ? table.players : []) {
    if (!isRecord(raw) || typeof raw.position !== 'string' || raw.position === '') continue;
    seats.push({
      id: raw.position,
      position: raw.position,
      stackBB: typeof raw.stackBB === 'number' && Number.isFinite(raw.stackBB) ? raw.stackBB : 100,
      profile: typeof raw.profile === 'string' ? raw.profile : 'gto_standard',
      range: rangeOrNull(raw.range),
      isVillain: typeof raw.isVillain === 'boolean' ? raw.isVillain : raw.position !== heroPosition,
    });
  }
  const villains = seats.filter((p) => p.isVillain);
  const focused = villains.findIndex((p) => p.id === d.activeVillainId);

  const solved = d.solved === true;
  const bundle: SolveOutput | null =
    solved && d.solverComboBundle !== null && d.solverComboBundle !== undefined ? normalizeBundle(d.solverComboBundle) : null;
  const turnBundle: SolveTurnOutput | null = normalizeTurnOutput(d.turnSolveBundle);

  return {
    spot: {
      startingPot: pot,
      selectionMode: null,
      heroCards: hand.length === 2 ? hand : [],
      flop: board.length >= 3 ? board.slice(0, 3) : [],
      turn: board[3] ?? null,
      river: board[4] ?? null,
      heroExclusions: {},
      villainExclusions: {},
      focusedVillainIndex: focused >= 0 ? focused : 0,
    },
    players: seats.length > 0 ? seats : null,
    maxPlayers: typeof table.maxPlayers === 'number' && Number.isFinite(table.maxPlayers) ? table.maxPlayers : null,
    session: {
      ...initialSession(),
      viewMode: previous.viewMode,
      riverResult: bundle,
      multiStreetResult: turnBundle,
      solveId: turnBundle !== null && typeof d.solveId === 'string' && d.solveId !== '' ? d.solveId : null,
      frozenHeroRange: rangeOrNull(d.frozenHeroRange),
      frozenVillainRange: rangeOrNull(d.frozenVillainRange),
      frozenBetFractions: fractionsOrNull(d.frozenBetFractions),
      frozenTurnBetFractions: fractionsOrNull(d.frozenTurnBetFractions),
      frozenFlopTurnBetFractions: fractionsOrNull(d.frozenFlopTurnBetFractions),
      stoppedAt: bundle !== null || turnBundle !== null ? stoppedAtOf(d.stoppedAt) : null,
      // Older documents, and CFR+ results, carry none: they read as CFR+.
      solveMethod: bundle !== null || turnBundle !== null ? methodReportOf(d.solveMethod) : null,
      resultEpoch: previous.resultEpoch + 1,
    },
    restoredBundle: bundle !== null,
    restoredTurnBundle: turnBundle !== null,
    methodNotice: bundle !== null || turnBundle !== null ? droppedMethodNotice(d.solveMethod) : null,
  };
}

/** The document's flop bundles text when it carries a non-empty one. */
export function flopBundlesOf(doc: SituationDocument): string | null {
  const v = (doc as unknown as Record<string, unknown>).flopBundles;
  return typeof v === 'string' && v.length > 0 ? v : null;
}

/** Cards of a list entry's board as shown in the list ("Ts 4d 3c" or "—"). */
export function boardLine(board: readonly unknown[]): string {
  const cards = board.map((b) => (typeof b === 'string' ? (normalizeCardText(b) ?? b) : String(b)));
  return cards.length > 0 ? cards.join(' ') : '—';
}
