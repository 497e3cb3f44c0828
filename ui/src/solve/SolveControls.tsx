// SOLVE, Stop Solve and Reset, the one solve status block (set-up, progress,
// stopping, and what the shown result is), and the error panel.

import { dateText } from '../saved/list';
import { stoppedText, useSolveSession, type SolveSession } from './session';

export function SolveControls() {
  const s = useSolveSession();
  const stopped = stoppedText(s.world.info);
  const label = s.solving ? (s.stopping ? 'Stopping...' : 'Solving...') : s.resultShown ? (stopped ?? 'SOLVED') : 'SOLVE';
  return (
    <div className="solve-controls" data-testid="solve-controls">
      <button
        type="button"
        className={`solve-button primary${s.resultShown ? ' solved' : ''}${stopped ? ' stopped' : ''}`}
        data-testid="solve-button"
        disabled={s.solving}
        onClick={s.solve}
      >
        {label}
      </button>
      {s.solving && (
        <button type="button" className="stop-solve" data-testid="stop-solve" disabled={s.stopping} onClick={s.stopSolve}>
          Stop Solve
        </button>
      )}
      <button type="button" className="reset-button" data-testid="reset-button" onClick={s.reset}>
        Reset
      </button>
    </div>
  );
}

function statusText(s: SolveSession): { text: string; detail: string | null; tone: string } | null {
  if (s.solving) {
    const secs = `${Math.floor(s.elapsed)}s`;
    if (s.stopping) return { text: `Stopping… • ${secs}`, detail: s.iteration ? `at iteration ${s.iteration.current} of ${s.iteration.total}` : null, tone: 'solving' };
    if (!s.iteration) return { text: `Building the tree… • ${secs}`, detail: 'setting up before the first iteration', tone: 'solving' };
    if (s.iteration.current >= s.iteration.total) return { text: `Finishing the result… • ${secs}`, detail: `iteration ${s.iteration.current} of ${s.iteration.total}`, tone: 'solving' };
    return { text: `Solving ${s.progress}% • ${secs}`, detail: `iteration ${s.iteration.current} of ${s.iteration.total}`, tone: 'solving' };
  }
  if (!s.resultShown) return null;
  const info = s.world.info;
  if (info?.source !== 'solve') {
    // A result put in place from a saved situation: what it was saved with, no time of this session's.
    const when = info?.createdAt ? dateText(info.createdAt) : '';
    return { text: info?.name ? `Loaded “${info.name}”` : 'Loaded result', detail: when ? `saved ${when}` : 'saved situation', tone: 'done' };
  }
  const stopped = stoppedText(info);
  if (stopped) return { text: `${stopped} (partial result)`, detail: `${info.seconds.toFixed(1)}s`, tone: 'stopped' };
  return { text: `✓ 100% • ${info.seconds.toFixed(1)}s`, detail: null, tone: 'done' };
}

/** The one place the page tells how the solve is going, or what the shown result is. */
export function SolveStatus() {
  const s = useSolveSession();
  const status = statusText(s);
  if (!status) return null;
  const bar = s.solving && s.iteration && !s.stopping ? s.progress : null;
  return (
    <div className={`solve-status ${status.tone}`} data-testid="solve-status" role="status">
      <span className="solve-chip" data-testid="solve-chip">
        {status.text}
      </span>
      {status.detail && (
        <span className="solve-status-detail muted" data-testid="solve-status-detail">
          {status.detail}
        </span>
      )}
      {s.solving && (
        <span className={`solve-progress-bar${bar === null ? ' indeterminate' : ''}`} aria-hidden="true">
          <span style={bar === null ? undefined : { width: `${bar}%` }} />
        </span>
      )}
    </div>
  );
}

export function SolveError() {
  const s = useSolveSession();
  if (s.error === null) return null;
  return (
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
  );
}
