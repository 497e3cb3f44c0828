// @vitest-environment jsdom
// Before a solve the navigator shows the tree of the street SOLVE would start
// on, with that street's sizes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { App } from '../src/shell/App';
import { AppStateProvider } from '../src/state/store';
import { commands } from '../src/bridge/commands';
import { createInitialAppState } from '../src/state/appState';
import { testStateSnapshot } from '../src/shell/testHook';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  // No back end here: the equity poll's requests fail.
  vi.spyOn(commands, 'compute_range_equity').mockRejectedValue('no back end');
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

const click = (id: string) => act(() => (container.querySelector(`[data-testid="${id}"]`) as HTMLElement).click());

describe('the navigator before a solve', () => {
  it.each([
    ['a flop spot: the flop sizes', ['Ts', '4d', '3c'], ['Check', 'Bet 33%', 'Bet 75%']],
    ['a turn spot: the turn size', ['Ts', '4d', '3c', '8h'], ['Check', 'Bet 50%']],
    ['a river spot: the river size', ['Ts', '4d', '3c', '8h', 'Kd'], ['Check', 'Bet 80%']],
  ])('offers %s', (_what, board, edges) => {
    window.history.replaceState(null, '', '/');
    const s = createInitialAppState();
    s.treeBetSizes = {
      FLOP: [{ value: 33, type: 'pot' }, { value: 75, type: 'pot' }],
      TURN: [{ value: 50, type: 'pot' }],
      RIVER: [{ value: 80, type: 'pot' }],
    };
    act(() =>
      root.render(
        <AppStateProvider initial={s}>
          <App />
        </AppStateProvider>,
      ),
    );
    // The default board holds all five cards; a slot clicked clears it and those after it.
    if (board.length === 3) click('board-turn');
    if (board.length === 4) click('board-river');
    expect((testStateSnapshot().workspace as { enteredBoard: string[] }).enteredBoard).toEqual(board);
    const shown = [...container.querySelectorAll('[data-testid^="tree-edge-"]')].map((e) => e.textContent);
    expect(shown).toEqual(edges);
  });
});
