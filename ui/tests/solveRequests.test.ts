import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SolveStatus, SolveTurnOutput } from '../src/bridge/records';
import { comboWeights, createProgressTracker, MESSAGES, prepareSolve, progressPercent, solveKindFor, type SolveSpot } from '../src/solve/inputs';
import { runBackgroundSolve, STATUS_POLL_MS, STATUS_POLL_SOON_MS, type JobEnd } from '../src/solve/background';
import { STOP_ASKING_TEXT, STOP_RELEASE_MS, stopNoteOf, stopStatusText, watchStop, type StopStatus } from '../src/solve/stopRelease';
import { changedParts, spotKeyOf } from '../src/solve/spotParts';
import { keptFateOf, keptGoneText } from '../src/solve/keptResult';
import { bundleForPath, firstStreetBundle, normalizeBundle, normalizeMultiStreet } from '../src/solve/results';
import type { RangeRecord } from '../src/state/appState';

const range = (hands: Record<string, number>): RangeRecord => ({ name: 't', position: 'CO', stackDepth: 100, scenario: 'open', hands });

function spot(over: Partial<SolveSpot> = {}): SolveSpot {
  return {
    board: ['Ts', '4d', '3c', '8h', 'Kd'],
    pot: 22,
    stack: 100,
    heroRange: range({ AKS: 1, QQ: 0.5, '72O': 0 }),
    villainSeat: 'BTN',
    villainRange: range({ JJ: 1 }),
    heroExclusions: {},
    villainExclusions: {},
    fractions: { flop: [0.33], turn: [0.5, 1], river: [0.3, 0.8] },
    quality: 'normal',
    warmup: 0,
    ...over,
  };
}

describe('solve requests', () => {
  it.each([
    [5, 'river'],
    [6, 'river'],
    [4, 'turn'],
    [3, 'flop'],
    [1, 'flop'],
  ])('%d board cards -> %s solve', (n, kind) => {
    expect(solveKindFor(n)).toBe(kind);
  });

  it('sends a river solve with per-combo weights, the river sizes, the preset iterations and the full trace', () => {
    const p = prepareSolve(spot({ villainRange: range({ JJ: 1, '99': 0.25 }), villainExclusions: { 'BTN::JJ': ['JsJh'] } }));
    if (!p.ok || p.request.kind !== 'river') throw new Error('expected a river request');
    const input = p.request.input;
    expect(input).toMatchObject({ board: ['Ts', '4d', '3c', '8h', 'Kd'], pot: 22, stack: 100, bet_sizes: [0.3, 0.8], iterations: 9000, warmup_iters: 0, debug_cfr_full_trace: true });
    expect(input.hero_range).toEqual(['AsKs', 'AhKh', 'AcKc', 'QsQh', 'QsQd', 'QsQc', 'QhQd', 'QhQc', 'QdQc']);
    expect(input.hero_range_weights).toEqual([1, 1, 1, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5]);
    expect(input.villain_range).toHaveLength(11);
    expect(input.villain_range_weights).toEqual(input.villain_range.map((c) => (c.startsWith('9') ? 0.25 : 1)));
    expect(p.request.frozen).toMatchObject({ river: [0.3, 0.8], first: null, second: null });
  });

  it('sends a turn solve with per-combo weights and blocks against the first four cards', () => {
    const p = prepareSolve(spot({ board: ['Ts', '4d', '3c', 'Kd'], quality: 'quick', villainExclusions: { 'BTN::JJ': ['JsJh'] } }));
    if (!p.ok || p.request.kind !== 'turn') throw new Error('expected a turn request');
    const input = p.request.input;
    expect(input.hero_range).toEqual(['AsKs', 'AhKh', 'AcKc', 'QsQh', 'QsQd', 'QsQc', 'QhQd', 'QhQc', 'QdQc']);
    expect(input.hero_range_weights).toEqual([1, 1, 1, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5]);
    expect(input.villain_range).toHaveLength(5);
    expect(input).toMatchObject({ turn_bet_sizes: [0.5, 1], river_bet_sizes: [0.3, 0.8], iterations: 4000 });
    expect(input).not.toHaveProperty('bet_sizes');
    expect(p.request.frozen).toMatchObject({ river: [0.3, 0.8], first: [0.5, 1], second: null });
    expect(p.request.frozen.heroRange.hands).toEqual({ AKS: 1, QQ: 0.5 });
  });

  it('sends a flop solve blocked against the flop only, with all three streets of sizes', () => {
    const p = prepareSolve(spot({ board: ['Ts', '4d', '3c'], quality: 'pro', fractions: { flop: [], turn: [0.5], river: [] } }));
    if (!p.ok || p.request.kind !== 'flop') throw new Error('expected a flop request');
    expect(p.request.input).toMatchObject({ board: ['Ts', '4d', '3c'], flop_bet_sizes: [], turn_bet_sizes: [0.5], river_bet_sizes: [], iterations: 11000 });
    expect(p.request.frozen).toMatchObject({ first: [], second: [0.5], river: [] });
  });

  describe('the solve method', () => {
    const TURN = ['Ts', '4d', '3c', 'Kd'];
    const FLOP = ['Ts', '4d', '3c'];
    const inputOf = (over: Partial<SolveSpot>) => {
      const p = prepareSolve(spot(over));
      if (!p.ok) throw new Error(p.error);
      return p.request.input as unknown as Record<string, unknown>;
    };

    it.each([
      ['turn', TURN, ['hero_range', 'villain_range', 'hero_range_weights', 'villain_range_weights', 'board', 'pot', 'stack', 'turn_bet_sizes', 'river_bet_sizes', 'iterations', 'warmup_iters']],
      ['flop', FLOP, ['hero_range', 'villain_range', 'hero_range_weights', 'villain_range_weights', 'board', 'pot', 'stack', 'flop_bet_sizes', 'turn_bet_sizes', 'river_bet_sizes', 'iterations', 'warmup_iters']],
    ])('CFR+ sends the %s request as it always has, byte for byte', (_kind, board, keys) => {
      for (const quality of ['quick', 'normal', 'pro']) {
        const chosen = inputOf({ board, quality, method: 'cfr_plus' });
        expect(Object.keys(chosen)).toEqual(keys);
        expect(JSON.stringify(chosen)).toBe(JSON.stringify(inputOf({ board, quality })));
      }
    });

    it.each([
      ['turn', TURN, 'quick', 500, 1],
      ['turn', TURN, 'normal', 1000, 0.5],
      ['turn', TURN, 'pro', 2000, 0.3],
      ['flop', FLOP, 'quick', 500, 1],
      ['flop', FLOP, 'normal', 1000, 0.5],
      ['flop', FLOP, 'pro', 2000, 0.3],
    ])('discounted %s on %j at %s sends the cap %i as its iterations and the target %f', (_kind, board, quality, cap, target) => {
      const input = inputOf({ board, quality, method: 'discounted' });
      expect(input).toMatchObject({ iterations: cap, method: 'discounted', target_exploitability: target, warmup_iters: 0 });
      // Everything else is the CFR+ request's.
      const { method: _m, target_exploitability: _t, ...rest } = input;
      expect(rest).toEqual({ ...inputOf({ board, quality }), iterations: cap });
    });

    it('never sends the method to a river solve: it is CFR+ with the preset\'s iterations', () => {
      const input = inputOf({ quality: 'pro', method: 'discounted' });
      expect(input).not.toHaveProperty('method');
      expect(input).not.toHaveProperty('target_exploitability');
      expect(input.iterations).toBe(11000);
      expect(JSON.stringify(input)).toBe(JSON.stringify(inputOf({ quality: 'pro' })));
    });
  });

  it.each([
    ['river, empty hero', { heroRange: range({}) }, MESSAGES.heroEmpty],
    ['river, hero of single combos only', { heroRange: range({ AdKh: 1 }) }, MESSAGES.heroEmpty],
    ['river, empty villain', { villainRange: range({ JJ: 0 }) }, MESSAGES.villainEmpty],
    ['river, villain all excluded', { villainExclusions: { 'BTN::JJ': ['JsJh', 'JsJd', 'JsJc', 'JhJd', 'JhJc', 'JdJc'] } }, MESSAGES.villainEmpty],
    ['river, every hero combo blocked by the board', { heroRange: range({ TT: 1 }), heroExclusions: { TT: ['ThTd', 'ThTc', 'TdTc'] } }, MESSAGES.heroBlocked],
    ['river, every villain combo blocked by the board', { villainRange: range({ TT: 1 }), villainExclusions: { 'BTN::TT': ['ThTd', 'ThTc', 'TdTc'] } }, MESSAGES.villainBlocked],
    ['flop, every hero combo blocked by the board', { board: ['Ts', '4d', '3c'], heroRange: range({ TT: 1 }), heroExclusions: { TT: ['ThTd', 'ThTc', 'TdTc'] } }, 'Every combo of the hero range is blocked by the board.'],
    ['river, no river chip', { fractions: { flop: [0.3], turn: [0.3], river: [] } }, MESSAGES.riverSizes],
    ['turn, no turn chip', { board: ['Ts', '4d', '3c', 'Kd'], fractions: { flop: [0.3], turn: [], river: [0.3] } }, MESSAGES.turnSizes],
    ['turn, no river chip', { board: ['Ts', '4d', '3c', 'Kd'], fractions: { flop: [0.3], turn: [0.3], river: [] } }, MESSAGES.turnRiverSizes],
    ['flop, two cards (before the ranges)', { board: ['Ts', '4d'], heroRange: range({}) }, MESSAGES.flopBoard],
    ['flop, empty hero', { board: ['Ts', '4d', '3c'], heroRange: range({}) }, 'Hero range is empty - select at least one hand.'],
    ['flop, empty villain', { board: ['Ts', '4d', '3c'], villainRange: range({}) }, 'Villain range is empty - select at least one hand.'],
    // A chip the solver cannot honour, on a street the solve plays, is refused before anything is sent.
    [
      'river, a river chip of 2x',
      { chips: { RIVER: [{ value: 30, type: 'pot' }, { value: 2, type: 'bet' }] } },
      'River bet size "2x": sizes as a multiple of the previous bet cannot be solved; use % of pot (Settings → Tree Configuration).',
    ],
    [
      'river, a 2x chip and no pot chip (not "no bet sizes")',
      { fractions: { flop: [0.3], turn: [0.3], river: [] }, chips: { RIVER: [{ value: 2, type: 'bet' }] } },
      'River bet size "2x": sizes as a multiple of the previous bet cannot be solved; use % of pot (Settings → Tree Configuration).',
    ],
    [
      'turn, a turn chip of 0%',
      { board: ['Ts', '4d', '3c', 'Kd'], chips: { TURN: [{ value: 0, type: 'pot' }] } },
      'Turn bet size "0%" cannot be solved: a bet size must be a positive number.',
    ],
    [
      'flop, a flop chip of 3x',
      { board: ['Ts', '4d', '3c'], chips: { FLOP: [{ value: 3, type: 'bet' }], RIVER: [{ value: 50, type: 'pot' }] } },
      'Flop bet size "3x": sizes as a multiple of the previous bet cannot be solved; use % of pot (Settings → Tree Configuration).',
    ],
  ] as [string, Partial<SolveSpot>, string][])('refuses: %s', (_name, over, message) => {
    const p = prepareSolve(spot(over));
    expect(p.ok).toBe(false);
    if (!p.ok) expect(p.error).toBe(message);
  });

  it('solves a river spot whatever the flop and turn chips are: it plays the river only', () => {
    const p = prepareSolve(spot({ chips: { FLOP: [{ value: 2, type: 'bet' }], TURN: [{ value: 0, type: 'pot' }], RIVER: [{ value: 30, type: 'pot' }] } }));
    expect(p.ok).toBe(true);
  });

  it('clamps class weights to 0-1 and gives 1 to a combo without a class weight', () => {
    const r = range({ AKS: 1.5, QQ: -1, JJ: Number.NaN as number, TT: 0.25 });
    expect(comboWeights(['AsKs', 'QsQh', 'JsJh', 'TsTh', '9s9h'], r)).toEqual([1, 0, 0, 0.25, 1]);
  });

  it.each([
    [[50, 200], 25],
    [[1, 3], 33],
    [[300, 200], 100],
    [[0, 0], null],
    ['oops', null],
    [[1], null],
  ])('progress %j -> %s', (reply, pct) => {
    expect(progressPercent(reply)).toBe(pct);
  });

  it('takes progress readings only once they are this solve\'s own', () => {
    const t = createProgressTracker();
    // The previous solve's counters, left at their end, are not this solve's.
    expect(t.take([4000, 4000])).toBeNull();
    expect(t.last()).toBeNull();
    expect(t.take([0, 1500])).toEqual({ current: 0, total: 1500 });
    expect(t.take('busy')).toBeNull();
    expect(t.take([1500, 1500])).toEqual({ current: 1500, total: 1500 });
    expect(t.last()).toEqual({ current: 1500, total: 1500 });
    // A stopped solve leaves its counters where it stopped: not the next solve's either.
    const next = createProgressTracker({ current: 130, total: 4000 });
    expect(next.take([130, 4000])).toBeNull();
    expect(next.take([2, 9000])).toEqual({ current: 2, total: 9000 });
    expect(next.mixed()).toBe(false);
  });

  it.each([
    ['another count', [700, 4000]],
    // A stopped turn solve sets its iteration to its own count: past this one's.
    ['an iteration past the count', [60000, 11000]],
    ['an iteration behind an earlier one', [50, 11000]],
  ])('does not take a reading of another solve on the shared counters (%s), and says they are mixed', (_what, reading) => {
    const t = createProgressTracker(null, 11000);
    // Another count before this solve's first reading is a previous solve's, as above.
    expect(t.take([4000, 4000])).toBeNull();
    expect(t.mixed()).toBe(false);
    expect(t.take([300, 11000])).toEqual({ current: 300, total: 11000 });
    expect(t.take(reading)).toBeNull();
    expect(t.last()).toEqual({ current: 300, total: 11000 });
    expect(t.mixed()).toBe(true);
  });
});

const combo = (c: string) => ({ combo: c, actions: [{ action: 'check', frequency: 1, ev: 0 }], equity: 0.5 });

describe('result shapes', () => {
  it.each([
    ['a full record', { hero: [combo('AsKs')], villain: [combo('QsQh')], hero_facing_bet_by_bet: [[combo('AsKs')]] }, 1, 1, 1],
    ['a bare list', [combo('AsKs'), combo('AhKh')], 2, 0, 0],
    ['a record without hero', { villain: [combo('QsQh')] }, 0, 0, 0],
    ['null', null, 0, 0, 0],
  ])('normalises %s', (_n, reply, hero, villain, byBet) => {
    const b = normalizeBundle(reply);
    expect(b.hero).toHaveLength(hero);
    expect(b.villain).toHaveLength(villain);
    expect(b.hero_facing_bet_by_bet).toHaveLength(byBet);
    expect(b.river_node_strategies).toEqual([]);
  });

  it('reads the first street of a multi-street result as a bundle', () => {
    const result = normalizeMultiStreet({ turn_hero: [combo('AsKs')], turn_villain_after_check: [combo('QsQh')], turn_hero_facing_bet_by_bet: [[combo('AhKh')], []], river_cards: ['2c', 7, 'Ah'] });
    expect(result.river_cards).toEqual(['2c', 'Ah']);
    expect(result.turn_villain_by_hero_bet_by_bet).toEqual([]);
    const b = firstStreetBundle(result);
    expect(b.hero[0].combo).toBe('AsKs');
    expect(b.hero_facing_bet[0].combo).toBe('AhKh');
    expect(b.hero_facing_bet_by_bet).toHaveLength(2);
    expect(b.villain_facing_bet_by_bet).toEqual([]);
  });

  it('finds a kept bundle by the line, else the first line, and none in a slim result', () => {
    const bundle = (tag: string) => ({ ...normalizeBundle({ hero: [combo(tag)] }), action_keys: [] });
    const result = normalizeMultiStreet({
      turn_path_bundles: [
        { path_keys: ['check', 'check'], river_bundles: [bundle('A1'), bundle('A2')] },
        { path_keys: ['bet_0', 'call'], river_bundles: [bundle('B1')] },
      ],
    });
    expect(bundleForPath(result, ['bet_0', 'call'], 0)!.hero[0].combo).toBe('B1');
    expect(bundleForPath(result, ['bet_1', 'call'], 1)!.hero[0].combo).toBe('A2');
    expect(bundleForPath(result, ['bet_0', 'call'], 3)).toBeNull();
    const slim = normalizeMultiStreet({ turn_path_bundles: [{ path_keys: ['check', 'check'], river_bundles: [] }] });
    expect(bundleForPath(slim, ['check', 'check'], 0)).toBeNull();
  });
});

describe('waiting for a background solve', () => {
  afterEach(() => vi.useRealTimers());

  function harness(opts: { startFails?: boolean; stopping?: () => boolean; abandoned?: () => boolean; startAnswered?: Promise<unknown> } = {}) {
    let handler: ((e: { payload: SolveTurnOutput }) => void) | null = null;
    let status: SolveStatus = { status: 'running' };
    const ends: JobEnd[] = [];
    const calls = { unsubscribed: 0, polls: 0, started: 0 };
    const results: SolveTurnOutput[] = [];
    const startErrors: unknown[] = [];
    const pollErrors: unknown[] = [];
    const failures: string[] = [];
    let pollFails = false;
    const deps = {
      listen: async (h: (e: { payload: SolveTurnOutput }) => void) => {
        handler = h;
        return () => {
          calls.unsubscribed++;
          handler = null;
        };
      },
      start: async () => {
        calls.started++;
        await opts.startAnswered;
        if (opts.startFails) throw 'command solve_flop not found';
        return 'started';
      },
      poll: async () => {
        calls.polls++;
        if (pollFails) throw new Error('bridge down');
        return status;
      },
      onResult: (r: SolveTurnOutput, end: JobEnd) => {
        results.push(r);
        ends.push(end);
      },
      stopping: opts.stopping,
      abandoned: opts.abandoned,
      onFailure: (e: string) => failures.push(e),
      onStartError: (e: unknown) => startErrors.push(e),
      onPollError: (e: unknown) => pollErrors.push(e),
    };
    return {
      deps,
      calls,
      results,
      startErrors,
      pollErrors,
      failures,
      emit: (payload: SolveTurnOutput) => handler?.({ payload }),
      complete: (result: SolveTurnOutput) => (status = { status: 'complete', result }),
      fail: (error: string) => (status = { status: 'failed', error }),
      failPolls: (on: boolean) => (pollFails = on),
      setStatus: (s: unknown) => (status = s as SolveStatus),
      ends,
      subscribed: () => handler !== null,
    };
  }
  const result = (tag: string) => normalizeMultiStreet({ river_cards: [tag] });

  it('applies the event once even when a later poll also completes', async () => {
    vi.useFakeTimers();
    const h = harness();
    await runBackgroundSolve(h.deps);
    expect(h.calls.started).toBe(1);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(h.calls.polls).toBe(1);
    h.emit(result('event'));
    h.complete(result('poll'));
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 3);
    expect(h.results.map((r) => r.river_cards[0])).toEqual(['event']);
    expect(h.calls.polls).toBe(1);
    expect(h.calls.unsubscribed).toBe(1);
  });

  it('takes a completed poll when the event does not come, and keeps polling through failures', async () => {
    vi.useFakeTimers();
    const h = harness();
    await runBackgroundSolve(h.deps);
    h.failPolls(true);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 2);
    expect(h.pollErrors).toHaveLength(2);
    h.failPolls(false);
    h.complete(result('poll'));
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(h.results.map((r) => r.river_cards[0])).toEqual(['poll']);
    expect(h.subscribed()).toBe(false);
    h.emit(result('late event'));
    expect(h.results).toHaveLength(1);
  });

  it.each([
    ['the event', (h: ReturnType<typeof harness>) => h.emit({ error: 'out of memory' } as unknown as SolveTurnOutput)],
    ['a poll', (h: ReturnType<typeof harness>) => h.fail('out of memory')],
  ])('reports a job that failed, told by %s, once and as no result', async (_how, report) => {
    vi.useFakeTimers();
    const h = harness();
    await runBackgroundSolve(h.deps);
    report(h);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 2);
    h.emit(result('late event'));
    expect(h.failures).toEqual(['out of memory']);
    expect(h.results).toHaveLength(0);
    expect(h.subscribed()).toBe(false);
  });

  it('reports a failed start, stops listening and never polls', async () => {
    vi.useFakeTimers();
    const h = harness({ startFails: true });
    await runBackgroundSolve(h.deps);
    expect(h.startErrors).toEqual(['command solve_flop not found']);
    expect(h.subscribed()).toBe(false);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 2);
    expect(h.calls.polls).toBe(0);
    expect(h.results).toHaveLength(0);
  });

  // A back end that numbers its jobs: the first status after the start names this wait's job.
  it('ignores an earlier job\'s late event and takes only its own job\'s answer', async () => {
    vi.useFakeTimers();
    const h = harness();
    await runBackgroundSolve(h.deps);
    h.setStatus({ status: 'running', job: 2 });
    // The stopped job 1's event comes late, with no job number: the status is asked at once.
    h.emit(result('job 1'));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls.polls).toBe(1);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_SOON_MS * 4);
    expect(h.results).toHaveLength(0);
    // An event that names job 1 is dropped without asking.
    const polls = h.calls.polls;
    h.emit({ ...result('job 1 again'), job: 1 } as unknown as SolveTurnOutput);
    expect(h.calls.polls).toBe(polls);
    h.setStatus({ status: 'complete', job: 2, result: result('job 2'), stopped: false });
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(h.results.map((r) => r.river_cards[0])).toEqual(['job 2']);
    expect(h.ends).toEqual([{ job: 2, stopped: false, iteration: null }]);
    expect(h.subscribed()).toBe(false);
  });

  it('holds an event that came before any status until the status says whose job it is', async () => {
    vi.useFakeTimers();
    const h = harness();
    await runBackgroundSolve(h.deps);
    h.setStatus({ status: 'complete', job: 5, result: result('status of 5'), stopped: true, iteration: 130 });
    h.emit(result('event'));
    await vi.advanceTimersByTimeAsync(0);
    // The status of this job wins over an event that names no job.
    expect(h.results.map((r) => r.river_cards[0])).toEqual(['status of 5']);
    expect(h.ends).toEqual([{ job: 5, stopped: true, iteration: 130 }]);
  });

  it('takes an event that names its own job at once, and a status of another job never', async () => {
    vi.useFakeTimers();
    const h = harness();
    await runBackgroundSolve(h.deps);
    h.setStatus({ status: 'running', job: 3 });
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    h.setStatus({ status: 'complete', job: 4, result: result('job 4') });
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 2);
    expect(h.results).toHaveLength(0);
    h.emit({ ...result('job 3'), job: 3 } as unknown as SolveTurnOutput);
    expect(h.results.map((r) => r.river_cards[0])).toEqual(['job 3']);
  });

  // The event of a job dropped or stopped before this start (a number-less
  // event) is answered by one status; the solve is then asked at its usual pace.
  it.each([
    ['while the start is unanswered', true],
    ['after the start', false],
  ])('goes back to asking every 5 s once the status has answered for another job\'s event that came %s', async (_when, beforeStart) => {
    vi.useFakeTimers();
    let answerStart!: (v: unknown) => void;
    const h = harness({ startAnswered: beforeStart ? new Promise((r) => (answerStart = r)) : undefined });
    h.setStatus({ status: 'running', job: 9 });
    const waiting = runBackgroundSolve(h.deps);
    await vi.advanceTimersByTimeAsync(0);
    if (beforeStart) {
      h.emit(result('dropped job'));
      answerStart('started');
    }
    await waiting;
    if (!beforeStart) h.emit(result('dropped job'));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls.polls).toBe(1);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 4);
    expect(h.calls.polls).toBe(5);
    expect(h.results).toHaveLength(0);
    h.setStatus({ status: 'complete', job: 9, result: result('job 9') });
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(h.results.map((r) => r.river_cards[0])).toEqual(['job 9']);
  });

  it('asks the status more often while a stop is pending', async () => {
    vi.useFakeTimers();
    let stopping = false;
    const h = harness({ stopping: () => stopping });
    await runBackgroundSolve(h.deps);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(h.calls.polls).toBe(1);
    stopping = true;
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS + STATUS_POLL_SOON_MS * 4);
    expect(h.calls.polls).toBeGreaterThanOrEqual(5);
  });

  it('ends without a word once nobody waits for the job any more', async () => {
    vi.useFakeTimers();
    let abandoned = false;
    const h = harness({ abandoned: () => abandoned });
    await runBackgroundSolve(h.deps);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(h.calls.polls).toBe(1);
    abandoned = true;
    await vi.advanceTimersByTimeAsync(STATUS_POLL_SOON_MS);
    expect(h.calls.unsubscribed).toBe(1);
    h.complete(result('late'));
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 3);
    expect(h.calls.polls).toBe(1);
    expect(h.results).toEqual([]);
    expect(h.failures).toEqual([]);
  });
});

describe('a stop whose end does not come', () => {
  afterEach(() => vi.useRealTimers());
  const STILL_FINISHING = 'The stopped solve is still finishing';

  /** The wait after Stop; what it tells is kept in words, as the page says them of a solve of this kind. */
  function stopHarness(answer: () => Promise<unknown>, kind: 'river' | 'turn' | 'flop' = 'flop') {
    const released: string[] = [];
    const told: string[] = [];
    const state = { ended: false, asked: 0 };
    const cancel = watchStop({
      ended: () => state.ended,
      askStatus: () => {
        state.asked++;
        return answer();
      },
      release: () => released.push(stopNoteOf(kind, null).chip),
      tell: (status) => told.push(stopStatusText(kind, status)),
    });
    return { released, told, state, cancel };
  }

  it('does nothing when the job\'s end comes in time', async () => {
    vi.useFakeTimers();
    const h = stopHarness(() => Promise.resolve({ status: 'running' }));
    await vi.advanceTimersByTimeAsync(STOP_RELEASE_MS - 1);
    h.state.ended = true;
    await vi.advanceTimersByTimeAsync(STOP_RELEASE_MS * 3);
    expect(h.state.asked).toBe(0);
    expect(h.released).toEqual([]);
    expect(h.told).toEqual([]);
  });

  it.each([
    ['a running job', 'flop', () => Promise.resolve({ status: 'running', job: 3 }), STOP_RELEASE_MS, 'The flop solve is still running'],
    ['a failed job', 'turn', () => Promise.resolve({ status: 'failed', error: 'out of memory' }), STOP_RELEASE_MS, 'The turn solve failed: out of memory'],
    ['no job', 'turn', () => Promise.resolve({ status: 'idle' }), STOP_RELEASE_MS, 'No turn solve is running'],
    ['a river solve mid-way', 'river', () => Promise.resolve([130, 9000]), STOP_RELEASE_MS, 'The river solve reads iteration 130 of 9000'],
    ['a status request that fails', 'flop', () => Promise.reject(new Error('bridge down')), STOP_RELEASE_MS, 'The status could not be read: bridge down'],
    // A back end that does not answer at all: the status wait ends too.
    ['no answer at all', 'flop', () => new Promise<never>(() => {}), STOP_RELEASE_MS * 2, 'The back end did not answer the status request'],
  ] as const)('gives SOLVE back when the wait is over, then asks the status and tells %s', async (_what, kind, answer, at, said) => {
    vi.useFakeTimers();
    const h = stopHarness(answer, kind);
    await vi.advanceTimersByTimeAsync(STOP_RELEASE_MS - 1);
    expect(h.released).toEqual([]);
    // SOLVE comes back at the wait's end, whether or not the status answers.
    await vi.advanceTimersByTimeAsync(1);
    expect(h.state.asked).toBe(1);
    expect(h.released).toEqual([STILL_FINISHING]);
    await vi.advanceTimersByTimeAsync(at - STOP_RELEASE_MS);
    expect(h.told).toEqual([said]);
    await vi.advanceTimersByTimeAsync(STOP_RELEASE_MS * 4);
    expect(h.released).toHaveLength(1);
    expect(h.told).toHaveLength(1);
  });

  it('tells nothing when the end comes while the status is asked, and gives nothing back when called off', async () => {
    vi.useFakeTimers();
    let answer: (v: unknown) => void = () => {};
    const late = stopHarness(() => new Promise((r) => (answer = r)));
    await vi.advanceTimersByTimeAsync(STOP_RELEASE_MS);
    expect(late.state.asked).toBe(1);
    late.state.ended = true;
    answer({ status: 'complete', result: {} });
    await vi.advanceTimersByTimeAsync(STOP_RELEASE_MS * 2);
    // SOLVE was given back; the answer of an ended solve is not told.
    expect(late.released).toEqual([STILL_FINISHING]);
    expect(late.told).toEqual([]);

    const off = stopHarness(() => Promise.resolve({ status: 'running' }));
    off.cancel();
    await vi.advanceTimersByTimeAsync(STOP_RELEASE_MS * 3);
    expect(off.state.asked).toBe(0);
    expect(off.released).toEqual([]);
  });

  it('tells a finished job and an answer it cannot read', () => {
    expect(stopStatusText('flop', { answered: true, value: { status: 'complete', result: {} } })).toBe('The flop solve has ended; its result follows');
    expect(stopStatusText('river', { answered: true, value: [9000, 9000] })).toBe('The river solve has done its 9000 iterations');
    expect(stopStatusText('river', { answered: true, value: null })).toBe('The river solve tells no progress');
    expect(stopStatusText('turn', { answered: true, value: 'what' })).toBe("The turn solve's status is not known");
  });

  const FREE = 'SOLVE is free again';
  const PARTIAL = `${FREE}; its partial result is shown when it comes.`;
  const MAYBE = `${FREE}; a partial result that still comes is shown.`;
  const answered = (value: unknown): StopStatus => ({ answered: true, value });
  it.each([
    ['asked, not answered yet', 'flop', null, true, STILL_FINISHING, `${STOP_ASKING_TEXT}. ${PARTIAL}`],
    ['a running job', 'flop', answered({ status: 'running', job: 3 }), true, STILL_FINISHING, `The flop solve is still running. ${PARTIAL}`],
    ['a river solve mid-way', 'river', answered([130, 9000]), true, STILL_FINISHING, `The river solve reads iteration 130 of 9000. ${PARTIAL}`],
    ['a river solve past its last iteration', 'river', answered([9000, 9000]), true, STILL_FINISHING, `The river solve has done its 9000 iterations. ${PARTIAL}`],
    ['a job that has ended', 'turn', answered({ status: 'complete', result: {} }), true, 'The stopped solve has ended', `The turn solve has ended; its result follows. ${FREE}.`],
    ['a failed job', 'turn', answered({ status: 'failed', error: 'out of memory' }), true, 'The stopped solve failed', `The turn solve failed: out of memory. ${FREE}.`],
    ['no job', 'flop', answered({ status: 'idle' }), true, 'No flop solve is running', `No flop solve is running. ${FREE}; no partial result is expected.`],
    ['a status request that fails', 'flop', { answered: false, error: new Error('bridge down') }, true, "The solve's status could not be read", `The status could not be read: bridge down. ${MAYBE}`],
    ['no answer within the wait', 'turn', { answered: false, error: null }, true, "The solve's status could not be read", `The back end did not answer the status request. ${MAYBE}`],
    ['an answer it cannot read', 'turn', answered('what'), true, "The stopped solve's state is not known", `The turn solve's status is not known. ${MAYBE}`],
    ['a river solve with no progress', 'river', answered(null), true, "The stopped solve's state is not known", `The river solve tells no progress. ${MAYBE}`],
    // Reset dropped it, or another situation is on screen.
    ['a running job whose result is not shown', 'flop', answered({ status: 'running' }), false, STILL_FINISHING, `The flop solve is still running. ${FREE}; its result will not be shown.`],
    ['an ended job whose result is not shown', 'flop', answered({ status: 'complete' }), false, 'The stopped solve has ended', `The flop solve has ended; its result follows. ${FREE}; its result will not be shown.`],
    ['a failed job whose result is not shown', 'turn', answered({ status: 'failed' }), false, 'The stopped solve failed', `The turn solve failed: no reason given. ${FREE}.`],
  ] as const)('says what a stopped solve given up on is doing: %s', (_what, kind, status, kept, chip, detail) => {
    expect(stopNoteOf(kind, status, kept)).toEqual({ chip, detail });
  });
});

describe('the spot a result belongs to', () => {
  const key = (over: Partial<SolveSpot> = {}) => spotKeyOf(spot(over));

  it.each([
    ['the same spot', {}, []],
    ['another river card', { board: ['Ts', '4d', '3c', '8h', '2s'] }, ['board']],
    ['a board one card shorter', { board: ['Ts', '4d', '3c', '8h'] }, ['board']],
    ['another pot', { pot: 30 }, ['pot and stacks']],
    ['another stack', { stack: 80 }, ['pot and stacks']],
    ['another hero range', { heroRange: range({ AA: 1 }) }, ['ranges']],
    ['another weight in the villain range', { villainRange: range({ JJ: 0.5 }) }, ['ranges']],
    ['an excluded combo', { heroExclusions: { AKS: ['AsKs'] } }, ['ranges']],
    ['other river sizes', { fractions: { flop: [0.33], turn: [0.5], river: [0.5] } }, ['bet sizes']],
    ['other flop sizes (a river spot plays no flop)', { fractions: { flop: [0.9], turn: [0.5, 1], river: [0.3, 0.8] } }, []],
    // Spots that cannot be solved as entered name only what was changed.
    ['the hero range cleared (Clear RNG)', { heroRange: range({}) }, ['ranges']],
    ['the villain range cleared', { villainRange: range({}) }, ['ranges']],
    ['a flop being chosen (no board card yet)', { board: [] }, ['board']],
    ['two flop cards chosen', { board: ['Ts', '4d'] }, ['board']],
    ['no river size left', { fractions: { flop: [0.33], turn: [0.5, 1], river: [] } }, ['bet sizes']],
    ['a cleared range and another pot', { heroRange: range({}), pot: 40 }, ['ranges', 'pot and stacks']],
  ] as const)('%s', (_what, over, parts) => {
    expect(changedParts(key(), key(over as Partial<SolveSpot>))).toEqual(parts);
  });

  it.each<[string, string[], string[]]>([
    ['a flop spot', ['Ts', '4d', '3c'], ['bet sizes']],
    ['a turn spot', ['Ts', '4d', '3c', '8h'], []],
  ])('on %s, a change of flop sizes is a change of sizes only where the flop is played', (_what, board, parts) => {
    const before = spotKeyOf(spot({ board }));
    const after = spotKeyOf(spot({ board, fractions: { flop: [0.75], turn: [0.5, 1], river: [0.3, 0.8] } }));
    expect(changedParts(before, after)).toEqual(parts);
  });

  it('names nothing for a result of no known spot', () => {
    expect(changedParts(null, key())).toEqual([]);
  });
});

describe('what became of the solve a shown result came from', () => {
  const reply = (over: Record<string, unknown> = {}) => ({ flop: null, turn: null, flop_bundles: null, flop_bundle_fills: 0, released: { flop: null, turn: null }, run: 'a1', ...over });
  it.each<[string, unknown, 'flop' | 'turn', string | null]>([
    ['a turn result still kept', reply({ turn: 'a1-3' }), 'turn', 'kept'],
    ['a turn result let go for room', reply({ released: { flop: 'a1-4', turn: 'a1-3' } }), 'turn', 'room'],
    ["a flop result let go for room, the turn's of the same number kept", reply({ turn: 'a1-3', released: { flop: 'a1-3', turn: null } }), 'flop', 'room'],
    ['a turn result another solve replaced', reply({ turn: 'a1-5' }), 'turn', 'solve'],
    ['a turn result of an earlier run', reply({ run: 'b2' }), 'turn', 'restart'],
    ["a flop result kept, the stores holding no fill's name", reply({ flop: 'a1-3' }), 'flop', 'kept'],
    ["a turn result kept beside a load's flop stores", reply({ turn: 'a1-3', flop_bundles: 'a1-l2' }), 'turn', 'kept'],
    ['no reply', null, 'flop', null],
    ['a reply without the run', { flop: null, turn: null, released: { flop: null, turn: null } }, 'flop', null],
    ['a reply without what was let go', { flop: null, turn: null, run: 'a1' }, 'flop', null],
  ])('%s', (_what, r, kind, fate) => {
    expect(keptFateOf(r, kind, 'a1-3')).toBe(fate);
  });

  it.each([
    ['room', "This result's river was let go to make room for the next solve: only its turn strategies can be shown."],
    ['solve', "This result's river is no longer kept: another solve has replaced it. Only its turn strategies can be shown."],
    ['restart', "This result's river is no longer kept: the solver has been restarted since. Only its turn strategies can be shown."],
  ] as const)("says of a turn result gone for %s", (gone, said) => {
    expect(keptGoneText('turn', gone)).toBe(said);
  });
});
