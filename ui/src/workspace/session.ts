// What the workspace's solve, strategy and street panels share with the spot
// entry: the result being shown, its frozen ranges and fractions, the solving
// flags, and the navigation facts the table and card panel display.
// The solve panels write these; the spot entry reads them (and a loaded
// situation writes them).

import type { SolveOutput, SolveTurnOutput } from '../bridge/records';
import type { RangeRecord } from '../state/appState';
import type { SolveMethodReport, StoppedAt } from '../state/situation';
import type { GridCellView } from '../components/RangeGrid';
import type { FlopStoresLink } from '../streets/flopStores';

export type ViewMode = 'range' | 'strategy' | 'ev' | 'equity';

export interface WorkspaceSession {
  /** True while a `solve` request is outstanding. */
  riverSolving: boolean;
  /** True from a flop or turn request until its result is applied. */
  backgroundSolving: boolean;
  /** The bundle being shown (for a multi-street result, the rows of the street being viewed). */
  riverResult: SolveOutput | null;
  /** The `SolveTurnOutput` of a flop or turn solve. */
  multiStreetResult: SolveTurnOutput | null;
  /** The identity of the retained solve that produced the multi-street result, when known. */
  solveId: string | null;
  /** A loaded flop situation's hold on the back end's bundle stores (null: the solve's own fill, named `solveId`). */
  flopStores: FlopStoresLink | null;
  frozenHeroRange: RangeRecord | null;
  frozenVillainRange: RangeRecord | null;
  /** River street fractions of the result. */
  frozenBetFractions: number[] | null;
  /** First-street fractions of a flop or turn result. */
  frozenTurnBetFractions: number[] | null;
  /** Second-street (turn) fractions of a flop result. */
  frozenFlopTurnBetFractions: number[] | null;
  /** Navigation cards dealt while walking a result ("Ah"); they stand in for the turn and river slots. */
  dealtTurn: string | null;
  dealtRiver: string | null;
  /** Pot and remaining stacks at the current tree node, when a result is shown and a node is current. */
  nodePot: number | null;
  nodeStacks: { hero: number; villain: number } | null;
  /** The current tree node and who acts there, when a result is shown. */
  nodeId: number | null;
  nodeActor: 'hero' | 'villain' | null;
  /** The villain seat the shown result was solved against. */
  solvedVillainSeat: string | null;
  /** The board, pot and stack the shown result was solved with, when known. */
  solvedSpot: { board: string[]; pot: number; stack: number } | null;
  /** The spot entered differs from the shown result's (a previous spot's result). */
  resultStale: boolean;
  /** The back end let the shown result's solve go for room: its later streets are gone. */
  resultReleased: boolean;
  /** The shown result's later streets are gone otherwise: another solve or a load replaced them, or the solver was restarted. */
  resultReplaced: 'solve' | 'load' | 'restart' | null;
  /** Where the shown result came from: a situation loaded from disk. */
  loadedFrom: { name: string; createdAt: number | null } | null;
  /** The shown result is a stopped solve's partial one, stopped there; null otherwise. */
  stoppedAt: StoppedAt | null;
  /** The shown result was solved with the discounted method, to this target; null for CFR+. */
  solveMethod: SolveMethodReport | null;
  viewMode: ViewMode;
  /** The solver's own hero equity in percent at the current line, when known. */
  solverHeroEquity: number | null;
  /** Bumped whenever a result is put in place from outside the solve panels (a loaded situation). */
  resultEpoch: number;
}

export function initialSession(): WorkspaceSession {
  return {
    riverSolving: false,
    backgroundSolving: false,
    riverResult: null,
    multiStreetResult: null,
    solveId: null,
    flopStores: null,
    frozenHeroRange: null,
    frozenVillainRange: null,
    frozenBetFractions: null,
    frozenTurnBetFractions: null,
    frozenFlopTurnBetFractions: null,
    dealtTurn: null,
    dealtRiver: null,
    nodePot: null,
    nodeStacks: null,
    nodeId: null,
    nodeActor: null,
    solvedVillainSeat: null,
    solvedSpot: null,
    resultStale: false,
    resultReleased: false,
    resultReplaced: null,
    loadedFrom: null,
    stoppedAt: null,
    solveMethod: null,
    viewMode: 'strategy',
    solverHeroEquity: null,
    resultEpoch: 0,
  };
}

export function isResultShown(s: WorkspaceSession): boolean {
  return s.riverResult !== null || s.multiStreetResult !== null;
}

export function isSolving(s: WorkspaceSession): boolean {
  return s.riverSolving || s.backgroundSolving;
}

/**
 * Hooks the solve panels may plug into the spot entry's controls.
 * - cardPick: the card panel hands a click on a card to `pick` instead of the
 *   board while `takes` is true for that card (choosing a dealt turn or river card).
 * - solvedGrid: the cell view of a class on the hero or villain grid while a
 *   result is shown (strategy, EV, equity views); null falls back to the range view.
 */
export interface CardPickPlug {
  /** Cards the result can deal next (marked as candidates, clickable even when in use). */
  candidates: string[];
  /** The street those cards are dealt on. */
  candidateStreet: 'turn' | 'river';
  /** A card is awaited: the candidates are the cards to pick from now. */
  awaiting: boolean;
  /** The candidate currently dealt, marked active. */
  active: string | null;
  /** True when a click on this card goes to `pick` rather than to the board (a card is awaited, or a candidate is switched to). */
  takes: (card: string) => boolean;
  pick: (card: string) => void;
}

export interface SolvedGridPlug {
  /** A class's cell on a player's grid; `compact` for a small grid (figures alone). */
  cellView: (side: 'hero' | 'villain', cls: string, compact: boolean) => GridCellView | null;
}

export interface WorkspacePlugs {
  cardPick: CardPickPlug | null;
  solvedGrid: SolvedGridPlug | null;
}
