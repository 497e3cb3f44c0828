// The range grid of one player on the workspace, as the large grid and the
// villain's small grid both show it: which range, how a click edits it, which
// class is selected, and the equity or solved view laid over it.

import { useAppState } from '../state/store';
import type { GridSize } from '../components/RangeGrid';
import type { WorkspaceGridProps } from './WorkspaceGrid';
import { useWorkspace } from './context';
import { villainPrefix } from './combos';
import { editSeatRange } from './heroEdits';
import { setClassWeight } from './rangeEdit';
import { HERO_SEAT } from './seats';

export type Side = 'hero' | 'villain';

export interface SideGridOptions {
  size: GridSize;
  testIdPrefix: string;
  highlight: ReadonlySet<string> | null;
}

/** The grid's props for the hero or the focused villain; null for a villain when there is none. */
export function useSideGrid(side: Side, { size, testIdPrefix, highlight }: SideGridOptions): WorkspaceGridProps | null {
  const { setAppState } = useAppState();
  const ws = useWorkspace();
  const { spot, updateSpot, resultShown, board, equity, session, plugs, villains, focusedVillain } = ws;
  const compact = size !== 'lg';
  const equityOn = !resultShown && session.viewMode === 'equity';
  const solved = resultShown ? plugs.solvedGrid : null;

  if (side === 'hero') {
    const edit = (cls: string, w: number) => setAppState((s) => editSeatRange(s, HERO_SEAT, (r) => setClassWeight(r, cls, w)));
    return {
      size,
      view: { range: ws.shownHeroRange, seat: HERO_SEAT, board, exclusions: spot.heroExclusions, prefix: '' },
      editable: !resultShown,
      selectedClass: spot.selectedHeroClass,
      onToggle: edit,
      onWeight: edit,
      onSelect: (cls) => updateSpot((s) => ({ ...s, selectedHeroClass: cls })),
      equityMap: equityOn ? (equity?.heroPerHand ?? null) : null,
      solvedView: solved ? (cls) => solved.cellView('hero', cls, compact) : null,
      highlight,
      testIdPrefix,
    };
  }
  if (!focusedVillain) return null;
  const seat = focusedVillain.id;
  const index = villains.findIndex((v) => v.id === seat);
  const edit = (cls: string, w: number) => setAppState((s) => editSeatRange(s, seat, (r) => setClassWeight(r, cls, w)));
  return {
    size,
    view: { range: ws.shownVillainRange, seat, board, exclusions: spot.villainExclusions, prefix: villainPrefix(seat) },
    editable: !resultShown,
    selectedClass: spot.selectedVillainClass,
    onToggle: edit,
    onWeight: edit,
    onSelect: (cls) => updateSpot((s) => ({ ...s, selectedVillainClass: cls })),
    equityMap: equityOn ? (equity?.villainPerHand[index] ?? null) : null,
    solvedView: solved ? (cls) => solved.cellView('villain', cls, compact) : null,
    highlight,
    testIdPrefix,
  };
}
