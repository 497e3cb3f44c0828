// A range grid on the workspace: click toggles a class (while editable) and
// selects it, right-click opens the weight popup; shows the range view, the
// equity view or, while a result is shown, the solved view plugged in by the
// strategy panels; a composition filter marks matching classes.

import { useCallback, useRef, useState, type MouseEvent } from 'react';
import { RangeGrid, type GridCellView, type GridSize } from '../components/RangeGrid';
import type { PerHandEquities } from '../equity/equityPoll';
import { equityCellView, rangeCellView, type RangeViewInput } from './rangeCellView';
import { classWeight, isClassIn } from './rangeEdit';
import { WeightPopup } from './WeightPopup';

export interface WorkspaceGridProps {
  size: GridSize;
  view: RangeViewInput;
  editable: boolean;
  selectedClass: string | null;
  onToggle?: (cls: string, weight: 0 | 1) => void;
  onWeight?: (cls: string, weight: number) => void;
  onSelect?: (cls: string) => void;
  /** Per-hand equities when the equity view is on (no result shown). */
  equityMap?: PerHandEquities | null;
  /** The solved cell view while a result is shown; null falls back to the range view. */
  solvedView?: ((cls: string) => GridCellView | null) | null;
  /** Classes matching the active composition filter; the others are dimmed. */
  highlight?: ReadonlySet<string> | null;
  testIdPrefix: string;
}

interface PopupAt {
  cls: string;
  x: number;
  y: number;
}

export function WorkspaceGrid(props: WorkspaceGridProps) {
  const { size, view, editable, selectedClass, onToggle, onWeight, onSelect, equityMap, solvedView, highlight, testIdPrefix } = props;
  const [popup, setPopup] = useState<PopupAt | null>(null);
  // Pointer-down of a secondary button belongs to the context menu, not to a toggle.
  const lastButton = useRef(0);

  const cellView = (cls: string): GridCellView => {
    const base =
      solvedView?.(cls) ?? (equityMap ? equityCellView(view, equityMap, cls) : rangeCellView(view, cls));
    if (!highlight) return base;
    const match = highlight.has(cls);
    return {
      ...base,
      className: `${base.className ?? ''} ${match ? 'comp-match' : 'comp-dim'}`.trim(),
      data: { ...(base.data ?? {}), cls, match: match ? '1' : '0' },
    };
  };

  const onCell = (cls: string) => {
    if (lastButton.current !== 0) return;
    if (editable && onToggle) onToggle(cls, isClassIn(view.range, cls) ? 0 : 1);
    onSelect?.(cls);
  };

  const onContextMenu = (e: MouseEvent<HTMLDivElement>) => {
    const cell = (e.target as HTMLElement).closest?.('[data-cls]') as HTMLElement | null;
    e.preventDefault();
    if (!cell || !editable || !onWeight) return;
    setPopup({ cls: cell.dataset.cls!, x: e.clientX, y: e.clientY });
  };

  const close = useCallback(() => setPopup(null), []);

  return (
    <div
      className="workspace-grid"
      data-testid={`${testIdPrefix}-grid`}
      onPointerDownCapture={(e) => {
        lastButton.current = e.button;
      }}
      onContextMenu={onContextMenu}
    >
      <RangeGrid
        size={size}
        cellView={cellView}
        selected={selectedClass ? [selectedClass] : []}
        onCellPointerDown={size === 'preview' ? undefined : onCell}
        testIdPrefix={testIdPrefix}
      />
      {popup && onWeight && (
        <WeightPopup
          cls={popup.cls}
          weight={classWeight(view.range, popup.cls) ?? 0}
          x={popup.x}
          y={popup.y}
          onSet={(w) => onWeight(popup.cls, w)}
          onClose={close}
        />
      )}
    </div>
  );
}
