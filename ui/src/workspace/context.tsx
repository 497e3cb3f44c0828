// The workspace's shared state, for every panel on the screen.
//
// `useWorkspace()` gives:
// - `spot` / `updateSpot`: board, hole cards, starting pot, exclusions, focus and selections (spot.ts);
// - `session` / `updateSession`: result, frozen ranges and fractions, solving flags, dealt
//   navigation cards, current node's pot and stacks, view mode (session.ts);
// - `plugs` / `setPlug`: hooks the solve panels plug into the card panel and the grids;
// - derived values: the hero range (live and as shown), villains, the focused villain and
//   its range, the board shown (a shown result's own, dealt navigation cards included) and
//   the board entered, the equity figures;
// - `resetSpot()`: the spot-and-seats part of the workspace Reset;
// - `readEquityAsSolveStarts()`: the spot's one equity reading as SOLVE is pressed.

import { createContext, useContext } from 'react';
import type { Player, RangeRecord } from '../state/appState';
import type { EquityResult } from '../equity/equityPoll';
import type { SpotState } from './spot';
import type { ShownBoard } from './shownBoard';
import type { WorkspacePlugs, WorkspaceSession } from './session';

export interface WorkspaceContextValue {
  spot: SpotState;
  updateSpot: (fn: (s: SpotState) => SpotState) => void;
  session: WorkspaceSession;
  updateSession: (fn: (s: WorkspaceSession) => WorkspaceSession) => void;
  plugs: WorkspacePlugs;
  setPlug: <K extends keyof WorkspacePlugs>(key: K, value: WorkspacePlugs[K]) => void;

  /** CO's range, or the hero test range when CO has no weighted class. */
  heroRange: RangeRecord;
  /** The hero range on screen: the frozen one while a result is shown. */
  shownHeroRange: RangeRecord;
  villains: Player[];
  focusedVillain: Player | null;
  /** The focused villain's own range, or its seat's default chart. */
  focusedVillainRange: RangeRecord | null;
  /** The focused villain's range on screen: the frozen one while a result is shown. */
  shownVillainRange: RangeRecord | null;
  /** CO's stack. */
  heroStack: number;
  /**
   * Board card texts of the board shown, flop, turn, river: while a result is
   * shown its own board with the cards dealt walking it, else the spot entered.
   * Every figure drawn from the board is computed on these.
   */
  board: string[];
  /** The board shown in the table's places, and whether it is a result's. */
  shownBoard: ShownBoard;
  /** Board card texts of the spot entered (what SOLVE sends). */
  enteredBoard: string[];
  resultShown: boolean;
  solving: boolean;
  /** Live equity figures, null before the first reply. */
  equity: EquityResult | null;
  resetSpot: () => void;
  /**
   * SOLVE was pressed: the equity poll pauses while the solve runs, so the
   * spot is read now if it changed since its last reading, and no figures of
   * an older spot are shown until that reading comes.
   */
  readEquityAsSolveStarts: () => void;
}

export const WorkspaceContext = createContext<WorkspaceContextValue | null>(null);

export function useWorkspace(): WorkspaceContextValue {
  const ctx = useContext(WorkspaceContext);
  if (!ctx) throw new Error('useWorkspace must be used within the workspace');
  return ctx;
}
