// The 13 x 13 hand-class grid. What a cell shows comes from the caller's
// cellView, so the same grid serves every kind of range display.

import type { PointerEvent, ReactNode } from 'react';
import { ALL_CLASSES } from '../poker/handClasses';

export interface GridSegment {
  color: string;
  /** Width of the segment, 0-100. */
  share: number;
}

export interface GridCellView {
  text: ReactNode;
  title: string;
  background?: string;
  segments?: GridSegment[];
  /** Height of the segment bar from the cell's bottom, 0-100 (full when absent). */
  barHeight?: number;
  className?: string;
  data?: Record<string, string>;
}

export type GridSize = 'lg' | 'sm' | 'xs' | 'preview';

interface RangeGridProps {
  size: GridSize;
  cellView: (cls: string) => GridCellView;
  selected?: readonly string[];
  onCellPointerDown?: (cls: string, shiftKey: boolean) => void;
  testIdPrefix?: string;
}

export function RangeGrid({ size, cellView, selected, onCellPointerDown, testIdPrefix = 'grid-cell' }: RangeGridProps) {
  const interactive = size !== 'preview' && onCellPointerDown !== undefined;
  return (
    <div className={`range-grid range-grid-${size}`} role="grid">
      {ALL_CLASSES.map((cls) => {
        const view = cellView(cls);
        const isSelected = selected?.includes(cls) ?? false;
        const dataAttrs: Record<string, string> = {};
        for (const [k, v] of Object.entries(view.data ?? {})) dataAttrs[`data-${k}`] = v;
        return (
          <div
            key={cls}
            role="gridcell"
            aria-selected={isSelected}
            className={`grid-cell${view.className ? ` ${view.className}` : ''}${isSelected ? ' selected' : ''}${interactive ? ' interactive' : ''}`}
            style={view.background ? { background: view.background } : undefined}
            title={view.title}
            data-testid={`${testIdPrefix}-${cls}`}
            {...dataAttrs}
            onPointerDown={
              interactive
                ? (e: PointerEvent<HTMLDivElement>) => {
                    e.preventDefault();
                    onCellPointerDown(cls, e.shiftKey);
                  }
                : undefined
            }
          >
            {view.segments && (
              <div className="grid-cell-bar" style={view.barHeight !== undefined ? { top: 'auto', height: `${view.barHeight}%` } : undefined}>
                {view.segments.map((s, i) => (
                  <span key={i} style={{ width: `${s.share}%`, background: s.color }} />
                ))}
              </div>
            )}
            <div className="grid-cell-text">{view.text}</div>
          </div>
        );
      })}
    </div>
  );
}
