// SOLVE, Stop Solve and Reset, the one solve status block (set-up, progress,
// stopping, and what the shown result is, with the word on a solve that ended
// while another situation was shown), and the error panel.

import { dateText, STOPPED_BEFORE_FIRST, stoppedResultText } from '../saved/list';
import { useSolveSession, type SolveSession } from './session';
import { methodOfInfo, stoppedText } from './sessionWorld';
import { convergenceDetail, methodLine, stoppedReachedText, targetReached } from './method';

/** `openSettings` shows the Settings screen, where the method and preset beside SOLVE are chosen. */
export function SolveControls({ openSettings }: { openSettings?: () => void }) {
  const s = useSolveSession();
  const stopped = stoppedText(s.world.info);
  // A result of a previous spot says nothing of this one: SOLVE solves it.
  const current = s.resultShown && s.staleParts.length === 0;
  const label = s.solving ? (s.stopping ? 'Stopping...' : 'Solving...') : current ? (stopped ?? 'SOLVED') : 'SOLVE';
  return (
    <div className="solve-controls" data-testid="solve-controls">
      <button
        type="button"
        className={`solve-button primary${current ? ' solved' : ''}${current && stopped ? ' stopped' : ''}`}
        data-testid="solve-button"
        disabled={s.solving}
        onClick={s.solve}
      >
        {label}
      </button>
      {/* What a press starts: shown while SOLVE would start a solve. */}
      {!s.solving && !current && (
        <button type="button" className="next-solve" data-testid="next-solve" title={s.nextSolve.title} onClick={openSettings}>
          {s.nextSolve.label}
        </button>
      )}
      {s.solving && (
        <button
          type="button"
          className="stop-solve"
          data-testid="stop-solve"
          disabled={s.stopping}
          title={s.waitingForOther ? "Calls off this spot's solve; the other solve runs on" : undefined}
          onClick={s.stopSolve}
        >
          Stop Solve
        </button>
      )}
      <button type="button" className="reset-button" data-testid="reset-button" onClick={s.reset}>
        Reset
      </button>
    </div>
  );
}

interface StatusText {
  text: string;
  detail: string | null;
  tone: string;
}

function statusText(s: SolveSession): StatusText | null {
  if (s.solving) {
    // No seconds are said of a solve whose start is not known.
    const secs = s.elapsed === null ? '' : ` • ${Math.floor(s.elapsed)}s`;
    if (s.finishing)
      return {
        text: `The stopped solve is still finishing${secs}`,
        detail: 'the back end runs one solve at a time: its partial result is shown when it comes, then SOLVE is free again',
        tone: 'stopping',
      };
    if (s.waitingForOther)
      return {
        text: `Waiting for another solve to end${secs}`,
        detail: "a solve this page did not start (another page's, or the command line's) is running, and the back end runs one at a time: this spot's solve starts once it has ended",
        tone: 'stopping',
      };
    if (s.waitingToStart && !s.stopping)
      return {
        text: `The stopped solve is still finishing${secs}`,
        detail: "the back end runs one solve at a time: this spot's solve starts once it has ended",
        tone: 'stopping',
      };
    if (s.stopping)
      return {
        text: s.iteration ? `Stopping… at iteration ${s.iteration.current}` : 'Stopping…',
        detail: `${s.iteration ? `of ${s.iteration.total} • ` : ''}the solver ends its iteration, then the partial result is shown${secs}`,
        tone: 'stopping',
      };
    if (s.earlier) {
      // A discounted one says its last check rather than a share of its cap.
      const far = s.iteration
        ? s.convergence
          ? `iteration ${s.iteration.current} • ${convergenceDetail(s.convergence)}`
          : `iteration ${s.iteration.current} of ${s.iteration.total}`
        : null;
      return {
        text: `A solve started earlier is running${secs}`,
        detail: `${far ? `${far} • ` : ''}its result is not this page's: stop it to solve here`,
        tone: 'solving',
      };
    }
    if (!s.iteration) return { text: `Building the tree…${secs}`, detail: 'setting up before the first iteration', tone: 'solving' };
    if (s.converging) {
      // A discounted solve ends at its target, mostly well before its cap: how
      // far it is is its last check against the target, never a share of the
      // cap. Checks come many iterations apart; the iteration it is at moves
      // with every reading.
      const detail = convergenceDetail(s.convergence);
      const ending = targetReached(s.convergence) || s.iteration.current >= s.iteration.total;
      return { text: ending ? `Finishing the result…${secs}` : `Solving • iteration ${s.iteration.current}${secs}`, detail, tone: 'solving' };
    }
    if (s.iteration.current >= s.iteration.total) return { text: `Finishing the result…${secs}`, detail: `iteration ${s.iteration.current} of ${s.iteration.total}`, tone: 'solving' };
    return { text: `Solving ${s.progress}%${secs}`, detail: `iteration ${s.iteration.current} of ${s.iteration.total}`, tone: 'solving' };
  }
  if (s.stopNote !== null) return { text: s.stopNote.chip, detail: s.stopNote.detail, tone: 'stopped' };
  if (s.setUpStop !== null) {
    // Stopped in its set-up it reached nothing: what was shown before it stays, and says whose it is.
    const { method, seconds } = s.setUpStop;
    const board = s.world.frozen?.board;
    const kept = !s.resultShown
      ? null
      : s.staleParts.length > 0
        ? `the previous spot's result stays shown${board ? ` (board ${board.join(' ')})` : ''}`
        : 'the result shown stays';
    const detail = ['No result: it was stopped in its set-up', method && methodLine(method, true), `${seconds.toFixed(1)}s`, kept].filter(Boolean).join(' • ');
    return { text: STOPPED_BEFORE_FIRST, detail, tone: 'stopped' };
  }
  if (!s.resultShown) return null;
  if (s.staleParts.length > 0)
    return {
      text: 'Result of the previous spot',
      detail: `The ${joinWords(s.staleParts)} changed since it was ${s.world.info?.source === 'loaded' ? 'loaded' : 'solved'}; press SOLVE to solve this spot.`,
      tone: 'stale',
    };
  const info = s.world.info;
  if (info?.source !== 'solve') {
    // A result put in place from a saved situation: what it was saved with, no time of this session's.
    const when = info?.createdAt ? dateText(info.createdAt) : '';
    const saved = when ? `saved ${when}` : 'saved situation';
    const stopped = stoppedText(info ?? null);
    const method = methodOfInfo(info ?? null);
    const parts = [stopped && stoppedResultText(stopped), method && methodLine(method, stopped !== null), saved].filter(Boolean);
    return {
      text: info?.name ? `Loaded “${info.name}”` : 'Loaded result',
      detail: parts.join(' • '),
      tone: stopped ? 'stopped' : 'done',
    };
  }
  const stopped = stoppedText(info);
  const method = methodOfInfo(info);
  const seconds = `${info.seconds.toFixed(1)}s`;
  // Stopped in its set-up it reached nothing: it says so, with its method.
  if (stopped === STOPPED_BEFORE_FIRST) return { text: stopped, detail: method ? `${methodLine(method, true)} • ${seconds}` : seconds, tone: 'stopped' };
  // Beside SOLVE, which says where it stopped: what a discounted one reached.
  if (stopped && method) return { text: capitalized(stoppedReachedText(method)), detail: `Discounted method, partial result • ${seconds}`, tone: 'stopped' };
  if (stopped) return { text: stoppedResultText(stopped), detail: seconds, tone: 'stopped' };
  // A discounted solve ran to its target or its cap, not to 100% of a count.
  if (method) return { text: `✓ Solved • ${seconds}`, detail: methodLine(method, false), tone: 'done' };
  return { text: `✓ 100% • ${seconds}`, detail: null, tone: 'done' };
}

const capitalized = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** "board", "board and ranges", "board, ranges and bet sizes". */
export function joinWords(words: readonly string[]): string {
  if (words.length <= 1) return words.join('');
  return `${words.slice(0, -1).join(', ')} and ${words[words.length - 1]}`;
}

/** The one place the page tells how the solve is going, or what the shown result is. */
export function SolveStatus() {
  const s = useSolveSession();
  const status = statusText(s);
  return (
    <>
      {status && <StatusBlock s={s} status={status} />}
      {s.notice !== null && <SolveNotice text={s.notice} dismiss={s.dismissNotice} />}
    </>
  );
}

function StatusBlock({ s, status }: { s: SolveSession; status: StatusText }) {
  // A discounted solve's share of its cap says nothing of how far it is: its bar only tells that it runs.
  const bar = s.solving && s.iteration && !s.stopping && !s.converging ? s.progress : null;
  const stale = !s.solving && status.tone === 'stale';
  return (
    <div className={`solve-status ${status.tone}`} data-testid="solve-status" role="status" data-stale={stale ? 'true' : undefined}>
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

/** A solve that ended while another situation was shown: said beside the status, until dismissed. */
function SolveNotice({ text, dismiss }: { text: string; dismiss: () => void }) {
  return (
    // Framed as a previous spot's result is: it speaks of a spot no longer on screen.
    <div className="solve-status stale solve-notice" data-testid="solve-notice" role="status">
      <span className="solve-status-detail" data-testid="solve-notice-text">
        {text}
      </span>
      <a
        href="#"
        data-testid="solve-notice-dismiss"
        onClick={(e) => {
          e.preventDefault();
          dismiss();
        }}
      >
        Dismiss
      </a>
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
