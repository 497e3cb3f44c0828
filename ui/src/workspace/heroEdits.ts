// Writes to the seats' ranges from the workspace grids and panels.

import { heroTestRange, type AppState, type Player, type RangeRecord } from '../state/appState';
import { HERO_SEAT } from './seats';
import { villainRangeOf } from './rangeEdit';

/** The range hero edits start from: CO's own range when it has one, else the hero test range. */
export function heroEditBase(players: readonly Player[]): RangeRecord {
  return players.find((p) => p.id === HERO_SEAT)?.range ?? heroTestRange();
}

/** The state with one seat's range replaced through `edit` (villains start from their default chart). */
export function editSeatRange(state: AppState, seat: string, edit: (r: RangeRecord) => RangeRecord): AppState {
  return {
    ...state,
    players: state.players.map((p) => {
      if (p.id !== seat) return p;
      const base = seat === HERO_SEAT ? heroEditBase(state.players) : villainRangeOf(p);
      return { ...p, range: edit(base) };
    }),
  };
}

/** The state with one seat changed. */
export function editSeat(state: AppState, seat: string, edit: (p: Player) => Player): AppState {
  return { ...state, players: state.players.map((p) => (p.id === seat ? edit(p) : p)) };
}
