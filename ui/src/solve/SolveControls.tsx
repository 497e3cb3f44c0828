// SOLVE, Stop Solve and Reset, the progress chip and the inline error panel.

import { useSolveSession } from './session';

export function SolveControls() {
  const s = useSolveSession();
  const label = s.solving ? 'Solving...' : s.resultShown ? 'SOLVED' : 'SOLVE';
  return (
    <div className="solve-controls" data-testid="solve-controls">
      <div className="solve-controls-row">
        <button
          type="button"
          className={`solve-button primary${s.resultShown ? ' solved' : ''}`}
          data-testid="solve-button"
          disabled={s.solving}
          onClick={s.solve}
        >
          {label}
        </button>
        {s.solving && (
          <button type="button" className="stop-solve" data-testid="stop-solve" onClick={s.stopSolve}>
            Stop Solve
          </button>
        )}
        <button type="button" className="reset-button" data-testid="reset-button" onClick={s.reset}>
          Reset
        </button>
        {s.solving ? (
          <span className="solve-chip solving" data-testid="solve-chip">
            Solving {s.progress}% • {Math.floor(s.elapsed)}s
          </span>
        ) : s.resultShown ? (
          <span className="solve-chip done" data-testid="solve-chip">
            ✓ 100% • {s.elapsed.toFixed(1)}s
          </span>
        ) : null}
      </div>
      {s.error !== null && (
        <div className="solve-error" role="alert" data-testid="solve-error">
          <strong>⚠️ Solve Failed</strong>
          <p data-testid="solve-error-text">{s.error}</p>
          <a
            href="#"
            data-testid="solve-error-dismiss"
            onClick={(e) => {
              e.preventDefault();
              s.dismissError();
            }}
          >
            Dismiss
          </a>
        </div>
      )}
    </div>
  );
}

/** The right column's note while a river solve runs (the window answers nothing else meanwhile). */
export function RiverSolveProgress() {
  const s = useSolveSession();
  if (!s.riverSolving) return null;
  return (
    <div className="river-progress" data-testid="river-progress">
      <div>Solving in progress...</div>
      <div>Time: {s.elapsed.toFixed(1)}s</div>
      <div>Progress: {s.progress.toFixed(1)}%</div>
    </div>
  );
}
