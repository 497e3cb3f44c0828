// Seats as the workspace sets them up when it is entered without a situation
// to load: CO is the hero, BTN the one villain, every other seat sits out.

import { heroTestRange, villainTestRange, type Player, type RangeRecord } from '../state/appState';
import { hasWeightedClass } from './rangeEdit';

function hasKeys(range: RangeRecord | null): boolean {
  return range !== null && Object.keys(range.hands ?? {}).length > 0;
}

export function playersOnWorkspaceEntry(players: readonly Player[]): Player[] {
  return players.map((p) => {
    if (p.id === 'CO') return { ...p, isVillain: false, range: hasWeightedClass(p.range) ? p.range : heroTestRange() };
    if (p.id === 'BTN') return { ...p, isVillain: true, range: hasKeys(p.range) ? p.range : villainTestRange() };
    return { ...p, isVillain: false };
  });
}
