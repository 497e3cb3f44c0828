// A save or a load under way: what it is doing, which step of how many, and
// for how long, shown with a progress bar.

import { useCallback, useEffect, useRef, useState } from 'react';
import './saved.css';

export interface BusyPhase {
  /** "Saving…" or "Loading…". */
  title: string;
  step: string;
  index: number;
  total: number;
  started: number;
}

export function useBusy() {
  const [phase, setPhase] = useState<BusyPhase | null>(null);
  const [elapsed, setElapsed] = useState(0);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  useEffect(() => {
    if (!phase) return;
    const id = setInterval(() => setElapsed((Date.now() - phase.started) / 1000), 250);
    return () => clearInterval(id);
  }, [phase]);
  const begin = useCallback((title: string, step: string, index: number, total: number) => {
    setElapsed(0);
    setPhase({ title, step, index, total, started: Date.now() });
  }, []);
  const step = useCallback((text: string, index: number) => {
    if (live.current) setPhase((p) => (p ? { ...p, step: text, index } : p));
  }, []);
  const end = useCallback(() => {
    if (live.current) setPhase(null);
  }, []);
  return { phase, elapsed, begin, step, end };
}

/** "Saving… step 2 of 2: Writing the file • 3s" with a bar filled to the steps done. */
export function BusyProgress({ phase, elapsed, testId }: { phase: BusyPhase; elapsed: number; testId: string }) {
  const done = Math.max(0, phase.index - 1) / phase.total;
  return (
    <div className="busy-progress" data-testid={testId} role="status">
      <div className="busy-progress-text">
        <strong data-testid={`${testId}-title`}>{phase.title}</strong>{' '}
        <span className="muted">
          {phase.total > 1 ? `step ${phase.index} of ${phase.total}: ` : ''}
          {phase.step} • {Math.floor(elapsed)}s
        </span>
      </div>
      <div className="busy-progress-bar" aria-hidden="true">
        <span style={{ width: `${Math.round(done * 100)}%` }} />
        <span className="busy-progress-running" style={{ width: `${Math.round(100 / phase.total)}%` }} />
      </div>
    </div>
  );
}
