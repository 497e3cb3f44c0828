// @vitest-environment jsdom
// The page walks a shown result on the board it was solved on: a previous
// spot's result, while the next spot is edited or solved, keeps its own cards
// on the table, in the card panel and in every figure drawn from the board,
// and the cards entered return once the next result replaces it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import type { ComboResult, RangeEquityInput, SolveTurnOutput } from '../src/bridge/records';

const h = vi.hoisted(() => {
  const never = () => new Promise<never>(() => {});
  return {
    commands: {
      solve: vi.fn(never),
      solve_flop: vi.fn((_input: unknown) => Promise.resolve('started')),
      solve_turn: vi.fn((_input: unknown) => Promise.resolve('started')),
      cancel_solve: vi.fn(() => Promise.resolve(null)),
      get_flop_solve_status: vi.fn(() => Promise.resolve({ status: 'running' } as unknown)),
      get_turn_solve_status: vi.fn(() => Promise.resolve({ status: 'running' } as unknown)),
      get_solver_progress: vi.fn(() => Promise.resolve([10, 40])),
      get_solve_convergence: vi.fn(() => Promise.resolve(null as unknown)),
      get_flop_river_bundle: vi.fn(),
      get_turn_river_bundle: vi.fn(),
      get_flop_river_card_bundle: vi.fn(never),
      get_local_node_ev: vi.fn(() => Promise.resolve(null)),
      get_local_node_ev_turn: vi.fn(() => Promise.resolve(null)),
      get_retained_solves: vi.fn(() => Promise.resolve({ flop: null, turn: null } as unknown)),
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
  onKeptResultReleased: vi.fn(async () => () => {}),
}));

import { App } from '../src/shell/App';
import { AppStateProvider } from '../src/state/store';
import { createInitialAppState, type AppState } from '../src/state/appState';
import { testStateSnapshot } from '../src/shell/testHook';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  h.flopHandler = null;
  h.turnHandler = null;
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
  for (const fn of Object.values(h.commands)) fn.mockClear();
});

const q = (id: string) => container.querySelector(`[data-testid="${id}"]`) as HTMLElement | null;
const text = (id: string) => q(id)?.textContent ?? null;
const click = async (id: string) => {
  const el = q(id);
  if (!el) throw new Error(`no element ${id}`);
  await act(async () => el.click());
};
const pointerDown = (id: string) => act(() => q(id)!.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, cancelable: true, button: 0 })));
const flush = () => act(async () => {});
const workspace = () => testStateSnapshot('workspace').workspace as { board: string[]; enteredBoard: string[] };

/** The cards on the table, flop, turn and river in order. */
const tableCards = () => [...container.querySelectorAll('[data-testid="board"] [data-card]')].map((e) => (e as HTMLElement).dataset.card);
const openCard = (card: string) => q(`open-card-${card}`) as HTMLButtonElement;

const DECK: string[] = [];
for (const r of 'AKQJT98765432') for (const s of 'shdc') DECK.push(r + s);

const row = (combo: string): ComboResult => ({ combo, actions: [{ action: 'check', frequency: 1, ev: 1 }, { action: 'bet_0', frequency: 0, ev: 0 }], equity: 0.5 });
const bundle = () => ({ hero: [row('AsKs')], villain: [row('JhTh')], hero_facing_bet: [], hero_facing_bet_by_bet: [], villain_facing_bet_by_bet: [], action_keys: ['check', 'bet_0'], river_node_strategies: [] });

/** A flop or turn result on `board`, dealing every card off it next. */
const resultOn = (board: string[]): Partial<SolveTurnOutput> => ({
  turn_hero: [row('AsKs')],
  turn_villain_after_check: [row('JhTh')],
  turn_action_keys: ['check', 'bet_0'],
  river_cards: DECK.filter((c) => !board.includes(c)),
});

/** CO holds AKs and QQ, BTN JTs and 77; one size a street. */
function appState(): AppState {
  const s = createInitialAppState();
  s.players = s.players.map((p) => {
    if (p.id === 'CO') return { ...p, range: { ...p.range!, hands: { AKS: 1, QQ: 0.5 } } };
    if (p.id === 'BTN') return { ...p, range: { ...p.range!, hands: { JTS: 1, '77': 1 } } };
    return p;
  });
  const one = [{ value: 75, type: 'pot' as const }];
  s.treeBetSizes = { FLOP: one, TURN: one, RIVER: one };
  return s;
}

function render() {
  window.history.replaceState(null, '', '/');
  act(() =>
    root.render(
      <AppStateProvider initial={appState()}>
        <App />
      </AppStateProvider>,
    ),
  );
}

/** Chooses the board slot by slot from the card panel, as a player does. */
async function enter(cards: string[]) {
  await click('board-flop');
  for (const c of cards.slice(0, 3)) await click(`open-card-${c}`);
  if (cards[3]) {
    await click('board-turn');
    await click(`open-card-${cards[3]}`);
  }
}

/** The solve of `kind` that the page has started, ended with a result on `board`. */
async function deliver(kind: 'flop' | 'turn', board: string[], id: string) {
  const result = resultOn(board);
  const status = kind === 'flop' ? h.commands.get_flop_solve_status : h.commands.get_turn_solve_status;
  status.mockResolvedValue({ status: 'complete', solve_id: id, result });
  await act(async () => (kind === 'flop' ? h.flopHandler : h.turnHandler)!({ payload: result }));
  await flush();
  status.mockResolvedValue({ status: 'running' });
}

/** The villain's and the hero's count in a composition bucket ("3 / 0"). */
const bucket = (key: string) => q(`bucket-${key}`)?.querySelector('.composition-figures')?.textContent;

const lastEquityBoard = () => {
  const calls = h.commands.compute_range_equity.mock.calls as unknown as [RangeEquityInput][];
  return calls[calls.length - 1]?.[0].board;
};

describe('a previous flop result walked while the next spot is edited and solved', () => {
  it("keeps its own board on the table, in the card panel and in the figures, until the next result replaces it", async () => {
    h.commands.get_retained_solves.mockResolvedValue({ flop: 'run-A', turn: null, flop_bundles: 'run-A', flop_bundle_fills: 1 });
    h.commands.get_flop_river_bundle.mockResolvedValue(bundle());
    render();
    await click('board-turn');
    await click('solve-button');
    await flush();
    expect(h.commands.solve_flop.mock.calls[0][0]).toMatchObject({ board: ['Ts', '4d', '3c'] });
    await deliver('flop', ['Ts', '4d', '3c'], 'run-A');
    expect(text('solve-button')).toBe('SOLVED');
    expect(q('table-entered-board')).toBeNull();

    // A new flop holding cards the result deals as turns: the table keeps the result's.
    await enter(['Kd', '7h', '2c']);
    expect(workspace().enteredBoard).toEqual(['Kd', '7h', '2c']);
    expect(tableCards()).toEqual(['Ts', '4d', '3c']);
    expect(text('table-entered-board')).toBe('The table shows the solved board; SOLVE sends the board entered (Kd 7h 2c).');
    // The flop entered in full, the card panel marks the result's cards.
    expect(openCard('Ts').disabled).toBe(true);
    expect(openCard('Kd').disabled).toBe(false);

    // Walked to its turn: only its own turn cards are offered, Kd among them.
    await click('tree-edge-check');
    await click('tree-edge-check');
    for (const c of ['Ts', '4d', '3c']) expect(openCard(c).disabled, c).toBe(true);
    expect(openCard('Kd').disabled).toBe(false);
    expect(openCard('Kd').title).toBe('Turn: Kd');
    await click('open-card-Kd');
    await flush();
    expect(tableCards()).toEqual(['Ts', '4d', '3c', 'Kd']);
    expect(workspace().board).toEqual(['Ts', '4d', '3c', 'Kd']);

    // The figures drawn from the board are the result's board's: JTs pairs its ten, 77 is no set.
    await click('composition-mode');
    expect(bucket('secondPair')).toBe('3 / 0');
    expect(bucket('set')).toBe('0 / 0');
    pointerDown('villain-cell-JTs');
    expect(text('villain-combo-strip-dead')).toBe('1 dead');
    await click('bucket-secondPair');
    expect(q('villain-cell-JTs')!.dataset.match).toBe('1');
    expect(q('villain-cell-77')!.dataset.match).toBe('0');
    await click('bucket-secondPair');
    await act(async () => vi.advanceTimersByTimeAsync(600));
    expect(lastEquityBoard()).toEqual(['Ts', '4d', '3c', 'Kd']);

    // The next spot solved meanwhile: the walk stays on the result's board.
    await click('solve-button');
    await flush();
    expect(h.commands.solve_flop.mock.calls[1][0]).toMatchObject({ board: ['Kd', '7h', '2c'] });
    expect(text('tree-stale')).toBe('The tree and its strategy are those of the previous spot (board Ts 4d 3c).');
    expect(tableCards()).toEqual(['Ts', '4d', '3c', 'Kd']);
    // Its river: every card off that board, the dealt turn not among them.
    await click('tree-edge-check');
    await click('tree-edge-check');
    expect(text('pending-card')).toContain('Select RIVER card');
    for (const c of ['Ts', '4d', '3c', 'Kd']) expect(openCard(c).disabled, c).toBe(true);
    expect(openCard('7h').disabled).toBe(false);
    expect(openCard('7h').title).toBe('River: 7h');
    await click('open-card-7h');
    await flush();
    expect(tableCards()).toEqual(['Ts', '4d', '3c', 'Kd', '7h']);
    expect(new Set(tableCards()).size).toBe(5);

    // The next result: the cards entered return, and the figures follow them.
    await deliver('flop', ['Kd', '7h', '2c'], 'run-B');
    expect(text('solve-button')).toBe('SOLVED');
    expect(tableCards()).toEqual(['Kd', '7h', '2c']);
    expect(workspace().board).toEqual(['Kd', '7h', '2c']);
    expect(q('table-entered-board')).toBeNull();
    expect(bucket('secondPair')).toBe('0 / 0');
    expect(bucket('set')).toBe('3 / 0');
  });
});

describe('a previous turn result walked while the next spot is edited and solved', () => {
  it('keeps its flop and turn on the table and offers its own river cards', async () => {
    h.commands.get_retained_solves.mockResolvedValue({ flop: null, turn: 'run-T', flop_bundles: null, flop_bundle_fills: 0 });
    h.commands.get_turn_river_bundle.mockResolvedValue(bundle());
    render();
    await click('board-river');
    await click('solve-button');
    await flush();
    expect(h.commands.solve_turn.mock.calls[0][0]).toMatchObject({ board: ['Ts', '4d', '3c', '8h'] });
    await deliver('turn', ['Ts', '4d', '3c', '8h'], 'run-T');

    // The board entered may hold the result's own cards: a card is chosen for the spot entered by its own cards.
    await enter(['Ts', '7h', '2c', '9s']);
    expect(workspace().enteredBoard).toEqual(['Ts', '7h', '2c', '9s']);
    expect(tableCards()).toEqual(['Ts', '4d', '3c', '8h']);
    expect(text('table-entered-board')).toBe('The table shows the solved board; SOLVE sends the board entered (Ts 7h 2c 9s).');
    await click('solve-button');
    await flush();
    expect(h.commands.solve_turn.mock.calls[1][0]).toMatchObject({ board: ['Ts', '7h', '2c', '9s'] });

    // The river slot being chosen as the walk awaits its river: the walk's cards are marked.
    await click('board-river');
    await click('tree-edge-check');
    await click('tree-edge-check');
    for (const c of ['Ts', '4d', '3c', '8h']) expect(openCard(c).disabled, c).toBe(true);
    expect(openCard('9s').title).toBe('River: 9s');
    await click('open-card-9s');
    await flush();
    expect(tableCards()).toEqual(['Ts', '4d', '3c', '8h', '9s']);
    expect(workspace().board).toEqual(['Ts', '4d', '3c', '8h', '9s']);
    // On Ts 4d 3c 8h 9s JTs pairs the top card and 77 is no set.
    await click('composition-mode');
    expect(bucket('topPair')).toBe('3 / 0');
    expect(bucket('set')).toBe('0 / 0');

    await deliver('turn', ['Ts', '7h', '2c', '9s'], 'run-U');
    expect(tableCards()).toEqual(['Ts', '7h', '2c', '9s']);
    expect(workspace().board).toEqual(['Ts', '7h', '2c', '9s']);
    expect(q('table-entered-board')).toBeNull();
    expect(bucket('set')).toBe('3 / 0');
  });
});
