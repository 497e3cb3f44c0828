// The solve's elapsed time and its progress: the clock runs until the solve's
// result is applied, even off screen, and the progress poll runs while the
// solve does, once the solve has reset the counters. For a discounted solve
// the poll also reads its last exploitability check.

import { useCallback, useEffect, useRef, useState } from 'react';
import { commands } from '../bridge/commands';
import { PROGRESS_POLL_MS } from './background';
import type { SolverProgressReading } from './inputs';
import type { SolveLifecycle } from './solveLifecycle';
import { convergenceOf, type ConvergenceReading } from './method';

/** `converging`: the solve running is a discounted one, whose checks are read with its progress. */
export function useSolveProgress(solving: boolean, progressLive: boolean, life: SolveLifecycle, converging = false) {
  // Null while the solve's start is not known (a job found running, of a back end that does not say).
  const [elapsed, setElapsed] = useState<number | null>(0);
  const [progress, setProgress] = useState(0);
  const [iteration, setIteration] = useState<SolverProgressReading | null>(null);
  const [convergence, setConvergence] = useState<ConvergenceReading | null>(null);
  const timer = useRef<{ id: ReturnType<typeof setInterval> | null; started: number }>({ id: null, started: 0 });

  // ---- elapsed time (runs until the solve's result is applied, even off screen) ----
  // Counted from `started`: now for a new solve, its own start for one waited
  // for again or found running; null when that start is not known (no clock runs).
  const startTimer = useCallback((started: number | null = Date.now()) => {
    if (timer.current.id !== null) clearInterval(timer.current.id);
    const t = { id: null as ReturnType<typeof setInterval> | null, started: started ?? 0 };
    timer.current = t;
    if (started === null) {
      setElapsed(null);
      return;
    }
    setElapsed((Date.now() - started) / 1000);
    t.id = setInterval(() => setElapsed((Date.now() - t.started) / 1000), 100);
  }, []);
  const stopTimer = useCallback(() => {
    const t = timer.current;
    if (t.id !== null) clearInterval(t.id);
    t.id = null;
    if (t.started > 0) setElapsed((Date.now() - t.started) / 1000);
  }, []);

  // ---- progress poll while solving ----
  useEffect(() => {
    if (!solving || !progressLive) return;
    let live = true;
    setProgress(0);
    setIteration(null);
    setConvergence(null);
    const track = life.tracker();
    // Asked only after a reading of this solve's own iterations: its loop has
    // then set the figures, which until then may be an earlier solve's.
    const askConvergence = () =>
      commands.get_solve_convergence().then(
        (reply) => {
          const c = live ? convergenceOf(reply) : null;
          if (c !== null) setConvergence(c);
        },
        () => {},
      );
    const ask = () =>
      commands.get_solver_progress().then(
        (reply) => {
          const r = live ? track.take(reply) : null;
          if (r === null) return;
          setProgress(Math.min(100, Math.round((r.current / r.total) * 100)));
          setIteration(r.current > 0 ? r : null);
          if (converging && r.current > 0) void askConvergence();
        },
        () => {},
      );
    void ask();
    const id = setInterval(ask, PROGRESS_POLL_MS);
    return () => {
      live = false;
      clearInterval(id);
    };
  }, [solving, progressLive, life, converging]);

  // A new solve sets up until its own first reading: the last solve's
  // iteration and progress are not its own, even before its start is answered.
  const forgetReadings = useCallback(() => {
    setIteration(null);
    setProgress(0);
    setConvergence(null);
  }, []);
  // Reset: no time, no progress, no iteration, and no clock running.
  const clear = useCallback(() => {
    forgetReadings();
    const t = timer.current;
    if (t.id !== null) clearInterval(t.id);
    timer.current = { id: null, started: 0 };
    setElapsed(0);
  }, [forgetReadings]);
  // When the solve being counted started (0 when none is, or its start is not known).
  const started = useCallback(() => timer.current.started, []);

  return { elapsed, progress, iteration, convergence, startTimer, stopTimer, forgetReadings, clear, started };
}
