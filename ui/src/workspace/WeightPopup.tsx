// Right-click popup that sets one class's weight.

import { useEffect } from 'react';

const BOX_W = 220;
const BOX_H = 130;
const STEPS = [0, 25, 50, 75, 100];

/** Top-left corner of the popup: the pointer plus 8 pixels, kept inside the window. */
export function popupPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return {
    left: Math.max(0, Math.min(x + 8, width - BOX_W)),
    top: Math.max(0, Math.min(y + 8, height - BOX_H)),
  };
}

interface WeightPopupProps {
  cls: string;
  /** Current weight, 0-1. */
  weight: number;
  x: number;
  y: number;
  onSet: (weight: number) => void;
  onClose: () => void;
}

export function WeightPopup({ cls, weight, x, y, onSet, onClose }: WeightPopupProps) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const pct = Math.round(Math.min(1, Math.max(0, Number.isFinite(weight) ? weight : 0)) * 100);
  const pos = popupPosition(x, y, window.innerWidth, window.innerHeight);
  return (
    <>
      <div
        className="popup-backdrop"
        data-testid="weight-popup-backdrop"
        onClick={onClose}
        onContextMenu={(e) => {
          e.preventDefault();
          onClose();
        }}
      />
      <div className="weight-popup" style={{ left: pos.left, top: pos.top }} data-testid="weight-popup" role="dialog">
        <div className="weight-popup-head">
          <strong>{cls}</strong>
          <span data-testid="weight-popup-value">{pct}%</span>
        </div>
        <input
          type="range"
          min={0}
          max={100}
          step={1}
          value={pct}
          aria-label={`${cls} weight`}
          data-testid="weight-popup-slider"
          onChange={(e) => onSet(Number(e.target.value) / 100)}
        />
        <div className="weight-popup-steps">
          {STEPS.map((s) => (
            <button
              key={s}
              type="button"
              className={s === pct ? 'active' : undefined}
              data-testid={`weight-popup-${s}`}
              onClick={() => onSet(s / 100)}
            >
              {s}%
            </button>
          ))}
        </div>
      </div>
    </>
  );
}
