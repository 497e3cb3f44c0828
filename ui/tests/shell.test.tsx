// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { App } from '../src/shell/App';
import { AppStateProvider, useAppState } from '../src/state/store';
import { ErrorBoundary } from '../src/shell/ErrorBoundary';
import { testStateSnapshot } from '../src/shell/testHook';
import type { AppState } from '../src/state/appState';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

const q = (testId: string) => container.querySelector(`[data-testid="${testId}"]`) as HTMLElement | null;
const click = (el: Element | null) => act(() => (el as HTMLElement).click());

function renderApp(path: string) {
  window.history.replaceState(null, '', path);
  act(() =>
    root.render(
      <AppStateProvider>
        <App />
      </AppStateProvider>,
    ),
  );
}

describe('tabs and addresses', () => {
  it('opens the Guide at /help; WORKSPACE replaces the address with /', () => {
    renderApp('/help');
    expect(q('guide')).not.toBeNull();
    expect(q('tab-help')!.className).toContain('active');
    const before = window.history.length;
    click(q('tab-workspace'));
    expect(window.location.pathname).toBe('/');
    expect(q('workspace')).not.toBeNull();
    expect(window.history.length).toBe(before);
    expect(document.documentElement.dataset.tevloReady).toBe('true');
  });

  it('shows every screen and only ever produces / and /help', () => {
    renderApp('/');
    const seen: string[] = [];
    for (const [tab, screen] of [
      ['import', 'import'],
      ['ranges', 'ranges'],
      ['saved', 'saved'],
      ['settings', 'settings'],
      ['help', 'guide'],
      ['workspace', 'workspace'],
    ]) {
      click(q(`tab-${tab}`));
      expect(q(screen), tab).not.toBeNull();
      expect(container.querySelectorAll('.tab.active')).toHaveLength(1);
      seen.push(window.location.pathname);
    }
    expect(seen).toEqual(['/', '/', '/', '/', '/help', '/']);
  });

  it('an unknown path opens the workspace and follows history moves', () => {
    renderApp('/somewhere/else');
    expect(q('workspace')).not.toBeNull();
    expect(window.location.pathname).toBe('/');
    act(() => {
      window.history.replaceState(null, '', '/help');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    expect(q('guide')).not.toBeNull();
    act(() => {
      window.history.replaceState(null, '', '/');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    expect(q('workspace')).not.toBeNull();
  });

  it('the Guide buttons navigate to the workspace and to settings', () => {
    renderApp('/help');
    click(q('guide-go-settings'));
    expect(q('settings')).not.toBeNull();
    click(q('tab-help'));
    click(q('guide-go-workspace'));
    expect(q('workspace')).not.toBeNull();
  });

  it('entering the workspace leaves BTN the only villain and CO the hero', () => {
    renderApp('/');
    const app = testStateSnapshot().app as AppState;
    expect(app.players.filter((p) => p.isVillain).map((p) => p.id)).toEqual(['BTN']);
    expect(app.players.find((p) => p.id === 'CO')!.isVillain).toBe(false);
    expect(testStateSnapshot().tab).toBe('workspace');
  });
});

describe('settings and ranges reach the page state', () => {
  it('removing and adding bet-size chips and choosing a quality change the store', () => {
    renderApp('/');
    click(q('tab-settings'));
    click(q('bet-chip-river-0'));
    click(q('add-size-turn'));
    const input = q('add-size-value-turn') as HTMLInputElement;
    expect(input.value).toBe('75');
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(input, '150');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    click(q('add-size-confirm-turn'));
    click(q('quality-pro'));
    const app = testStateSnapshot().app as AppState;
    expect(app.treeBetSizes.RIVER).toEqual([{ value: 80, type: 'pot' }]);
    expect(app.treeBetSizes.TURN).toEqual([
      { value: 30, type: 'pot' },
      { value: 80, type: 'pot' },
      { value: 150, type: 'pot' },
    ]);
    expect(app.solveQuality).toBe('pro');
    expect(q('quality-text')!.textContent).toBe('Highest accuracy: 11,000 iterations on every street. Measured: 0.49% of the pot on a wide turn spot.');
    expect(q('bet-chip-turn-2')!.getAttribute('aria-label')).toBe('Remove turn bet size 150%');
    // the add row remembers its value while the screen is shown
    click(q('add-size-turn'));
    expect((q('add-size-value-turn') as HTMLInputElement).value).toBe('150');
  });

  it('chooses the solve method beside the quality: CFR+ first and initial with its own texts, the discounted presets as targets with a cap', () => {
    renderApp('/');
    click(q('tab-settings'));
    const methods = () => [...container.querySelectorAll('[aria-label="Solve Method"] [role="radio"]')].map((b) => [b.textContent, b.getAttribute('aria-checked')]);
    expect(methods()).toEqual([
      ['CFR+', 'true'],
      ['Discounted (faster)', 'false'],
    ]);
    // CFR+ says nothing more than it always has.
    expect(q('method-text')).toBeNull();
    const texts = () => ['quick', 'normal', 'pro'].map((id) => (click(q(`quality-${id}`)), q('quality-text')!.textContent));
    expect(texts()).toEqual([
      "Fastest pass, for rough guidance: 1,500 flop and 4,000 turn iterations (a river spot runs Normal's 9,000). Expected accuracy below Normal. Measured: 11.5% of the pot on a medium flop, 0.94% on a wide turn spot.",
      'Balanced speed and accuracy: 4,000 flop and 9,000 turn and river iterations. Measured: 3.2% of the pot on a medium flop, 0.54% on a wide turn spot.',
      'Highest accuracy: 11,000 iterations on every street. Measured: 0.49% of the pot on a wide turn spot.',
    ]);

    click(q('method-discounted'));
    expect(methods()).toEqual([
      ['CFR+', 'false'],
      ['Discounted (faster)', 'true'],
    ]);
    expect((testStateSnapshot().app as AppState).solveMethod).toBe('discounted');
    expect(q('method-text')!.textContent).toBe('Flop and turn solves stop at the target below; river solves use CFR+.');
    expect(texts()).toEqual([
      'Stops when exploitability reaches 1% of the pot, or after 500 iterations.',
      'Stops when exploitability reaches 0.5% of the pot, or after 1000 iterations.',
      'Stops when exploitability reaches 0.3% of the pot, or after 2000 iterations.',
    ]);
    // The choice lasts as the other settings do: across screens, for as long as the page is open.
    click(q('tab-workspace'));
    click(q('tab-settings'));
    expect(q('method-discounted')!.getAttribute('aria-checked')).toBe('true');
    expect(q('quality-text')!.textContent).toBe('Stops when exploitability reaches 0.3% of the pot, or after 2000 iterations.');
    click(q('method-cfr_plus'));
    expect((testStateSnapshot().app as AppState).solveMethod).toBe('cfr_plus');
    expect(q('quality-text')!.textContent).toBe('Highest accuracy: 11,000 iterations on every street. Measured: 0.49% of the pot on a wide turn spot.');
  });

  it.each(['0', '-50', ''])('refuses a bet size of %j when it is entered, saying why', (typed) => {
    renderApp('/');
    click(q('tab-settings'));
    click(q('add-size-river'));
    const input = q('add-size-value-river') as HTMLInputElement;
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(input, typed);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(q('add-size-error-river')!.textContent).toBe('A bet size must be a positive number.');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect((q('add-size-confirm-river') as HTMLButtonElement).disabled).toBe(true);
    click(q('add-size-confirm-river'));
    expect((testStateSnapshot().app as AppState).treeBetSizes.RIVER).toEqual([
      { value: 30, type: 'pot' },
      { value: 80, type: 'pot' },
    ]);
  });

  it('a chart preset shows in the grid, the combo count and the published state', () => {
    renderApp('/');
    click(q('tab-ranges'));
    expect(q('chart-item-utg-rfi-50')!.getAttribute('aria-pressed')).toBe('true');
    click(q('chart-item-mp-vs-utg-20'));
    click(q('preset-Pocket'));
    expect(q('selected-combos')!.textContent).toBe('78 / 1326');
    expect(q('chart-cell-77')!.dataset.played).toBe('100');
    expect(q('chart-cell-AKs')!.dataset.played).toBe('0');
    expect(q('chart-cell-77')!.title).toBe('77 • play 100% (fold 0%)');
    const ranges = testStateSnapshot().ranges as { selectedChartId: string | null; selectedCombos: number };
    expect(ranges.selectedChartId).toBeNull();
    expect(ranges.selectedCombos).toBe(78);
    click(q('tab-workspace'));
    expect(testStateSnapshot().ranges).toBeUndefined();
  });
});

describe('store and error boundary', () => {
  it('useAppState outside the provider throws its message', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    function Orphan() {
      useAppState();
      return null;
    }
    expect(() => act(() => root.render(<Orphan />))).toThrow('useAppState must be used within AppStateProvider');
  });

  it('shows the error panel for a render error and Retry renders the child again from its initial state', () => {
    const logged: unknown[][] = [];
    vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void logged.push(args));
    let fail = true;
    function Flaky() {
      const [n] = useState(() => (fail ? 1 : 2));
      if (fail) throw new Error('bad render');
      return <div data-testid="flaky">state {n}</div>;
    }
    act(() =>
      root.render(
        <ErrorBoundary>
          <Flaky />
        </ErrorBoundary>,
      ),
    );
    expect(q('error-boundary')!.textContent).toContain('⚠️ UI Render Error Caught');
    expect(q('error-boundary')!.textContent).toContain('bad render');
    expect(logged.some((a) => a[0] === '🔴 [ErrorBoundary] WorkspaceScreen CRASHED:')).toBe(true);
    expect(logged.some((a) => a[0] === '🔴 [ErrorBoundary] Component stack:')).toBe(true);
    fail = false;
    click(q('error-boundary-retry'));
    expect(q('error-boundary')).toBeNull();
    expect(q('flaky')!.textContent).toBe('state 2');
  });
});
