// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import type { ComboResult, RetainedSolves, SolveTurnOutput } from '../src/bridge/records';

// Every command the workspace sends goes to these fakes.
const h = vi.hoisted(() => {
  const never = () => new Promise<never>(() => {});
  return {
    commands: {
      solve: vi.fn(),
      solve_flop: vi.fn(),
      solve_turn: vi.fn(),
      cancel_solve: vi.fn(() => Promise.resolve(null)),
      get_flop_solve_status: vi.fn(() => Promise.resolve({ status: 'running' })),
      get_turn_solve_status: vi.fn(() => Promise.resolve({ status: 'running' })),
      get_solver_progress: vi.fn(() => Promise.resolve(quarterDone())),
      get_solve_convergence: vi.fn(() => Promise.resolve(null as unknown)),
      get_flop_river_bundle: vi.fn(),
      get_turn_river_bundle: vi.fn(),
      get_flop_river_card_bundle: vi.fn(),
      get_local_node_ev: vi.fn(() => Promise.resolve(null)),
      get_local_node_ev_turn: vi.fn(() => Promise.resolve(null)),
      get_retained_solves: vi.fn(() => Promise.resolve({ flop: null, turn: null } as RetainedSolves)),
      compute_range_equity: vi.fn(never),
      export_flop_bundles: vi.fn(never),
      import_flop_bundles: vi.fn(never),
      save_situation: vi.fn(never),
      load_situation: vi.fn(never),
      load_situation_holding_flop_bundles: vi.fn(never),
      list_saved_situations: vi.fn(never),
    },
    flopHandler: null as null | ((e: { payload: unknown }) => void),
    turnHandler: null as null | ((e: { payload: unknown }) => void),
    releasedHandler: null as null | ((e: { payload: unknown }) => void),
  };
});

vi.mock('../src/bridge/commands', () => ({
  commands: h.commands,
  onSolveFlopResult: vi.fn(async (fn: (e: { payload: unknown }) => void) => {
    h.flopHandler = fn;
    return () => (h.flopHandler = null);
  }),
  onSolveTurnResult: vi.fn(async (fn: (e: { payload: unknown }) => void) => {
    h.turnHandler = fn;
    return () => (h.turnHandler = null);
  }),
  onKeptResultReleased: vi.fn(async (fn: (e: { payload: unknown }) => void) => {
    h.releasedHandler = fn;
    return () => (h.releasedHandler = null);
  }),
}));

/** A quarter of the iterations the last solve sent: the counters read as that solve's. */
function quarterDone(): [number, number] {
  let last = 0;
  let total = 40;
  for (const f of [h.commands.solve, h.commands.solve_flop, h.commands.solve_turn]) {
    f.mock.calls.forEach((args: unknown[], i: number) => {
      const sent = (args[0] as { iterations?: number } | undefined)?.iterations;
      if (f.mock.invocationCallOrder[i] > last && typeof sent === 'number') {
        last = f.mock.invocationCallOrder[i];
        total = sent;
      }
    });
  }
  return [total / 4, total];
}

import { AppStateProvider, useAppState } from '../src/state/store';
import { createInitialAppState, type AppState } from '../src/state/appState';
import { WorkspaceProvider } from '../src/workspace/WorkspaceProvider';
import { useWorkspace } from '../src/workspace/context';
import { cardKey } from '../src/workspace/cards';
import { SolveControls, SolveError, SolveSessionProvider, SolveStatus } from '../src/solve';
import { notKeptText } from '../src/solve/sessionWorld';
import { StrategyViews } from '../src/strategy';
import { TreeNavigation } from '../src/streets';
import { App } from '../src/shell/App';
import { testStateSnapshot } from '../src/shell/testHook';
import type { WorkspaceSession } from '../src/workspace/session';
import { editSeatRange } from '../src/workspace/heroEdits';
import { TablePanel } from '../src/workspace/TablePanel';
import { buildSituationDocument, needsFlopBundles, parseSituationDocument, saveNoteOf, situationProblem } from '../src/saved/document';
import { heroRangeOf } from '../src/workspace/rangeEdit';
import { cardTexts, cardKeyFromText } from '../src/workspace/cards';
import { slotBoardTexts } from '../src/workspace/spot';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
let workspace: ReturnType<typeof useWorkspace>;
let setApp: ReturnType<typeof useAppState>['setAppState'];
let app: AppState;

function Probe() {
  workspace = useWorkspace();
  ({ state: app, setAppState: setApp } = useAppState());
  return null;
}

/** The document Save would write now (its name, time and id fixed). */
function documentNow() {
  return buildSituationDocument({
    name: 'Saved',
    now: 1,
    random: 0.5,
    players: app.players,
    maxPlayers: app.tournament.totalPlayers,
    spot: workspace.spot,
    focusedVillainSeat: workspace.focusedVillain?.id ?? null,
    session: workspace.session,
    flopBundles: null,
  });
}

function appState(): AppState {
  const s = createInitialAppState();
  s.players = s.players.map((p) => {
    if (p.id === 'CO') return { ...p, range: { ...p.range!, hands: { AKS: 1, QQ: 0.5 } } };
    if (p.id === 'BTN') return { ...p, range: { ...p.range!, hands: { JJ: 1 } } };
    return p;
  });
  return s;
}

/** What the method beside SOLVE opens. */
const openSettings = vi.fn();

function render(edit: (s: AppState) => AppState = (s) => s, { table = false } = {}) {
  act(() =>
    root.render(
      <AppStateProvider initial={edit(appState())}>
        <WorkspaceProvider>
          <SolveSessionProvider>
            <Probe />
            {table && <TablePanel />}
            <SolveControls openSettings={openSettings} />
            <SolveStatus />
            <SolveError />
            <StrategyViews />
            <TreeNavigation />
          </SolveSessionProvider>
        </WorkspaceProvider>
      </AppStateProvider>,
    ),
  );
}

const q = (id: string) => container.querySelector(`[data-testid="${id}"]`) as HTMLElement | null;
const text = (id: string) => q(id)?.textContent ?? null;
const click = async (id: string) => {
  const el = q(id);
  if (!el) throw new Error(`no element ${id}`);
  await act(async () => el.click());
};
const flush = () => act(async () => {});

const row = (combo: string, actions: [string, number][]): ComboResult => ({ combo, actions: actions.map(([action, frequency]) => ({ action, frequency, ev: 1 })), equity: 0.5 });

/** A flop result with one hero and one villain row, dealing the turn cards 2c and Ah. */
const smallFlopResult = (): Partial<SolveTurnOutput> => ({
  turn_hero: [row('AsKs', [['check', 1], ['bet_0', 0], ['bet_1', 0]])],
  turn_villain_after_check: [row('JsJh', [['check', 1], ['bet_0', 0], ['bet_1', 0]])],
  turn_action_keys: ['check', 'bet_0', 'bet_1'],
  river_cards: ['2c', 'Ah'],
  turn_path_bundles: [{ path_keys: ['check', 'check'], river_bundles: [] }],
});

const FINISHED_NOTICE = "The earlier spot's solve has finished; its result was not shown. The situation on screen stays: solve that spot again to see its result.";
const STOPPED_NOTICE = "The earlier spot's solve has stopped; its partial result was not shown. The situation on screen stays: solve that spot again to see its result.";
const shownNotice = () => (testStateSnapshot('solve').solve as { notice: string | null }).notice;

/** Puts a river result in place as the workspace does for a situation loaded by that name, with `patch` on top. */
async function restoreLoadedRiver(name: string, patch: Partial<WorkspaceSession> = {}) {
  const bundle = { hero: [row('AsKs', [['check', 0.5], ['bet_0', 0.5]])], villain: [], hero_facing_bet: [], hero_facing_bet_by_bet: [], villain_facing_bet_by_bet: [], river_node_strategies: [] };
  await act(async () =>
    workspace.updateSession((s) => ({
      ...s,
      riverResult: bundle,
      frozenBetFractions: [0.5],
      loadedFrom: { name, createdAt: null },
      ...patch,
      resultEpoch: s.resultEpoch + 1,
    })),
  );
}

/** Keeps only the flop on the board. */
async function flopOnly() {
  await act(async () => workspace.updateSpot((s) => ({ ...s, turn: null, river: null })));
}

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  h.flopHandler = null;
  h.turnHandler = null;
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
  for (const fn of Object.values(h.commands)) fn.mockClear();
  // A job a test left running is not the next test's.
  h.commands.get_flop_solve_status.mockReset();
  h.commands.get_turn_solve_status.mockReset();
});

/**
 * The flop status once the page has sent its next flop solve: `after` (that
 * solve's job); before it, no job runs, as the page finds when SOLVE asks
 * whether another solve runs.
 */
function flopJobOnceSent(after: unknown) {
  const n = h.commands.solve_flop.mock.calls.length + 1;
  h.commands.get_flop_solve_status.mockImplementation((() =>
    Promise.resolve(h.commands.solve_flop.mock.calls.length >= n ? after : { status: 'idle' })) as never);
}


describe('what a later street without rows says', () => {
  const solved = { source: 'solve', seconds: 1, stopped: false, stopAt: null, token: 1 } as const;
  const loaded = { source: 'loaded', name: 'A', createdAt: null, stoppedAt: null } as const;
  it.each([
    ['a solve\'s turn another solve replaced', solved, 'turn', 'solve', 'The turn strategies of this result are no longer kept: another solve has replaced it. Solve the spot again to see them.'],
    ['a solve\'s turn a load replaced', solved, 'turn', 'load', 'The turn strategies of this result are no longer kept: a situation loaded since has replaced them. Solve the spot again to see them.'],
    ['a solve\'s turn replaced by what is not known', solved, 'turn', null, 'The turn strategies of this result are no longer kept. Solve the spot again to see them.'],
    ['a loaded situation\'s river', loaded, 'river', 'solve', 'The river strategies of a loaded situation are not kept. Solve the spot again to see them.'],
    ['a river below a turn without rows', solved, 'river', 'turn', 'The river strategies are not shown: the turn strategies they are weighed by are not kept. Solve the spot again to see them.'],
    ['a loaded situation\'s river below a turn without rows', loaded, 'river', 'turn', 'The river strategies are not shown: the turn strategies they are weighed by are not kept. Solve the spot again to see them.'],
  ] as const)('%s', (_what, info, street, why, text) => {
    expect(notKeptText(info, street, why)).toBe(text);
  });
});

describe('solving from the workspace', () => {
  it('solves a river spot, shows the strategy, and clears it on the next press without sending', async () => {
    let reply!: (v: unknown) => void;
    h.commands.solve.mockImplementation(() => new Promise((r) => (reply = r)));
    render();
    expect(text('solve-button')).toBe('SOLVE');
    await click('solve-button');
    expect(text('solve-button')).toBe('Solving...');
    expect(q('solve-button')!.hasAttribute('disabled')).toBe(true);
    await flush();
    expect(text('solve-chip')).toMatch(/^Solving 25% • \d+s$/);
    expect(text('solve-status-detail')).toBe('iteration 2250 of 9000');
    const input = h.commands.solve.mock.calls[0][0];
    expect(input).toMatchObject({ board: ['Ts', '4d', '3c', '8h', 'Kd'], pot: 22, stack: 100, bet_sizes: [0.3, 0.8], iterations: 9000, debug_cfr_full_trace: true });
    expect(input.villain_range).toHaveLength(6);
    await act(async () => {
      reply({ hero: [row('AsKs', [['check', 0.25], ['bet_0', 0.75], ['bet_1', 0]])], villain: [] });
    });
    expect(text('solve-button')).toBe('SOLVED');
    expect(text('solve-chip')).toMatch(/^✓ 100% • \d+\.\ds$/);
    expect(text('tree-freq-bet_0')).toContain('75.0%');
    expect(workspace.session.riverResult?.hero).toHaveLength(1);
    expect(workspace.session.frozenBetFractions).toEqual([0.3, 0.8]);
    // The cell shows the share of betting.
    expect(workspace.plugs.solvedGrid?.cellView('hero', 'AKs', false)?.data?.figure).toBe('75%');

    await click('solve-button');
    expect(text('solve-button')).toBe('SOLVE');
    expect(h.commands.solve).toHaveBeenCalledTimes(1);
    expect(workspace.session.riverResult).toBeNull();
  });

  it('shows a refusal and a rejected start in the error panel, and Dismiss clears it', async () => {
    h.commands.solve_turn.mockRejectedValue('command solve_turn not found');
    render();
    await act(async () => workspace.updateSpot((s) => ({ ...s, river: null })));
    await click('solve-button');
    await flush();
    expect(text('solve-error-text')).toBe('Turn solver error: command solve_turn not found');
    expect(text('solve-button')).toBe('SOLVE');
    await click('solve-error-dismiss');
    expect(q('solve-error')).toBeNull();

    await act(async () => workspace.updateSpot((s) => ({ ...s, flop: [cardKey('T', 'spades')], turn: null, river: null })));
    await click('solve-button');
    expect(text('solve-error-text')).toBe('Flop solver needs at least 3 board cards (flop only).');
    expect(h.commands.solve_flop).not.toHaveBeenCalled();
  });

  it('waits for a flop solve, applies the event once, and walks to the turn through the card panel', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    // The stores are named after the solve whose end filled them.
    h.commands.get_retained_solves.mockResolvedValue({ flop: 'run-3', turn: null, flop_bundles: 'run-3', flop_bundle_fills: 1 });
    const turnBundle = { hero: [row('AsKs', [['check', 1], ['bet_0', 0], ['bet_1', 0]])], villain: [], hero_facing_bet: [], hero_facing_bet_by_bet: [], villain_facing_bet_by_bet: [], action_keys: ['check', 'bet_0', 'bet_1'], river_node_strategies: [] };
    h.commands.get_flop_river_bundle.mockResolvedValue(turnBundle);
    render();
    await flopOnly();
    // The back end numbers its jobs: the event is taken once the status names this job and the solve it left.
    flopJobOnceSent({ status: 'running', job: 3 });
    await click('solve-button');
    await flush();
    expect(h.commands.solve_flop.mock.calls[0][0]).toMatchObject({ board: ['Ts', '4d', '3c'], flop_bet_sizes: [0.3, 0.8], iterations: 4000, hero_range_weights: [1, 1, 1, 1, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5] });
    expect(text('solve-chip')).toMatch(/^Solving 25% • \d+s$/);

    const result = smallFlopResult();
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 3, solve_id: 'run-3', result } as never);
    await act(async () => h.flopHandler!({ payload: result }));
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    // A poll that also completes later changes nothing.
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 3, solve_id: 'run-3', result: { ...result, river_cards: ['9s'] } } as never);
    await act(async () => vi.advanceTimersByTimeAsync(10000));
    expect(workspace.session.multiStreetResult?.river_cards).toEqual(['2c', 'Ah']);

    await click('tree-edge-check');
    await click('tree-edge-check');
    expect(text('pending-card')).toContain('🃏 Select TURN card');
    expect(text('pending-card')).toContain('Pick a card from Open Cards above to continue');
    const pick = workspace.plugs.cardPick!;
    expect(pick.candidates).toEqual(['2c', 'Ah']);
    // A flop result's cards are turn cards (the card panel titles them "Turn: 2c").
    expect(pick.candidateStreet).toBe('turn');
    expect(pick.takes('Kd')).toBe(true);
    await act(async () => pick.pick('Kd'));
    expect(h.commands.get_flop_river_bundle).not.toHaveBeenCalled();
    await act(async () => workspace.plugs.cardPick!.pick('Ah'));
    expect(h.commands.get_flop_river_bundle).toHaveBeenCalledWith(['check', 'check'], 'Ah');
    expect(q('pending-card')).toBeNull();
    expect(text('tree-breadcrumbs')).toContain('▼ Turn: Ah');
    expect(workspace.session.dealtTurn).toBe('Ah');
    expect(workspace.board).toEqual(['Ts', '4d', '3c', 'Ah']);
    expect(workspace.plugs.cardPick!.active).toBe('Ah');
    // The node EV of the turn street's root is asked of the solve that produced the result.
    await flush();
    expect(h.commands.get_local_node_ev).toHaveBeenCalledWith(['check', 'check'], 'Ah', null, []);

    // Back at the start of the turn returns to the flop root.
    await click('tree-back');
    expect(text('tree-breadcrumbs')).toBe('Root');
    expect(q('pending-card')).toBeNull();
    expect(workspace.session.dealtTurn).toBeNull();

    // Dealt cards cleared by the board (a new flop being chosen) take the walk back to the root.
    await click('tree-edge-check');
    await click('tree-edge-check');
    await act(async () => workspace.plugs.cardPick!.pick('2c'));
    expect(workspace.session.dealtTurn).toBe('2c');
    await act(async () => workspace.updateSession((s) => ({ ...s, dealtTurn: null, dealtRiver: null })));
    expect(text('tree-breadcrumbs')).toBe('Root');
    expect(workspace.session.dealtTurn).toBeNull();
    // The next tests' back end names no jobs.
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' } as never);
  });

  it('shows a result the workspace restored from a saved situation', async () => {
    render();
    await restoreLoadedRiver('River spot', { frozenHeroRange: null });
    expect(text('solve-button')).toBe('SOLVED');
    // What it was saved with, not a time of this session's.
    expect(text('solve-chip')).toBe('Loaded “River spot”');
    expect(q('tree-edge-bet_1')).toBeNull();
    expect(text('tree-freq-bet_0')).toContain('50.0%');
    expect(workspace.session.riverResult).not.toBeNull();
    expect(h.commands.solve).not.toHaveBeenCalled();
  });

  it('says a loaded result was a stopped solve\'s, and where it stopped', async () => {
    render();
    await restoreLoadedRiver('Stopped spot', { stoppedAt: { iteration: 209, total: 1500 } });
    expect(text('solve-button')).toBe('Stopped at iteration 209 of 1500');
    expect(text('solve-chip')).toBe('Loaded “Stopped spot”');
    expect(text('solve-status-detail')).toBe('Stopped at iteration 209 of 1500 (partial result) • saved situation');
    // Saved again, it still says so.
    expect(workspace.session.stoppedAt).toEqual({ iteration: 209, total: 1500 });
  });

  it('shows a loaded flop result at its root, and reads its river and node EVs only from the solve that produced it', async () => {
    const keys = ['check', 'bet_0', 'bet_1'];
    const bundle = (combo: string, check: number) => ({
      hero: [row(combo, [['check', check], ['bet_0', 1 - check], ['bet_1', 0]])],
      villain: [],
      hero_facing_bet: [],
      hero_facing_bet_by_bet: [],
      villain_facing_bet_by_bet: [],
      action_keys: keys,
      river_node_strategies: [],
    });
    const result = {
      turn_hero: [row('AsKs', [['check', 0.25], ['bet_0', 0.75], ['bet_1', 0]])],
      turn_villain_after_check: [row('JsJh', [['check', 1], ['bet_0', 0], ['bet_1', 0]])],
      turn_action_keys: keys,
      river_cards: ['2c', 'Ah'],
    };
    h.commands.get_flop_river_bundle.mockResolvedValue(bundle('AsKs', 1));
    h.commands.get_flop_river_card_bundle.mockResolvedValue(bundle('AsKs', 0.4));
    // The back end holds another spot's flop solve, and the bundle stores the load filled.
    h.commands.get_retained_solves.mockResolvedValue({ flop: 'run-A', turn: null, flop_bundles: 'load-1', flop_bundle_fills: 2 });
    render();
    await flopOnly();
    await act(async () =>
      workspace.updateSession((s) => ({
        ...s,
        // Saved while a dealt street's rows were shown: the root still shows the flop's own.
        riverResult: bundle('AsKs', 0.9),
        multiStreetResult: result as unknown as SolveTurnOutput,
        solveId: 'run-B',
        flopStores: { fill: 'load-1', refill: null },
        frozenBetFractions: [0.3, 0.8],
        frozenTurnBetFractions: [0.3, 0.8],
        frozenFlopTurnBetFractions: [0.3, 0.8],
        loadedFrom: { name: 'Flop B', createdAt: null },
        resultEpoch: s.resultEpoch + 1,
      })),
    );
    expect(text('tree-freq-check')).toContain('25.0%');

    await click('tree-edge-check');
    await click('tree-edge-check');
    await act(async () => workspace.plugs.cardPick!.pick('Ah'));
    await flush();
    expect(text('tree-breadcrumbs')).toContain('▼ Turn: Ah');
    // The turn's rows come from the bundle stores the load filled; its node EV only from solve B.
    expect(text('tree-freq-check')).toContain('100.0%');
    expect(h.commands.get_local_node_ev).not.toHaveBeenCalled();

    await click('tree-edge-check');
    await click('tree-edge-check');
    await act(async () => workspace.plugs.cardPick!.pick('9s'));
    await flush();
    expect(h.commands.get_flop_river_card_bundle).not.toHaveBeenCalled();
    expect(text('street-not-kept')).toBe('The river strategies of a loaded situation are not kept. Solve the spot again to see them.');
    expect(text('strategy-views-not-kept')).toBe(text('street-not-kept'));
    expect(workspace.plugs.solvedGrid!.cellView('hero', 'AKs', false)).toMatchObject({ className: 'cell-not-kept', title: text('street-not-kept') });

    // Solve B held after all: its river rows and node EVs are read.
    h.commands.get_retained_solves.mockResolvedValue({ flop: 'run-B', turn: null, flop_bundles: 'load-1', flop_bundle_fills: 2 });
    // Back at the river's start leaves for the turn's start; the turn is walked again.
    await click('tree-back');
    expect(text('tree-breadcrumbs')).toBe('Root›Hero: Check›Villain: Check›▼ Turn Ah');
    await click('tree-edge-check');
    await click('tree-edge-check');
    await act(async () => workspace.plugs.cardPick!.pick('9s'));
    await flush();
    expect(q('street-not-kept')).toBeNull();
    expect(h.commands.get_flop_river_card_bundle).toHaveBeenCalledWith(['check', 'check'], 'Ah', ['check', 'check'], '9s');
    expect(text('tree-freq-check')).toContain('40.0%');
    expect(h.commands.get_local_node_ev).toHaveBeenCalledWith(['check', 'check'], 'Ah', '9s', ['check', 'check']);
    h.commands.get_retained_solves.mockResolvedValue({ flop: null, turn: null });
  });

  /** A flop result solved as run-7 on Ts 4d 3c, then another flop entered and its solve (job 8) running. */
  async function keptFlopThenNextSolve() {
    h.commands.solve_flop.mockResolvedValue('started');
    h.commands.get_retained_solves.mockResolvedValue({ flop: 'run-7', turn: null, flop_bundles: 'run-7', flop_bundle_fills: 1, released: { flop: null, turn: null }, run: 'run' });
    render();
    await flopOnly();
    flopJobOnceSent({ status: 'running', job: 7 });
    await click('solve-button');
    await flush();
    const result = smallFlopResult();
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 7, solve_id: 'run-7', result } as never);
    await act(async () => h.flopHandler!({ payload: result }));
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    expect(q('result-released')).toBeNull();

    // A new board, and its solve: the previous result stays on its own board.
    await act(async () => workspace.updateSpot((sp) => ({ ...sp, flop: [cardKey('K', 'diamonds'), cardKey('7', 'hearts'), cardKey('2', 'clubs')] })));
    flopJobOnceSent({ status: 'running', job: 8 });
    await click('solve-button');
    await flush();
    expect(text('tree-stale')).toBe('The tree and its strategy are those of the previous spot (board Ts 4d 3c).');
    expect(workspace.session.resultStale).toBe(true);
    expect(workspace.session.solvedSpot).toEqual({ board: ['Ts', '4d', '3c'], pot: expect.any(Number), stack: expect.any(Number) });
    // Another solve's release says nothing of this result.
    await act(async () => h.releasedHandler?.({ payload: { street: 'flop', solve_id: 'run-6' } }));
    await act(async () => vi.advanceTimersByTimeAsync(2500));
    expect(q('result-released')).toBeNull();
    expect(q('result-not-kept')).toBeNull();
  }

  const kept = { flop: 'run-7', turn: null, flop_bundles: 'run-7', flop_bundle_fills: 1, released: { flop: null, turn: null }, run: 'run' };
  const LET_GO = "This result's turn and river were let go to make room for the next solve: only its flop strategies can be shown or saved.";
  const LET_GO_NOTE = "This result's turn and river were let go to make room for the next solve: Save writes its flop strategies only.";

  it.each([
    // The kept solves keep naming the result as kept: only the event can mark it.
    ['its event, the kept solves read as before', kept, true, 'result-released', LET_GO, LET_GO_NOTE],
    ['the kept solves naming it let go for room, the event missed', { ...kept, flop: 'run-8', flop_bundles: 'run-8', released: { flop: 'run-7', turn: null } }, false, 'result-released', LET_GO, LET_GO_NOTE],
    [
      'the kept solves naming another solve in its place',
      { ...kept, flop: 'run-9', flop_bundles: 'run-9' },
      false,
      'result-not-kept',
      "This result's turn and river are no longer kept: another solve has replaced them. Only its flop strategies can be shown or saved.",
      "This result's turn and river are no longer kept (another solve has replaced them): Save writes its flop strategies only.",
    ],
    [
      'the kept solves naming nothing in its place, another solve let go for room since',
      { ...kept, flop: null, flop_bundles: null, released: { flop: 'run-9', turn: null } },
      false,
      'result-not-kept',
      "This result's turn and river are no longer kept: another solve has replaced them. Only its flop strategies can be shown or saved.",
      "This result's turn and river are no longer kept (another solve has replaced them): Save writes its flop strategies only.",
    ],
    [
      "the kept solves naming a load's later streets in the stores",
      { ...kept, flop_bundles: 'run-l3', flop_bundle_fills: 2 },
      false,
      'result-not-kept',
      "This result's turn and river are no longer kept: a situation loaded since has replaced them. Only its flop strategies can be shown or saved.",
      "This result's turn and river are no longer kept (a situation loaded since has replaced them): Save writes its flop strategies only.",
    ],
    [
      'the kept solves of another run of the solver',
      { ...kept, flop: null, flop_bundles: null, run: 'rerun' },
      false,
      'result-not-kept',
      "This result's turn and river are no longer kept: the solver has been restarted since. Only its flop strategies can be shown or saved.",
      "This result's turn and river are no longer kept (the solver has been restarted since): Save writes its flop strategies only.",
    ],
  ] as const)('marks a result whose later streets are gone, learnt through %s, and says why', async (_how, reply, event, testId, mark, note) => {
    onTestFinished(() => {
      h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' });
      h.commands.get_retained_solves.mockResolvedValue({ flop: null, turn: null });
    });
    await keptFlopThenNextSolve();
    h.commands.get_retained_solves.mockResolvedValue(reply as never);
    if (event) await act(async () => h.releasedHandler!({ payload: { street: 'flop', solve_id: 'run-7' } }));
    else await act(async () => vi.advanceTimersByTimeAsync(2500));
    await flush();
    expect(q(testId === 'result-released' ? 'result-not-kept' : 'result-released')).toBeNull();
    expect(text(testId)).toBe(mark);
    expect(workspace.session.resultReleased).toBe(testId === 'result-released');
    expect(saveNoteOf(workspace.session)).toBe(`The result shown is the previous spot's: Save writes that spot (board Ts 4d 3c) with its result, not the spot entered since. ${note}`);
    // Save writes the flop alone, without asking for the later streets.
    expect(needsFlopBundles(workspace.spot, workspace.session)).toBe(false);
  });

  it('names nothing gone while the kept solves cannot tell (an older back end), and walks the turn of a result let go for room without asking for its rows', async () => {
    onTestFinished(() => {
      h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' });
      h.commands.get_retained_solves.mockResolvedValue({ flop: null, turn: null });
    });
    await keptFlopThenNextSolve();
    h.commands.get_retained_solves.mockResolvedValue({ flop: null, turn: null, flop_bundles: null, flop_bundle_fills: 2 });
    await act(async () => vi.advanceTimersByTimeAsync(6000));
    expect(q('result-released')).toBeNull();
    expect(q('result-not-kept')).toBeNull();
    expect(workspace.session.resultReleased).toBe(false);

    await act(async () => h.releasedHandler!({ payload: { street: 'flop', solve_id: 'run-7' } }));
    await flush();
    expect(text('result-released')).toBe(LET_GO);
    // Its turn says why it has no rows, and never that another solve replaced it.
    await click('tree-edge-check');
    await click('tree-edge-check');
    await act(async () => workspace.plugs.cardPick!.pick('Ah'));
    await flush();
    expect(text('street-not-kept')).toBe(
      'The turn strategies of this result are no longer kept: they were let go to make room for the next solve. Solve the spot again to see them.',
    );
    expect(h.commands.get_flop_river_bundle).not.toHaveBeenCalled();
  });

  it('shows a stopped solve as stopped at the iteration it reached, wherever it would say SOLVED', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    render();
    await flopOnly();
    // Set-up first: the counters read iteration 0 until the first iteration.
    h.commands.get_solver_progress.mockResolvedValue([0, 4000]);
    await click('solve-button');
    await flush();
    expect(text('solve-chip')).toMatch(/^Building the tree… • \d+s$/);
    h.commands.get_solver_progress.mockResolvedValue([120, 4000]);
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(text('solve-chip')).toMatch(/^Solving 3% • \d+s$/);
    // The cancel lands at iteration 130.
    h.commands.get_solver_progress.mockResolvedValue([130, 4000]);
    await click('stop-solve');
    expect(text('solve-button')).toBe('Stopping...');
    await flush();
    const partial: Partial<SolveTurnOutput> = { turn_hero: [row('AsKs', [['check', 0.4], ['bet_0', 0.6], ['bet_1', 0]])], river_cards: ['2c'] };
    await act(async () => h.flopHandler!({ payload: partial }));
    await flush();
    expect(text('solve-button')).toBe('Stopped at iteration 130 of 4000');
    expect(text('solve-chip')).toBe('Stopped at iteration 130 of 4000 (partial result)');
    // What a save writes of it.
    expect(workspace.session.stoppedAt).toEqual({ iteration: 130, total: 4000 });
    // The forced reset after a stop leaves the stopped result as it is.
    await act(async () => vi.advanceTimersByTimeAsync(6000));
    expect(text('solve-button')).toBe('Stopped at iteration 130 of 4000');
    h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(quarterDone()));
  });

  it('after Stop waits for the stopped job (SOLVE disabled), labels it by the job\'s own end, and never takes another job\'s answer', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    render();
    await flopOnly();
    flopJobOnceSent({ status: 'running', job: 7 });
    h.commands.get_solver_progress.mockResolvedValue([130, 4000]);
    await click('solve-button');
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    await click('stop-solve');
    await flush();
    expect(text('solve-chip')).toBe('Stopping… at iteration 130');
    expect((q('solve-button') as HTMLButtonElement).disabled).toBe(true);
    // While the stop is waited for, no solve can be sent.
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(text('solve-button')).toBe('Stopping...');
    await click('solve-button');
    expect(h.commands.solve_flop).toHaveBeenCalledTimes(1);
    // An event of an earlier job (numbered 6) is not this solve's.
    await act(async () => h.flopHandler!({ payload: { job: 6, turn_hero: [row('AsKs', [['check', 1]])], river_cards: ['9s'] } }));
    expect(text('solve-button')).toBe('Stopping...');
    // The job's status tells where it stopped.
    const partial = { turn_hero: [row('AsKs', [['check', 0.4], ['bet_0', 0.6], ['bet_1', 0]])], river_cards: ['2c'] };
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 7, stopped: true, iteration: 142, result: partial } as never);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    await flush();
    expect(text('solve-button')).toBe('Stopped at iteration 142 of 4000');
    expect(workspace.session.multiStreetResult?.river_cards).toEqual(['2c']);
  });

  it('gives SOLVE back when the stopped job has not ended 5 s after Stop, says what its status was, and still shows a late result', async () => {
    await runningFlopJob();
    await click('stop-solve');
    await act(async () => vi.advanceTimersByTimeAsync(4900));
    expect(text('solve-button')).toBe('Stopping...');
    await act(async () => vi.advanceTimersByTimeAsync(200));
    await flush();
    expect(text('solve-button')).toBe('SOLVE');
    expect((q('solve-button') as HTMLButtonElement).disabled).toBe(false);
    expect(q('stop-solve')).toBeNull();
    expect(text('solve-chip')).toBe('The stopped solve is still finishing');
    expect(text('solve-status-detail')).toBe('The flop solve is still running. SOLVE is free again; its partial result is shown when it comes.');
    // The job ends after all: its result is shown, as stopped.
    const partial = { turn_hero: [row('AsKs', [['check', 0.4], ['bet_0', 0.6], ['bet_1', 0]])], river_cards: ['2c'] };
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 7, stopped: true, iteration: 142, result: partial } as never);
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    await flush();
    expect(text('solve-button')).toBe('Stopped at iteration 142 of 4000');
    expect(text('solve-chip')).toBe('Stopped at iteration 142 of 4000 (partial result)');
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' });
    h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(quarterDone()));
  });

  it('gives SOLVE back after a stop of a river solve that never answers, and a new solve then drops the old answer', async () => {
    let reply!: (v: unknown) => void;
    h.commands.solve.mockImplementationOnce(() => new Promise((r) => (reply = r)));
    h.commands.cancel_solve.mockImplementationOnce(() => new Promise<never>(() => {}));
    h.commands.get_solver_progress.mockResolvedValue([300, 9000]);
    render();
    await click('solve-button');
    await flush();
    await click('stop-solve');
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    await flush();
    expect(text('solve-button')).toBe('SOLVE');
    expect(text('solve-status-detail')).toBe('The river solve reads iteration 300 of 9000. SOLVE is free again; its partial result is shown when it comes.');
    h.commands.solve.mockImplementationOnce(() => new Promise(() => {}));
    await click('solve-button');
    expect(h.commands.solve).toHaveBeenCalledTimes(2);
    expect(q('solve-status-detail')?.textContent ?? '').not.toContain('The river solve reads');
    // The first solve's answer comes after the second started: it is not shown.
    await act(async () => reply({ hero: [row('AsKs', [['check', 1]])] }));
    expect(workspace.session.riverResult).toBeNull();
    expect(text('solve-button')).toBe('Solving...');
    h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(quarterDone()));
  });

  it('refuses a size chip the solver cannot honour when SOLVE is pressed, sending nothing', async () => {
    render((s) => ({ ...s, treeBetSizes: { ...s.treeBetSizes, RIVER: [{ value: 2, type: 'bet' }] } }));
    await click('solve-button');
    expect(text('solve-error-text')).toBe(
      'River bet size "2x": sizes as a multiple of the previous bet cannot be solved; use % of pot (Settings → Tree Configuration).',
    );
    expect(h.commands.solve).not.toHaveBeenCalled();
    expect(text('solve-button')).toBe('SOLVE');
  });

  it('takes the error panel away once the spot it came from changes, not before', async () => {
    render();
    await act(async () => workspace.updateSpot((s) => ({ ...s, flop: [cardKey('T', 'spades')], turn: null, river: null })));
    await click('solve-button');
    expect(text('solve-error-text')).toBe('Flop solver needs at least 3 board cards (flop only).');
    // Picking a class changes nothing a solve is made of.
    await act(async () => workspace.updateSpot((s) => ({ ...s, selectedHeroClass: 'QQ' })));
    await flush();
    expect(q('solve-error')).not.toBeNull();
    await act(async () => workspace.updateSpot((s) => ({ ...s, flop: [cardKey('T', 'spades'), cardKey('4', 'diamonds')] })));
    await flush();
    expect(q('solve-error')).toBeNull();
  });

  it('shows a job the back end was running when the page opened until it ends, with Stop, and says its result was not shown', async () => {
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running', job: 4 } as never);
    h.commands.get_solver_progress.mockResolvedValue([50, 4000]);
    h.commands.solve_flop.mockResolvedValue('started');
    render();
    await flush();
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    // The back end does not say when it started: no seconds are said.
    expect(text('solve-chip')).toBe('A solve started earlier is running');
    expect(text('solve-status-detail')).toBe("iteration 50 of 4000 • its result is not this page's: stop it to solve here");
    expect((q('solve-button') as HTMLButtonElement).disabled).toBe(true);
    await click('stop-solve');
    expect(h.commands.cancel_solve).toHaveBeenCalled();
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 4, stopped: true, iteration: 60, result: { river_cards: ['2c'] } } as never);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    await flush();
    expect(text('solve-button')).toBe('SOLVE');
    expect(workspace.session.multiStreetResult).toBeNull();
    expect(h.commands.solve_flop).not.toHaveBeenCalled();
    // Stopped, and never this page's spot: not "the earlier spot's".
    expect(text('solve-notice-text')).toBe("The solve started earlier has stopped; its result is not this page's.");
    await click('solve-notice-dismiss');
    expect(q('solve-notice')).toBeNull();
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' });
    h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(quarterDone()));
  });

  it('Reset leaves a job found running to run on, stopping it only through Stop', async () => {
    onTestFinished(() => {
      h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' });
      h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(quarterDone()));
    });
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running', job: 9 } as never);
    h.commands.get_solver_progress.mockResolvedValue([50, 4000]);
    render();
    await flush();
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(text('solve-chip')).toBe('A solve started earlier is running');
    const cancels = h.commands.cancel_solve.mock.calls.length;
    await click('reset-button');
    await act(async () => vi.advanceTimersByTimeAsync(6000));
    // Another page's work: no cancel, and it is still shown running, with Stop.
    expect(h.commands.cancel_solve.mock.calls.length).toBe(cancels);
    expect(text('solve-chip')).toBe('A solve started earlier is running');
    await click('stop-solve');
    expect(h.commands.cancel_solve.mock.calls.length).toBe(cancels + 1);
  });

  it('counts a job found running from its launch, as the back end tells it, also while it stops', async () => {
    onTestFinished(() => {
      h.commands.get_turn_solve_status.mockResolvedValue({ status: 'running' });
      h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(quarterDone()));
    });
    h.commands.get_turn_solve_status.mockResolvedValue({ status: 'running', job: 6, elapsed_ms: 83400 } as never);
    h.commands.get_solver_progress.mockResolvedValue([50, 4000]);
    render();
    await flush();
    expect(text('solve-chip')).toBe('A solve started earlier is running • 83s');
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(text('solve-chip')).toBe('A solve started earlier is running • 85s');
    await click('stop-solve');
    await flush();
    expect(text('solve-status-detail')).toMatch(/ • 85s$/);
    h.commands.get_turn_solve_status.mockResolvedValue({ status: 'complete', job: 6, stopped: true, iteration: 60, result: { river_cards: ['2c'] } } as never);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    await flush();
    expect(text('solve-button')).toBe('SOLVE');
  });

  it('Reset during a solve stops it, gives SOLVE back at once and drops its result when it comes', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    render();
    await flopOnly();
    await click('solve-button');
    await flush();
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(text('solve-chip')).toMatch(/^Solving/);
    await click('reset-button');
    expect(h.commands.cancel_solve).toHaveBeenCalled();
    // Its partial result is not to be shown: no "Stopping…" promises it.
    expect(text('solve-button')).toBe('SOLVE');
    expect((q('solve-button') as HTMLButtonElement).disabled).toBe(false);
    expect(q('stop-solve')).toBeNull();
    expect(q('solve-chip')).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(5100));
    expect(q('solve-chip')).toBeNull();
    await act(async () => h.flopHandler!({ payload: { turn_hero: [row('AsKs', [['check', 1]])], river_cards: ['2c'] } }));
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(text('solve-button')).toBe('SOLVE');
    expect(workspace.session.multiStreetResult).toBeNull();
    // Reset was the user's own choice: nothing is said of it.
    expect(q('solve-notice')).toBeNull();
  });

  const loadedBundle = { hero: [row('QsQh', [['check', 1], ['bet_0', 0]])], villain: [], hero_facing_bet: [], hero_facing_bet_by_bet: [], villain_facing_bet_by_bet: [], river_node_strategies: [] };
  /** A saved river situation put on screen, as the SAVED screen does. */
  const loadSituation = (name: string) =>
    act(async () =>
      workspace.updateSession((s) => ({ ...s, riverResult: loadedBundle, frozenBetFractions: [0.5], loadedFrom: { name, createdAt: null }, resultEpoch: s.resultEpoch + 1 })),
    );
  /** A flop solve running when a saved situation is put on screen. */
  async function loadedWhileSolving() {
    h.commands.solve_flop.mockResolvedValue('started');
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' });
    render();
    await flopOnly();
    await click('solve-button');
    await flush();
    await loadSituation('Loaded spot');
    expect(text('solve-chip')).toMatch(/^A solve started earlier is running/);
  }
  const flopResult = { turn_hero: [row('AsKs', [['check', 1]])], river_cards: ['2c'] };

  it.each([
    ['finishes', flopResult, FINISHED_NOTICE],
    ['fails', { error: 'Not enough memory: the flop solve needs 9.1 GB.' }, "The earlier spot's solve failed: Not enough memory: the flop solve needs 9.1 GB. The situation on screen stays."],
  ])('keeps a loaded situation on screen when the solve running before it %s, and says so', async (_what, payload, said) => {
    await loadedWhileSolving();
    await act(async () => h.flopHandler!({ payload }));
    await flush();
    expect(text('solve-notice-text')).toBe(said);
    expect(shownNotice()).toBe(said);
    expect(text('solve-chip')).toBe('Loaded “Loaded spot”');
    expect(q('solve-error')).toBeNull();
    expect(workspace.session.multiStreetResult).toBeNull();
    expect(workspace.session.riverResult).toEqual(loadedBundle);
  });

  it.each([
    ['Dismiss', () => click('solve-notice-dismiss')],
    ['SOLVE', () => click('solve-button')],
    ['Reset', () => click('reset-button')],
    ['another situation loaded', () => loadSituation('Another spot')],
  ])('%s takes the word on the earlier spot\'s solve away', async (_what, action) => {
    await loadedWhileSolving();
    await act(async () => h.flopHandler!({ payload: flopResult }));
    await flush();
    expect(q('solve-notice')).not.toBeNull();
    await action();
    expect(q('solve-notice')).toBeNull();
    expect(shownNotice()).toBeNull();
  });

  it('says nothing of a solve Reset dropped, also once a situation is loaded before it ends', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' });
    render();
    await flopOnly();
    await click('solve-button');
    await flush();
    await click('reset-button');
    // SOLVE is back at once, with no note on a result that will not be shown.
    expect(text('solve-button')).toBe('SOLVE');
    await act(async () => vi.advanceTimersByTimeAsync(5100));
    await flush();
    expect(q('solve-chip')).toBeNull();
    await loadSituation('Loaded spot');
    await act(async () => h.flopHandler!({ payload: flopResult }));
    await flush();
    expect(q('solve-notice')).toBeNull();
    expect(text('solve-chip')).toBe('Loaded “Loaded spot”');
    expect(workspace.session.multiStreetResult).toBeNull();
  });

  // A refused start is the end of its solve: after Reset it ends without a
  // word, after a load it is told; the error panel is for the page's own solve.
  it.each([
    ['flop', 'Reset', null],
    ['turn', 'Reset', null],
    ['flop', 'a load', "The earlier spot's solve failed: Not enough memory: the solve needs 9.1 GB. The situation on screen stays."],
    ['turn', 'a load', "The earlier spot's solve failed: Not enough memory: the solve needs 9.1 GB. The situation on screen stays."],
  ] as const)('a %s start refused after %s called it off shows no error', async (kind, callOff, told) => {
    const send = kind === 'flop' ? h.commands.solve_flop : h.commands.solve_turn;
    let refuse!: (e: unknown) => void;
    send.mockImplementationOnce(() => new Promise((_, r) => (refuse = r)));
    render();
    await act(async () => workspace.updateSpot((s) => ({ ...s, river: null, turn: kind === 'flop' ? null : s.turn })));
    await click('solve-button');
    expect(send).toHaveBeenCalledTimes(1);
    if (callOff === 'Reset') await click('reset-button');
    else await loadSituation('Loaded spot');
    await act(async () => refuse('Not enough memory: the solve needs 9.1 GB.'));
    await flush();
    expect(q('solve-error')).toBeNull();
    expect(shownNotice()).toBe(told);
    expect(text('solve-button')).toBe(callOff === 'Reset' ? 'SOLVE' : 'SOLVED');
    if (callOff === 'Reset') expect(q('solve-chip')).toBeNull();
    else expect(text('solve-chip')).toBe('Loaded “Loaded spot”');
    send.mockReset();
  });

  it('marks a result as the previous spot\'s once the board, pot or ranges change, and solves the new spot on SOLVE', async () => {
    h.commands.solve.mockResolvedValue({ hero: [row('AsKs', [['check', 0.5], ['bet_0', 0.5], ['bet_1', 0]])] });
    render();
    await click('solve-button');
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    const river = workspace.spot.river;
    // The river slot cleared: four cards on the board, the river result still on screen.
    await act(async () => workspace.updateSpot((s) => ({ ...s, river: null })));
    expect(text('solve-button')).toBe('SOLVE');
    expect(text('solve-chip')).toBe('Result of the previous spot');
    expect(text('solve-status-detail')).toContain('The board changed');
    await act(async () => workspace.updateSpot((s) => ({ ...s, startingPot: 40 })));
    expect(text('solve-status-detail')).toContain('The board and pot and stacks changed');
    // Put back as solved, the result is this spot's again.
    await act(async () => workspace.updateSpot((s) => ({ ...s, river, startingPot: 22 })));
    expect(text('solve-button')).toBe('SOLVED');
    await act(async () => workspace.updateSpot((s) => ({ ...s, startingPot: 40 })));
    // SOLVE on the previous spot's result sends the spot now entered.
    await click('solve-button');
    await flush();
    expect(h.commands.solve).toHaveBeenCalledTimes(2);
    expect(h.commands.solve.mock.calls[1][0]).toMatchObject({ pot: 40 });
    expect(text('solve-button')).toBe('SOLVED');
  });

  it('names only what an edit changed, also where the spot can no longer be solved as entered', async () => {
    h.commands.solve.mockResolvedValue({ hero: [row('AsKs', [['check', 0.5], ['bet_0', 0.5], ['bet_1', 0]])] });
    render();
    await click('solve-button');
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    // Clear RNG: the hero range emptied, and its exclusions with it.
    await act(async () => setApp((a) => editSeatRange(a, 'CO', (r) => ({ ...r, hands: {} }))));
    expect(text('solve-chip')).toBe('Result of the previous spot');
    expect(text('solve-status-detail')).toBe('The ranges changed since it was solved; press SOLVE to solve this spot.');
    // A new flop being chosen: no board card yet.
    await act(async () => workspace.updateSpot((s) => ({ ...s, flop: [], turn: null, river: null, selectionMode: 'flop' })));
    expect(text('solve-status-detail')).toBe('The board and ranges changed since it was solved; press SOLVE to solve this spot.');
  });

  it('edits the hero\'s stack while a result is shown: the seat shows the node\'s stack, and the next SOLVE sends the stack entered', async () => {
    h.commands.solve.mockResolvedValue({ hero: [row('AsKs', [['check', 0.5], ['bet_0', 0.5], ['bet_1', 0]])] });
    render((s) => s, { table: true });
    await click('solve-button');
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    const sent = h.commands.solve.mock.calls[0][0] as { stack: number };
    const seat = q('seat-stack-CO')!;
    expect(seat.textContent).toBe(`${sent.stack}bb`);
    expect(seat.title).toBe(`Stack at current node: ${sent.stack}bb. Click to edit the starting stack (${sent.stack}bb) the next SOLVE uses`);
    await click('seat-stack-CO');
    const field = q('seat-stack-CO-input') as HTMLInputElement;
    expect(field.value).toBe(String(sent.stack));
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, '60');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(app.players.find((p) => p.id === 'CO')!.stackBB).toBe(60);
    // The result is the previous spot's; its tree keeps the stack it was solved with.
    expect(text('solve-status-detail')).toBe('The pot and stacks changed since it was solved; press SOLVE to solve this spot.');
    expect(q('seat-stack-CO')!.textContent).toBe(`${sent.stack}bb`);
    await click('solve-button');
    await flush();
    expect(h.commands.solve.mock.calls[1][0]).toMatchObject({ stack: 60 });
  });

  it('shows a failed background job in the error panel and solves again afterwards', async () => {
    h.commands.solve_turn.mockResolvedValue('started');
    render();
    await act(async () => workspace.updateSpot((s) => ({ ...s, river: null })));
    await click('solve-button');
    await flush();
    await act(async () => h.turnHandler!({ payload: { error: 'Not enough memory: the turn solve needs 9.1 GB, 2.0 GB are available' } }));
    expect(text('solve-error-text')).toBe('Turn solver error: Not enough memory: the turn solve needs 9.1 GB, 2.0 GB are available');
    expect(text('solve-button')).toBe('SOLVE');
    expect(workspace.session.multiStreetResult).toBeNull();
  });

  it('builds the tree on the pot and stack the solve was sent, not on the villain seat\'s stack', async () => {
    h.commands.solve.mockResolvedValue({ hero: [row('AsKs', [['check', 0.5], ['bet_0', 0.5], ['bet_1', 0]])] });
    render();
    // BTN sits with 120bb; the solve is sent CO's 100bb for both players.
    expect(workspace.villains[0].stackBB).toBe(120);
    await click('solve-button');
    await flush();
    expect(h.commands.solve.mock.calls[0][0]).toMatchObject({ pot: 22, stack: 100 });
    await click('tree-edge-bet_1');
    expect(text('tree-stacks')).toBe('Pot: 39.6bbHero: 82.4bbVillain: 100.0bb');
    // Seats and pot edited after the solve leave the shown tree alone.
    await act(async () => workspace.updateSpot((s) => ({ ...s, startingPot: 50 })));
    expect(text('tree-stacks')).toBe('Pot: 39.6bbHero: 82.4bbVillain: 100.0bb');
  });

  it('weighs a river result\'s figures by the class weights the solve was sent', async () => {
    // CO: AKs at 1, QQ at 0.5 (AdKd is blocked by the board's Kd).
    const aks = ['AsKs', 'AhKh', 'AcKc'].map((c) => row(c, [['check', 1], ['bet_0', 0], ['bet_1', 0]]));
    const qq = ['QsQh', 'QsQd', 'QsQc', 'QhQd', 'QhQc', 'QdQc'].map((c) => row(c, [['check', 0], ['bet_0', 1], ['bet_1', 0]]));
    h.commands.solve.mockResolvedValue({ hero: [...aks, ...qq] });
    render();
    await click('solve-button');
    await flush();
    expect(h.commands.solve.mock.calls[0][0].hero_range_weights).toEqual([1, 1, 1, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5]);
    // Three AKs combos at 1 against six QQ combos at 0.5: even, where unweighted they are 1 : 2.
    expect(text('tree-freq-check')).toContain('50.0%');
    expect(text('tree-freq-bet_0')).toContain('50.0%');
  });

  it('gives SOLVE back 5 s after Stop even while the status request hangs, and tells the status once it answers', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    render();
    await flopOnly();
    let answer: ((v: unknown) => void) | null = null;
    h.commands.get_flop_solve_status.mockImplementation(() => new Promise((r) => (answer = r as (v: unknown) => void)));
    await click('solve-button');
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    await click('stop-solve');
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    expect(text('solve-button')).toBe('SOLVE');
    expect(text('solve-chip')).toBe('The stopped solve is still finishing');
    expect(text('solve-status-detail')).toBe('Asking the back end how the solve stands. SOLVE is free again; its partial result is shown when it comes.');
    await act(async () => answer!({ status: 'running', job: 2 }));
    await flush();
    expect(text('solve-chip')).toBe('The stopped solve is still finishing');
    expect(text('solve-status-detail')).toBe('The flop solve is still running. SOLVE is free again; its partial result is shown when it comes.');
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' });
  });

  /** A flop solve running as job 7, two seconds in. */
  async function runningFlopJob() {
    h.commands.solve_flop.mockResolvedValue('started');
    render();
    await flopOnly();
    flopJobOnceSent({ status: 'running', job: 7 });
    h.commands.get_solver_progress.mockResolvedValue([130, 4000]);
    await click('solve-button');
    await act(async () => vi.advanceTimersByTimeAsync(2000));
  }

  /** A flop solve stopped and given up on: SOLVE is back while its job (numbered 7) still builds its result. */
  async function stoppedAndGivenUp() {
    await runningFlopJob();
    await click('stop-solve');
    await act(async () => vi.advanceTimersByTimeAsync(5100));
    expect(text('solve-button')).toBe('SOLVE');
  }
  const partial = () => ({ turn_hero: [row('AsKs', [['check', 0.4], ['bet_0', 0.6], ['bet_1', 0]])], river_cards: ['2c'] });
  const restoreDefaults = () => {
    h.commands.solve_flop.mockReset();
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' });
    h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(quarterDone()));
  };

  it('Reset asks the stopped job it gave up on to stop again while it still runs, and stops nothing once it has ended', async () => {
    await stoppedAndGivenUp();
    expect(h.commands.cancel_solve).toHaveBeenCalledTimes(1);
    await click('reset-button');
    await flush();
    expect(h.commands.cancel_solve).toHaveBeenCalledTimes(2);
    // Once the job has ended, a later Reset has nothing of this page's to stop.
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 7, stopped: true, iteration: 142, result: partial() } as never);
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    await flush();
    await click('reset-button');
    await flush();
    expect(h.commands.cancel_solve).toHaveBeenCalledTimes(2);
    restoreDefaults();
  });

  it('a SOLVE refused while the stopped job still builds its result waits for that result, says so, and shows it', async () => {
    await stoppedAndGivenUp();
    h.commands.solve_flop.mockRejectedValueOnce('A solve is already running; stop it first');
    await click('solve-button');
    await flush();
    expect(h.commands.solve_flop).toHaveBeenCalledTimes(2);
    expect(q('solve-error')).toBeNull();
    expect(text('solve-chip')).toMatch(/^The stopped solve is still finishing • \d+s$/);
    expect(text('solve-button')).toBe('Stopping...');
    expect((q('solve-button') as HTMLButtonElement).disabled).toBe(true);
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 7, stopped: true, iteration: 142, result: partial() } as never);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    await flush();
    expect(text('solve-button')).toBe('Stopped at iteration 142 of 4000');
    expect(workspace.session.multiStreetResult?.river_cards).toEqual(['2c']);
    restoreDefaults();
  });

  it('a SOLVE refused while a solve Reset dropped still builds its result waits for that solve\'s end, then starts; Stop calls it off', async () => {
    h.commands.get_turn_solve_status.mockResolvedValue({ status: 'idle' } as never);
    await runningFlopJob();
    await click('reset-button');
    await act(async () => vi.advanceTimersByTimeAsync(5100));
    expect(text('solve-button')).toBe('SOLVE');
    // The spot entered again after Reset cleared it.
    await act(async () => setApp((a) => ({ ...a, players: appState().players })));
    await flopOnly();
    // Refused while job 7 still builds its result: the page waits, never an error.
    h.commands.solve_flop.mockRejectedValueOnce('A solve is already running; stop it first');
    await click('solve-button');
    await flush();
    expect(q('solve-error')).toBeNull();
    expect(text('solve-chip')).toMatch(/^The stopped solve is still finishing • \d+s$/);
    expect(text('solve-status-detail')).toBe("the back end runs one solve at a time: this spot's solve starts once it has ended");
    expect(q('stop-solve')).not.toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(h.commands.solve_flop).toHaveBeenCalledTimes(2);
    // Job 7 ends: this solve is sent again and runs.
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 7, stopped: true, iteration: 130, result: partial() } as never);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    await flush();
    expect(h.commands.solve_flop).toHaveBeenCalledTimes(3);
    expect(q('solve-error')).toBeNull();
    expect(text('solve-button')).toBe('Solving...');
    expect(workspace.session.multiStreetResult).toBeNull();

    // Another such wait, called off by Stop: nothing is sent again.
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running', job: 8 } as never);
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    await click('reset-button');
    await act(async () => vi.advanceTimersByTimeAsync(5100));
    await act(async () => setApp((a) => ({ ...a, players: appState().players })));
    await flopOnly();
    h.commands.solve_flop.mockRejectedValueOnce('A solve is already running; stop it first');
    await click('solve-button');
    await flush();
    expect(text('solve-chip')).toMatch(/^The stopped solve is still finishing/);
    const sent = h.commands.solve_flop.mock.calls.length;
    await click('stop-solve');
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    await flush();
    expect(h.commands.solve_flop).toHaveBeenCalledTimes(sent);
    expect(q('solve-error')).toBeNull();
    expect(text('solve-button')).toBe('SOLVE');
    restoreDefaults();
  });

  it('Reset during a solve logs only its own line, whatever its cancel answers; a SOLVE pressed while the dropped job still builds says it waits from the first moment', async () => {
    const logged = () =>
      [console.log, console.warn, console.error].flatMap((fn) => (fn as unknown as { mock: { calls: unknown[][] } }).mock.calls.map((c) => String(c[0])));
    h.commands.get_turn_solve_status.mockResolvedValue({ status: 'idle' } as never);
    await runningFlopJob();
    h.commands.cancel_solve.mockRejectedValueOnce('the bridge is gone');
    const before = logged().length;
    await click('reset-button');
    await flush();
    expect(h.commands.cancel_solve).toHaveBeenCalledTimes(1);
    expect(logged().slice(before)).toEqual(['[RESET] Full workspace reset — solver stopped, memory freed']);
    expect(text('solve-button')).toBe('SOLVE');

    await act(async () => setApp((a) => ({ ...a, players: appState().players })));
    await flopOnly();
    let refuse!: (e: unknown) => void;
    h.commands.solve_flop.mockImplementationOnce(() => new Promise((_, r) => (refuse = r)));
    await click('solve-button');
    // Before the back end has answered the start.
    expect(text('solve-chip')).toMatch(/^The stopped solve is still finishing • \d+s$/);
    expect(text('solve-status-detail')).toBe("the back end runs one solve at a time: this spot's solve starts once it has ended");
    await act(async () => refuse('A solve is already running; stop it first'));
    await flush();
    expect(text('solve-chip')).toMatch(/^The stopped solve is still finishing • \d+s$/);
    // Job 7 ends: this solve is sent again, and sets up.
    h.commands.solve_flop.mockResolvedValue('started');
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 7, stopped: true, iteration: 130, result: partial() } as never);
    h.commands.get_solver_progress.mockResolvedValue([0, 0]);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    await flush();
    expect(h.commands.solve_flop).toHaveBeenCalledTimes(3);
    expect(text('solve-chip')).toMatch(/^Building the tree… • \d+s$/);
    restoreDefaults();
  });

  it('a SOLVE after Reset whose start the back end takes at once sets up at once', async () => {
    h.commands.get_turn_solve_status.mockResolvedValue({ status: 'idle' } as never);
    await runningFlopJob();
    await click('reset-button');
    await act(async () => setApp((a) => ({ ...a, players: appState().players })));
    await flopOnly();
    h.commands.get_solver_progress.mockResolvedValue([0, 0]);
    await click('solve-button');
    await flush();
    expect(h.commands.solve_flop).toHaveBeenCalledTimes(2);
    expect(text('solve-chip')).toMatch(/^Building the tree… • \d+s$/);
    restoreDefaults();
  });

  it('shows a second flop solve setting up from the moment SOLVE is pressed, never the first one\'s progress', async () => {
    h.commands.solve_flop.mockResolvedValueOnce('started');
    render();
    await flopOnly();
    await click('solve-button');
    await flush();
    expect(text('solve-chip')).toMatch(/^Solving 25% • \d+s$/);
    await act(async () => h.flopHandler!({ payload: partial() }));
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    await click('solve-button');
    // The back end has not answered the start yet.
    h.commands.solve_flop.mockImplementationOnce(() => new Promise(() => {}));
    await click('solve-button');
    expect(text('solve-chip')).toBe('Building the tree… • 0s');
    expect(text('solve-status-detail')).toBe('setting up before the first iteration');
    // No share of the bar before an iteration of its own.
    expect(container.querySelector('.solve-progress-bar.indeterminate')).not.toBeNull();
    restoreDefaults();
  });

  it('shows the stopped result that came while a refused SOLVE was on its way', async () => {
    await stoppedAndGivenUp();
    let refuse!: (e: unknown) => void;
    h.commands.solve_flop.mockImplementationOnce(() => new Promise((_, r) => (refuse = r)));
    await click('solve-button');
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 7, stopped: true, iteration: 142, result: partial() } as never);
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    expect(text('solve-button')).toBe('Solving...');
    await act(async () => refuse('A solve is already running; stop it first'));
    await flush();
    expect(q('solve-error')).toBeNull();
    expect(text('solve-button')).toBe('Stopped at iteration 142 of 4000');
    restoreDefaults();
  });

  it('says the stopped solve is still finishing once SOLVE is back, and takes that back when the job fails after all', async () => {
    await stoppedAndGivenUp();
    expect(text('solve-chip')).toBe('The stopped solve is still finishing');
    expect(text('solve-status-detail')).toBe('The flop solve is still running. SOLVE is free again; its partial result is shown when it comes.');
    expect((testStateSnapshot('solve').solve as { stopNote: unknown }).stopNote).toEqual({ chip: text('solve-chip'), detail: text('solve-status-detail') });
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'failed', job: 7, error: 'out of memory' } as never);
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    await flush();
    expect(text('solve-error-text')).toBe('Flop solver error: out of memory');
    expect(q('solve-chip')).toBeNull();
    restoreDefaults();
  });

  const WAITING_DETAIL =
    "a solve this page did not start (another page's, or the command line's) is running, and the back end runs one at a time: this spot's solve starts once it has ended";

  it.each([
    ['found running when SOLVE is pressed', false],
    ['refusing the start, having begun since SOLVE asked', true],
  ])('waits for a solve this page did not start, %s, says so, and then starts its own', async (_how, refused) => {
    h.commands.solve_flop.mockResolvedValue('started');
    h.commands.get_turn_solve_status.mockResolvedValue({ status: 'idle' } as never);
    render();
    await flopOnly();
    // Another page's flop job: it began after this page opened, so nothing was found running then.
    if (refused) {
      h.commands.solve_flop.mockRejectedValueOnce('A solve is already running; stop it first');
      // Asked before the start, nothing runs yet; from then on job 5 does.
      h.commands.get_flop_solve_status.mockResolvedValueOnce({ status: 'idle' } as never);
      h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running', job: 5 } as never);
    } else {
      h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running', job: 5 } as never);
    }
    await click('solve-button');
    await flush();
    expect(h.commands.solve_flop).toHaveBeenCalledTimes(refused ? 1 : 0);
    expect(q('solve-error')).toBeNull();
    expect(text('solve-button')).toBe('Solving...');
    expect(text('solve-chip')).toMatch(/^Waiting for another solve to end • \d+s$/);
    expect(text('solve-status-detail')).toBe(WAITING_DETAIL);
    expect(q('stop-solve')!.title).toBe("Calls off this spot's solve; the other solve runs on");
    expect((testStateSnapshot('solve').solve as { waitingForOther: boolean }).waitingForOther).toBe(true);
    // That job's own result is not this spot's: never shown.
    await act(async () => h.flopHandler?.({ payload: { job: 5, turn_hero: [row('AsKs', [['check', 1]])], river_cards: ['2c'] } }));
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(h.commands.solve_flop).toHaveBeenCalledTimes(refused ? 1 : 0);
    expect(workspace.session.multiStreetResult).toBeNull();

    // It ends: this spot's solve is sent, and sets up as its own (job 6).
    flopJobOnceSent({ status: 'running', job: 6 });
    h.commands.get_solver_progress.mockResolvedValue([0, 4000]);
    await act(async () => vi.advanceTimersByTimeAsync(600));
    await flush();
    expect(h.commands.solve_flop).toHaveBeenCalledTimes(refused ? 2 : 1);
    expect(text('solve-chip')).toMatch(/^Building the tree… • \d+s$/);
    expect(q('solve-error')).toBeNull();
    expect(h.commands.cancel_solve).not.toHaveBeenCalled();
    await click('reset-button');
    restoreDefaults();
  });

  it.each([
    ['Stop', 'stop-solve'],
    ['Reset', 'reset-button'],
  ])('%s calls off a solve waiting for another one, and never stops that one', async (_what, button) => {
    h.commands.solve_flop.mockResolvedValue('started');
    h.commands.get_turn_solve_status.mockResolvedValue({ status: 'idle' } as never);
    render();
    await flopOnly();
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running', job: 5 } as never);
    await click('solve-button');
    await flush();
    expect(text('solve-chip')).toMatch(/^Waiting for another solve to end/);
    await click(button);
    await flush();
    expect(text('solve-button')).toBe('SOLVE');
    expect(q('solve-status')).toBeNull();
    expect(q('solve-error')).toBeNull();
    expect((testStateSnapshot('solve').solve as { waitingForOther: boolean }).waitingForOther).toBe(false);
    // That job ends later: nothing is sent, nothing stopped.
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 5, result: { turn_hero: [] } } as never);
    await act(async () => vi.advanceTimersByTimeAsync(6000));
    expect(h.commands.solve_flop).not.toHaveBeenCalled();
    expect(h.commands.cancel_solve).not.toHaveBeenCalled();
    restoreDefaults();
  });

  it('reads its own iteration and count where another solve\'s readings come between', async () => {
    // A turn solve of 9000 iterations runs beside this flop solve of 4000: the counters alternate.
    let n = 0;
    h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(n++ % 2 ? [130, 4000] : [6000, 9000]));
    h.commands.solve_flop.mockResolvedValue('started');
    render();
    await flopOnly();
    flopJobOnceSent({ status: 'running', job: 3 });
    await click('solve-button');
    for (let k = 0; k < 4; k++) {
      await act(async () => vi.advanceTimersByTimeAsync(2000));
      expect(text('solve-status-detail')).toBe('iteration 130 of 4000');
    }
    await click('stop-solve');
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 3, stopped: true, iteration: 131, result: partial() } as never);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    await flush();
    expect(text('solve-button')).toBe('Stopped at iteration 131 of 4000');

    // A river solve has no job answer: beside another solve no reading is surely its own, so it names no iteration.
    let reply!: (v: unknown) => void;
    h.commands.solve.mockImplementationOnce(() => new Promise((r) => (reply = r)));
    h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(n++ % 2 ? [300, 9000] : [700, 4000]));
    await act(async () => workspace.updateSpot((s) => ({ ...s, turn: cardKey('8', 'hearts'), river: cardKey('K', 'diamonds') })));
    await click('solve-button');
    await act(async () => vi.advanceTimersByTimeAsync(4000));
    expect(text('solve-status-detail')).toBe('iteration 300 of 9000');
    h.commands.get_solver_progress.mockResolvedValue([700, 4000]);
    await click('stop-solve');
    await flush();
    await act(async () => reply({ hero: [row('AsKs', [['check', 1], ['bet_0', 0], ['bet_1', 0]])] }));
    await flush();
    expect(text('solve-button')).toBe('Stopped early');
    expect(text('solve-chip')).toBe('Stopped early (partial result)');
    restoreDefaults();
  });

  it('Reset clears the result and restores the default spot, and stops no solve when none of the page\'s runs', async () => {
    h.commands.solve.mockResolvedValue({ hero: [row('AsKs', [['check', 1]])] });
    render();
    await act(async () => workspace.updateSpot((s) => ({ ...s, startingPot: 40 })));
    await click('solve-button');
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    await click('reset-button');
    // A solve running now is another page's: it is left to run.
    expect(h.commands.cancel_solve).not.toHaveBeenCalled();
    expect(text('solve-button')).toBe('SOLVE');
    expect(q('solve-chip')).toBeNull();
    expect(workspace.spot.startingPot).toBe(22);
    expect(workspace.session.riverResult).toBeNull();
    expect(workspace.heroRange.name).toBe('CO Open (test)');
  });
});

describe('the discounted method', () => {
  const discounted = (s: AppState): AppState => ({ ...s, solveMethod: 'discounted', solveQuality: 'pro' });
  const convergence = (pct: number | null, checkedAt: number, target = 0.3) => ({ method: 'discounted', target_exploitability: target, exploitability_pct: pct, checked_at: checkedAt });
  const bar = () => container.querySelector('.solve-progress-bar') as HTMLElement | null;
  afterEach(() => {
    h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(quarterDone()));
    h.commands.get_solve_convergence.mockImplementation(() => Promise.resolve(null));
  });

  it('says the last check of a discounted job found running, and the iteration of a CFR+ one', async () => {
    onTestFinished(() => {
      h.commands.get_turn_solve_status.mockResolvedValue({ status: 'running' });
    });
    h.commands.get_turn_solve_status.mockResolvedValue({ status: 'running', job: 9, elapsed_ms: 4000 } as never);
    h.commands.get_solver_progress.mockResolvedValue([130, 2000]);
    h.commands.get_solve_convergence.mockResolvedValue(convergence(0.84, 120));
    render();
    await flush();
    await act(async () => vi.advanceTimersByTimeAsync(600));
    expect(text('solve-chip')).toMatch(/^A solve started earlier is running/);
    expect(text('solve-status-detail')).toBe(
      "iteration 130 • exploitability 0.84% of pot at iteration 120, target 0.30% • its result is not this page's: stop it to solve here",
    );
  });

  it('says the iteration of a CFR+ job found running', async () => {
    onTestFinished(() => {
      h.commands.get_turn_solve_status.mockResolvedValue({ status: 'running' });
    });
    h.commands.get_turn_solve_status.mockResolvedValue({ status: 'running', job: 10, elapsed_ms: 4000 } as never);
    h.commands.get_solver_progress.mockResolvedValue([130, 2000]);
    render();
    await flush();
    await act(async () => vi.advanceTimersByTimeAsync(600));
    expect(text('solve-status-detail')).toBe("iteration 130 of 2000 • its result is not this page's: stop it to solve here");
  });

  it('shows a discounted turn solve\'s last check against its target and the time, never a share of its cap, and how it ended', async () => {
    h.commands.solve_turn.mockResolvedValue('started');
    render(discounted);
    await act(async () => workspace.updateSpot((s) => ({ ...s, river: null })));
    // Set-up: the figures may still be an earlier solve's, so they are not asked yet.
    h.commands.get_solver_progress.mockResolvedValue([0, 2000]);
    h.commands.get_solve_convergence.mockResolvedValue(convergence(0.05, 900, 1));
    await click('solve-button');
    await flush();
    expect(h.commands.solve_turn.mock.calls[0][0]).toMatchObject({ iterations: 2000, method: 'discounted', target_exploitability: 0.3 });
    expect(text('solve-chip')).toMatch(/^Building the tree… • \d+s$/);
    expect(h.commands.get_solve_convergence).not.toHaveBeenCalled();

    // Its first iterations, before the first check.
    h.commands.get_solver_progress.mockResolvedValue([8, 2000]);
    h.commands.get_solve_convergence.mockResolvedValue(convergence(null, 0));
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(text('solve-chip')).toMatch(/^Solving • iteration 8 • \d+s$/);
    expect(text('solve-status-detail')).toBe('exploitability not measured yet, target 0.30%');
    // The bar says it runs, not how much of the cap is done.
    expect(bar()!.classList.contains('indeterminate')).toBe(true);
    expect((bar()!.firstElementChild as HTMLElement).style.width).toBe('');

    h.commands.get_solver_progress.mockResolvedValue([135, 2000]);
    h.commands.get_solve_convergence.mockResolvedValue(convergence(0.8412, 120));
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(text('solve-chip')).toMatch(/^Solving • iteration 135 • \d+s$/);
    expect(text('solve-status-detail')).toBe('exploitability 0.84% of pot at iteration 120, target 0.30%');
    // Between two checks the iteration it is at moves; the last check stays said.
    h.commands.get_solver_progress.mockResolvedValue([141, 2000]);
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(text('solve-chip')).toMatch(/^Solving • iteration 141 • \d+s$/);
    expect(text('solve-status-detail')).toBe('exploitability 0.84% of pot at iteration 120, target 0.30%');
    // A failed or empty convergence reply keeps the last check said.
    h.commands.get_solve_convergence.mockResolvedValueOnce(null).mockRejectedValueOnce(new Error('busy'));
    await act(async () => vi.advanceTimersByTimeAsync(4000));
    expect(text('solve-status-detail')).toBe('exploitability 0.84% of pot at iteration 120, target 0.30%');
    // A check just above the target reads above it, and the solve goes on.
    h.commands.get_solver_progress.mockResolvedValue([152, 2000]);
    h.commands.get_solve_convergence.mockResolvedValue(convergence(0.302, 150));
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(text('solve-chip')).toMatch(/^Solving • iteration 152 • \d+s$/);
    expect(text('solve-status-detail')).toBe('exploitability 0.302% of pot at iteration 150, target 0.30%');

    // At the target the loop ends; the result is being built.
    h.commands.get_solver_progress.mockResolvedValue([180, 2000]);
    h.commands.get_solve_convergence.mockResolvedValue(convergence(0.2871, 180));
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(text('solve-chip')).toMatch(/^Finishing the result… • \d+s$/);
    expect(text('solve-status-detail')).toBe('exploitability 0.29% of pot at iteration 180, target 0.30%');

    const result = {
      turn_hero: [row('AsKs', [['check', 0.25], ['bet_0', 0.75], ['bet_1', 0]])],
      turn_action_keys: ['check', 'bet_0', 'bet_1'],
      river_cards: ['2c'],
      method: 'discounted',
      target_exploitability: 0.3,
      exploitability_pct: 0.2871,
    };
    await act(async () => h.turnHandler!({ payload: result }));
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    expect(text('solve-chip')).toMatch(/^✓ Solved • \d+\.\ds$/);
    expect(text('solve-status-detail')).toBe('Discounted method: exploitability 0.29% of pot, target 0.30% reached');
    expect(text('tree-freq-bet_0')).toContain('75.0%');
    // What a save writes of it.
    expect(workspace.session.solveMethod).toEqual({ method: 'discounted', target_exploitability: 0.3, exploitability_pct: 0.2871 });

    // Back on CFR+ the solve reads as it always has, and no convergence is asked.
    const asked = h.commands.get_solve_convergence.mock.calls.length;
    await click('solve-button');
    await act(async () => setApp((s) => ({ ...s, solveMethod: 'cfr_plus' })));
    h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(quarterDone()));
    await click('solve-button');
    await flush();
    expect(h.commands.solve_turn.mock.calls[1][0]).not.toHaveProperty('method');
    expect(h.commands.solve_turn.mock.calls[1][0].iterations).toBe(11000);
    expect(text('solve-chip')).toMatch(/^Solving 25% • \d+s$/);
    expect(text('solve-status-detail')).toBe('iteration 2750 of 11000');
    await act(async () => vi.advanceTimersByTimeAsync(6000));
    expect(h.commands.get_solve_convergence.mock.calls.length).toBe(asked);
    await act(async () => h.turnHandler!({ payload: { ...result, method: undefined, target_exploitability: undefined, exploitability_pct: undefined } }));
    await flush();
    expect(text('solve-chip')).toMatch(/^✓ 100% • \d+\.\ds$/);
    expect(q('solve-status-detail')).toBeNull();
    expect(workspace.session.solveMethod).toBeNull();
  });

  it('shows a stopped discounted solve as stopped where it stopped, with its last check', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    render((s) => ({ ...s, solveMethod: 'discounted', solveQuality: 'quick' }));
    await flopOnly();
    h.commands.get_solver_progress.mockResolvedValue([130, 500]);
    h.commands.get_solve_convergence.mockResolvedValue(convergence(1.7, 130, 1));
    await click('solve-button');
    await flush();
    expect(h.commands.solve_flop.mock.calls[0][0]).toMatchObject({ iterations: 500, method: 'discounted', target_exploitability: 1 });
    expect(text('solve-status-detail')).toBe('exploitability 1.70% of pot at iteration 130, target 1.00%');
    await click('stop-solve');
    await flush();
    expect(text('solve-chip')).toBe('Stopping… at iteration 130');
    const partial = { turn_hero: [row('AsKs', [['check', 0.4], ['bet_0', 0.6], ['bet_1', 0]])], river_cards: ['2c'], method: 'discounted', target_exploitability: 1, exploitability_pct: 1.7 };
    await act(async () => h.flopHandler!({ payload: partial }));
    await flush();
    // Where it stopped (no share of its cap) beside Save, and what it reached under it.
    expect(text('solve-button')).toBe('Stopped at iteration 130');
    expect(text('solve-chip')).toBe('Exploitability 1.70% of pot, target 1.00%');
    expect(text('solve-status-detail')).toMatch(/^Discounted method, partial result • \d+\.\ds$/);
    expect(workspace.session.stoppedAt).toEqual({ iteration: 130, total: 500 });
    expect(workspace.session.solveMethod).toEqual({ method: 'discounted', target_exploitability: 1, exploitability_pct: 1.7 });
  });

  it('says beside SOLVE the method and preset a press starts, while a press would start a solve, and opens the Settings from there', async () => {
    openSettings.mockClear();
    h.commands.solve_flop.mockResolvedValue('started');
    render(discounted);
    // The five cards of the default board make a river spot: solved with CFR+ whichever method is chosen.
    expect(text('next-solve')).toBe('CFR+ · Pro');
    expect(q('next-solve')!.title).toMatch(/^River spots are solved with CFR\+/);
    await flopOnly();
    expect(text('next-solve')).toBe('Discounted · 0.3%');
    await act(async () => setApp((a) => ({ ...a, solveQuality: 'quick' })));
    expect(text('next-solve')).toBe('Discounted · 1%');
    await act(async () => setApp((a) => ({ ...a, solveMethod: 'cfr_plus', solveQuality: 'normal' })));
    expect(text('next-solve')).toBe('CFR+ · Normal');
    await click('next-solve');
    expect(openSettings).toHaveBeenCalledTimes(1);
    // A press now does not start one: while it runs, and while its result is shown.
    await click('solve-button');
    await flush();
    expect(q('next-solve')).toBeNull();
    await act(async () => h.flopHandler!({ payload: { turn_hero: [row('AsKs', [['check', 1], ['bet_0', 0], ['bet_1', 0]])], river_cards: ['2c'] } }));
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    expect(q('next-solve')).toBeNull();
    await click('solve-button');
    expect(text('next-solve')).toBe('CFR+ · Normal');
  });

  it('shows a discounted solve stopped in its set-up as stopped before the first iteration, with its method', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    render((s) => ({ ...s, solveMethod: 'discounted', solveQuality: 'quick' }));
    await flopOnly();
    h.commands.get_solver_progress.mockResolvedValue([0, 500]);
    await click('solve-button');
    await flush();
    expect(text('solve-chip')).toMatch(/^Building the tree… • \d+s$/);
    await click('stop-solve');
    await flush();
    // No rows: the set-up had not ended. The keys still say the method.
    const none = { turn_hero: [], river_cards: [], method: 'discounted', target_exploitability: 1, exploitability_pct: null };
    await act(async () => h.flopHandler!({ payload: none }));
    await flush();
    // It left no result: none is shown, and SOLVE solves the spot.
    expect(text('solve-button')).toBe('SOLVE');
    expect(text('solve-chip')).toBe('Stopped before the first iteration');
    expect(text('solve-status-detail')).toMatch(/^No result: it was stopped in its set-up • Discounted method, target 1\.00% of pot: exploitability not measured • \d+\.\ds$/);
    expect((testStateSnapshot('solve').solve as { resultShown: boolean }).resultShown).toBe(false);
    expect(q('tree-freq-check')).toBeNull();
    // What a save writes of it: the spot, unsolved.
    expect(workspace.session.multiStreetResult).toBeNull();
    expect(workspace.session.riverResult).toBeNull();
    expect(workspace.session.stoppedAt).toBeNull();
    expect(workspace.session.solveMethod).toBeNull();
  });

  it('keeps showing the previous spot\'s result when the next solve is stopped in its set-up, and Save writes what it wrote before', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    render();
    await flopOnly();
    await click('solve-button');
    await flush();
    await act(async () => h.flopHandler!({ payload: smallFlopResult() }));
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    // Another flop: the result is the previous spot's, and Save writes that spot.
    await act(async () => workspace.updateSpot((sp) => ({ ...sp, flop: [cardKey('K', 'diamonds'), cardKey('7', 'hearts'), cardKey('2', 'clubs')] })));
    const savedBefore = documentNow();
    expect(savedBefore.game.board).toEqual(['Ts', '4d', '3c']);
    expect(savedBefore.solved).toBe(true);
    const shownBefore = workspace.session.multiStreetResult;

    h.commands.get_solver_progress.mockResolvedValue([0, 4000]);
    await click('solve-button');
    await flush();
    expect(text('solve-chip')).toMatch(/^Building the tree… • \d+s$/);
    await click('stop-solve');
    await flush();
    await act(async () => h.flopHandler!({ payload: { turn_hero: [], river_cards: [] } }));
    await flush();

    // Only the status changed: the previous result is shown on its own board, marked as before.
    expect(text('solve-chip')).toBe('Stopped before the first iteration');
    expect(text('solve-status-detail')).toMatch(/^No result: it was stopped in its set-up • \d+\.\ds • the previous spot's result stays shown \(board Ts 4d 3c\)$/);
    expect((testStateSnapshot('solve').solve as { noResult: boolean; resultShown: boolean }).noResult).toBe(true);
    expect((testStateSnapshot('solve').solve as { resultShown: boolean }).resultShown).toBe(true);
    expect(text('tree-stale')).toBe('The tree and its strategy are those of the previous spot (board Ts 4d 3c).');
    expect(q('tree-freq-check')).not.toBeNull();
    expect(workspace.session.multiStreetResult).toBe(shownBefore);
    expect(workspace.session.resultStale).toBe(true);
    expect(text('solve-button')).toBe('SOLVE');
    expect(documentNow()).toEqual(savedBefore);

    // The next solve says nothing more of the stop.
    h.commands.get_solver_progress.mockResolvedValue([1000, 4000]);
    await click('solve-button');
    await flush();
    expect(text('solve-chip')).toMatch(/^Solving 25% • \d+s$/);
    expect((testStateSnapshot('solve').solve as { noResult: boolean }).noResult).toBe(false);
    await click('reset-button');
    await act(async () => vi.advanceTimersByTimeAsync(6000));
  });

  it('Reset during a discounted solve drops its last check with it and asks no more', async () => {
    h.commands.solve_turn.mockResolvedValue('started');
    render(discounted);
    await act(async () => workspace.updateSpot((s) => ({ ...s, river: null })));
    h.commands.get_solver_progress.mockResolvedValue([135, 2000]);
    h.commands.get_solve_convergence.mockResolvedValue(convergence(0.8412, 120));
    await click('solve-button');
    await flush();
    expect(text('solve-status-detail')).toBe('exploitability 0.84% of pot at iteration 120, target 0.30%');
    await click('reset-button');
    expect(h.commands.cancel_solve).toHaveBeenCalled();
    expect(q('solve-status')).toBeNull();
    expect((testStateSnapshot('solve').solve as { convergence: unknown }).convergence).toBeNull();
    expect(text('solve-button')).toBe('SOLVE');
    // Nothing more is asked of the dropped solve.
    const asked = h.commands.get_solve_convergence.mock.calls.length;
    await act(async () => vi.advanceTimersByTimeAsync(6000));
    expect(h.commands.get_solve_convergence.mock.calls.length).toBe(asked);
  });

  it.each([
    ['a discounted one', { method: 'discounted' as const, target_exploitability: 0.5, exploitability_pct: 0.41 }, null, 'Discounted method: exploitability 0.41% of pot, target 0.50% reached • saved situation'],
    [
      'a stopped discounted one',
      { method: 'discounted' as const, target_exploitability: 0.3, exploitability_pct: null },
      { iteration: 6, total: 2000 },
      'Stopped at iteration 6 (partial result) • Discounted method, target 0.30% of pot: exploitability not measured • saved situation',
    ],
    [
      'a discounted one stopped in its set-up',
      { method: 'discounted' as const, target_exploitability: 0.5, exploitability_pct: null },
      { iteration: 0, total: 1000 },
      'Stopped before the first iteration • Discounted method, target 0.50% of pot: exploitability not measured • saved situation',
    ],
    ['a CFR+ one', null, null, 'saved situation'],
  ])('says how a loaded result was solved: %s', async (_what, solveMethod, stoppedAt, detail) => {
    render();
    await restoreLoadedRiver('Turn spot', { solveMethod, stoppedAt });
    expect(text('solve-chip')).toBe('Loaded “Turn spot”');
    expect(text('solve-status-detail')).toBe(detail);
    // Saved again, it keeps saying so.
    expect(workspace.session.solveMethod).toEqual(solveMethod);
  });
});

describe('every file Save writes loads back', () => {
  const FLOP_A = ['Ts', '4d', '3c'];
  const RIVER_BOARD = ['Ts', '4d', '3c', '8h', 'Kd'];
  const keys = (...cards: string[]) => cards.map((c) => cardKeyFromText(c)!);
  const setHand = (...cards: string[]) => act(async () => workspace.updateSpot((sp) => ({ ...sp, heroCards: keys(...cards) })));
  const setFlop = (...cards: string[]) => act(async () => workspace.updateSpot((sp) => ({ ...sp, flop: keys(...cards), turn: null, river: null })));
  const solveState = () => testStateSnapshot('solve').solve as { resultShown: boolean; stale: string[]; released: boolean; noResult: boolean };
  const riverBundle = () => ({ hero: [row('AsKs', [['check', 0.25], ['bet_0', 0.75]])], villain: [row('JsJh', [['check', 1], ['bet_0', 0]])], hero_facing_bet: [], hero_facing_bet_by_bet: [], villain_facing_bet_by_bet: [], river_node_strategies: [] });

  afterEach(() => {
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' });
    h.commands.get_retained_solves.mockResolvedValue({ flop: null, turn: null });
    h.commands.get_solver_progress.mockImplementation(() => Promise.resolve(quarterDone()));
  });

  /** A flop solve of the flop on screen, its result shown (the back end keeps it as run-7). */
  async function solvedFlop() {
    h.commands.solve_flop.mockResolvedValue('started');
    h.commands.get_retained_solves.mockResolvedValue({ flop: 'run-7', turn: null, flop_bundles: 'run-7', flop_bundle_fills: 1 });
    await flopOnly();
    flopJobOnceSent({ status: 'running', job: 7 });
    await click('solve-button');
    await flush();
    const result = smallFlopResult();
    h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 7, solve_id: 'run-7', result } as never);
    await act(async () => h.flopHandler!({ payload: result }));
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
  }

  /** Another flop entered, and its solve running. */
  async function nextFlopSolving() {
    await setFlop('Kd', '7h', '2c');
    flopJobOnceSent({ status: 'running', job: 8 });
    h.commands.get_solver_progress.mockResolvedValue([0, 4000]);
    await click('solve-button');
    await flush();
    expect(solveState().stale).toEqual(['board']);
  }

  /** The default river spot solved, saved and loaded back: a loaded situation on screen. */
  async function loadedRiver() {
    h.commands.solve.mockResolvedValue(riverBundle());
    await setHand('Ah', 'Qc');
    await click('solve-button');
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    const doc = parseSituationDocument(JSON.stringify(documentNow()));
    await act(async () => setApp((a) => ({ ...a, pendingSituationToLoad: doc })));
    await flush();
    expect(text('solve-chip')).toBe('Loaded “Saved”');
  }

  /** What a file holds, and what the page shows once it is loaded: board, hole cards, solved or not. */
  interface Written {
    board: string[];
    hand: string[] | null;
    solved: boolean;
  }

  it.each<[string, () => Promise<Written>]>([
    [
      'no result, with a hand',
      async () => {
        await flopOnly();
        await setHand('Ah', 'Kh');
        return { board: FLOP_A, hand: ['Ah', 'Kh'], solved: false };
      },
    ],
    [
      'a result',
      async () => {
        await setHand('Ah', 'Kh');
        await solvedFlop();
        return { board: FLOP_A, hand: ['Ah', 'Kh'], solved: true };
      },
    ],
    [
      "a previous spot's result during the next solve, the hand entered since holding a card of its board",
      async () => {
        await solvedFlop();
        await nextFlopSolving();
        await setHand('Ts', '9s');
        return { board: FLOP_A, hand: null, solved: true };
      },
    ],
    [
      "a previous spot's result during the next solve, the hand entered since clear of its board",
      async () => {
        await solvedFlop();
        await nextFlopSolving();
        await setHand('Ah', '9s');
        return { board: FLOP_A, hand: ['Ah', '9s'], solved: true };
      },
    ],
    [
      'a result let go for room',
      async () => {
        await solvedFlop();
        await nextFlopSolving();
        await act(async () => h.releasedHandler!({ payload: { street: 'flop', solve_id: 'run-7' } }));
        await flush();
        expect(solveState().released).toBe(true);
        return { board: FLOP_A, hand: null, solved: true };
      },
    ],
    [
      "a stop in set-up over a previous spot's result",
      async () => {
        await solvedFlop();
        await nextFlopSolving();
        await setHand('Ts', '9s');
        await click('stop-solve');
        await flush();
        const none = { turn_hero: [], river_cards: [] };
        h.commands.get_flop_solve_status.mockResolvedValue({ status: 'complete', job: 8, stopped: true, iteration: 0, result: none } as never);
        await act(async () => h.flopHandler!({ payload: none }));
        await flush();
        expect(solveState().noResult).toBe(true);
        return { board: FLOP_A, hand: null, solved: true };
      },
    ],
    [
      'a stop in set-up over no result',
      async () => {
        h.commands.solve_flop.mockResolvedValue('started');
        await flopOnly();
        await setHand('Ah', 'Kh');
        h.commands.get_solver_progress.mockResolvedValue([0, 4000]);
        await click('solve-button');
        await flush();
        await click('stop-solve');
        await flush();
        await act(async () => h.flopHandler!({ payload: { turn_hero: [], river_cards: [] } }));
        await flush();
        expect(solveState().noResult).toBe(true);
        return { board: FLOP_A, hand: ['Ah', 'Kh'], solved: false };
      },
    ],
    [
      'a loaded situation',
      async () => {
        await loadedRiver();
        return { board: RIVER_BOARD, hand: ['Ah', 'Qc'], solved: true };
      },
    ],
    [
      'a loaded situation changed: another river, a larger pot and a hand holding a card of its board',
      async () => {
        await loadedRiver();
        await act(async () => workspace.updateSpot((sp) => ({ ...sp, river: cardKeyFromText('2s')!, startingPot: 40, heroCards: keys('Kd', 'Qd') })));
        expect(solveState().stale).toEqual(['board', 'pot and stacks']);
        return { board: RIVER_BOARD, hand: null, solved: true };
      },
    ],
  ])('%s', async (_state, reach) => {
    render();
    const want = await reach();
    const before = workspace.session;
    const rangesBefore = { hero: heroRangeOf(app.players).hands, villain: workspace.focusedVillainRange?.hands ?? null };
    const doc = parseSituationDocument(JSON.stringify(documentNow()));
    // What the SAVED screen checks before it puts a file in place.
    expect(situationProblem(doc)).toBeNull();
    expect(doc.game.board).toEqual(want.board);
    expect(doc.hero.hand).toEqual(want.hand);
    expect(doc.solved).toBe(want.solved);

    await act(async () => setApp((a) => ({ ...a, pendingSituationToLoad: doc })));
    await flush();
    expect(slotBoardTexts(workspace.spot)).toEqual(want.board);
    expect(cardTexts(workspace.spot.heroCards)).toEqual(want.hand ?? []);
    expect(solveState().resultShown).toBe(want.solved);
    if (!want.solved) {
      // The spot entered, as it was.
      expect(heroRangeOf(app.players).hands).toEqual(rangesBefore.hero);
      expect(workspace.focusedVillainRange?.hands ?? null).toEqual(rangesBefore.villain);
      return;
    }
    // Loaded, the file is the spot its result was solved for: nothing in it differs from the result's.
    expect(solveState().stale).toEqual([]);
    const after = workspace.session;
    expect(after.frozenHeroRange).toEqual(before.frozenHeroRange);
    expect(after.frozenVillainRange).toEqual(before.frozenVillainRange);
    expect(heroRangeOf(app.players).hands).toEqual(before.frozenHeroRange!.hands);
    expect(workspace.focusedVillainRange?.hands).toEqual(before.frozenVillainRange!.hands);
    expect([after.frozenBetFractions, after.frozenTurnBetFractions, after.frozenFlopTurnBetFractions]).toEqual([
      before.frozenBetFractions,
      before.frozenTurnBetFractions,
      before.frozenFlopTurnBetFractions,
    ]);
    expect(after.solvedSpot).toEqual(before.solvedSpot);
    expect(after.multiStreetResult?.turn_hero ?? null).toEqual(before.multiStreetResult?.turn_hero ?? null);
    expect(after.riverResult?.hero).toEqual(before.riverResult?.hero);
  });
});

describe('leaving the workspace for another tab', () => {
  // A back end with no job running or ended.
  beforeEach(() => h.commands.get_flop_solve_status.mockResolvedValue({ status: 'running' }));
  function renderApp() {
    window.history.replaceState(null, '', '/');
    act(() =>
      root.render(
        <AppStateProvider initial={appState()}>
          <App />
        </AppStateProvider>,
      ),
    );
  }
  const visit = async (tab: string) => {
    await click(`tab-${tab}`);
    expect(q(`screen-${tab}`)).not.toBeNull();
  };
  const board = () => (testStateSnapshot('workspace').workspace as { board: string[] }).board;

  it('keeps the board, a running solve\'s wait, the result and the tree position; a bet size changed meanwhile marks the result as the previous spot\'s', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    renderApp();
    await click('board-turn');
    expect(board()).toEqual(['Ts', '4d', '3c']);
    await visit('settings');
    await visit('workspace');
    expect(board()).toEqual(['Ts', '4d', '3c']);

    await click('solve-button');
    await flush();
    await visit('settings');
    await act(async () => vi.advanceTimersByTimeAsync(6000));
    await visit('workspace');
    expect(text('solve-chip')).toMatch(/^Solving \d+% • 6s$/);
    expect(h.commands.solve_flop).toHaveBeenCalledTimes(1);
    // The result that ends the wait comes while another tab is shown.
    await visit('ranges');
    const result = {
      turn_hero: [row('AsKs', [['check', 0.5], ['bet_0', 0.5], ['bet_1', 0]])],
      turn_villain_after_check: [row('JsJh', [['check', 1], ['bet_0', 0], ['bet_1', 0]])],
      turn_action_keys: ['check', 'bet_0', 'bet_1'],
      river_cards: ['2c'],
    };
    await act(async () => h.flopHandler!({ payload: result }));
    await visit('workspace');
    expect(text('solve-button')).toBe('SOLVED');
    await click('tree-edge-check');
    expect(text('tree-breadcrumbs')).toBe('Root›Hero: Check');

    await visit('help');
    await visit('saved');
    await visit('workspace');
    expect(text('solve-button')).toBe('SOLVED');
    expect(text('tree-breadcrumbs')).toBe('Root›Hero: Check');
    expect(board()).toEqual(['Ts', '4d', '3c']);

    await visit('settings');
    await click('bet-chip-flop-0');
    await visit('workspace');
    expect(text('solve-chip')).toBe('Result of the previous spot');
    expect(text('solve-status-detail')).toContain('The bet sizes changed');
    expect(text('solve-button')).toBe('SOLVE');
  });

  /** A solved river spot saved as "s", listed on SAVED. */
  function savedRiverSpot() {
    const doc = {
      version: 1,
      id: 's',
      name: 'River spot',
      createdAt: 5,
      game: { street: 'river', board: ['Ah', 'Kd', '2c', '7s', '9h'], pot: 30, stackUnit: 'bb' },
      hero: { hand: null },
      solved: true,
      solverComboBundle: { hero: [row('QsQh', [['check', 1], ['bet_0', 0]])] },
      turnSolveBundle: null,
      frozenBetFractions: [0.5],
      flopBundles: null,
    };
    h.commands.list_saved_situations.mockResolvedValue([{ id: 's', name: 'River spot', createdAt: 5, street: 'river', board: [], solved: true, fileSize: 9 }] as never);
    h.commands.load_situation_holding_flop_bundles.mockResolvedValue(JSON.stringify(doc) as never);
  }
  function noSavedSituations() {
    h.commands.list_saved_situations.mockImplementation(() => new Promise<never>(() => {}));
    h.commands.load_situation_holding_flop_bundles.mockImplementation(() => new Promise<never>(() => {}));
  }

  it('a situation loaded while a solve runs takes the workspace; the solve runs on as one not the page\'s, and its result is not shown but said', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    savedRiverSpot();
    renderApp();
    await click('board-turn');
    await click('solve-button');
    await flush();
    await visit('saved');
    await click('saved-load-s');
    await flush();
    expect(q('screen-workspace')).not.toBeNull();
    expect(board()).toEqual(['Ah', 'Kd', '2c', '7s', '9h']);
    expect(text('solve-chip')).toMatch(/^A solve started earlier is running/);
    await act(async () => h.flopHandler!({ payload: { turn_hero: [row('AsKs', [['check', 1]])], river_cards: ['2c'] } }));
    await flush();
    expect(text('solve-button')).toBe('SOLVED');
    expect(text('solve-chip')).toBe('Loaded “River spot”');
    expect(text('solve-notice-text')).toBe(FINISHED_NOTICE);
    noSavedSituations();
  });

  it('a situation loaded while a stopped solve finishes ends "Stopping…" at once; that solve\'s end is still said, never shown', async () => {
    h.commands.solve_flop.mockResolvedValue('started');
    h.commands.cancel_solve.mockResolvedValue(null as never);
    savedRiverSpot();
    renderApp();
    await click('board-turn');
    await click('solve-button');
    await flush();
    await click('stop-solve');
    await flush();
    expect(text('solve-chip')).toMatch(/^Stopping…/);
    await visit('saved');
    await click('saved-load-s');
    await flush();
    expect(board()).toEqual(['Ah', 'Kd', '2c', '7s', '9h']);
    expect(text('solve-chip')).toBe('Loaded “River spot”');
    expect(q('stop-solve')).toBeNull();
    // Past the wait a stop is given: no note of the stopped solve over the loaded one.
    await act(async () => vi.advanceTimersByTimeAsync(6000));
    expect(text('solve-chip')).toBe('Loaded “River spot”');
    await act(async () => h.flopHandler!({ payload: { turn_hero: [row('AsKs', [['check', 1]])], river_cards: ['2c'] } }));
    await flush();
    expect(text('solve-chip')).toBe('Loaded “River spot”');
    expect(text('solve-notice-text')).toBe(STOPPED_NOTICE);
    noSavedSituations();
  });
});
