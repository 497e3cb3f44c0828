// The saved-situation document and the list entries kept in the application state.

import type { SolveOutput, SolveTurnOutput } from '../bridge/records';
import type { RangeRecord } from './appState';

export interface SituationPlayer {
  position: string;
  stackBB: number;
  profile: string;
  range: RangeRecord | null;
  isVillain: boolean;
}

export interface SituationTable {
  players: SituationPlayer[];
  heroPosition: string;
  maxPlayers: number;
}

export interface SituationGame {
  street: string;
  board: string[];
  pot: number;
  stackUnit: string;
}

export interface SituationHero {
  hand: string[] | null;
}

/** Where a stopped solve's result stopped: its iteration and its iteration count, each null when not known. */
export interface StoppedAt {
  iteration: number | null;
  total: number | null;
}

/**
 * How a discounted solve's result was reached: its target and the last
 * exploitability measured (percent of the pot; null when no check ran). A
 * CFR+ result has none.
 */
export interface SolveMethodReport {
  method: 'discounted';
  target_exploitability: number;
  exploitability_pct: number | null;
}

export interface SituationDocument {
  version: number;
  id: string;
  name: string;
  createdAt: number;
  activeVillainId: string | null;
  table: SituationTable;
  game: SituationGame;
  hero: SituationHero;
  /**
   * Set when the result is a stopped solve's partial one; absent (older
   * documents) or null when it is not. Written before `solved`, so the back
   * end's list reads it.
   */
  stoppedAt?: StoppedAt | null;
  solved: boolean;
  solverComboBundle: SolveOutput | null;
  turnSolveBundle: SolveTurnOutput | null;
  frozenHeroRange: RangeRecord | null;
  frozenVillainRange: RangeRecord | null;
  frozenBetFractions: number[] | null;
  frozenTurnBetFractions: number[] | null;
  frozenFlopTurnBetFractions: number[] | null;
  /** The identity of the retained solve that produced `turnSolveBundle` (absent in older documents). */
  solveId?: string | null;
  /** Written for a discounted solve's result only; absent (CFR+ results, older documents) reads as CFR+. */
  solveMethod?: SolveMethodReport;
  /** Last: the back end writes the flop bundles into a saved file's end. */
  flopBundles: string | null;
}

export interface SituationListEntry {
  id: string;
  name: string;
  createdAt: number;
  table: SituationTable;
  game: SituationGame;
  hero: SituationHero;
  /** Listed from the older, read-only folder (it cannot be deleted). */
  legacy?: boolean;
  /** The saved result is a stopped solve's. */
  stoppedAt?: StoppedAt | null;
}
