// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { App } from '../src/shell/App';
import { AppStateProvider } from '../src/state/store';
import { testStateSnapshot } from '../src/shell/testHook';
import { commands } from '../src/bridge/commands';
import type { AppState } from '../src/state/appState';
import type { RangeEquityInput, SolveTurnOutput } from '../src/bridge/records';
import { SaveSituation } from '../src/saved/SaveSituation';
import { WorkspaceContext, type WorkspaceContextValue } from '../src/workspace/context';
import { beginTurnSelection, initialSpot } from '../src/workspace/spot';
import { initialSession } from '../src/workspace/session';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  // No back end here: every command the page sends without a test's own answer fails.
  vi.spyOn(commands, 'compute_range_equity').mockRejectedValue('no back end');
  vi.spyOn(commands, 'get_solver_progress').mockRejectedValue('no back end');
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const q = (testId: string) => container.querySelector(`[data-testid="${testId}"]`) as HTMLElement | null;
const click = (el: Element | null) => act(() => (el as HTMLElement).click());
const app = () => testStateSnapshot().app as AppState;
const co = () => app().players.find((p) => p.id === 'CO')!;
const workspace = () => testStateSnapshot().workspace as { spot: { flop: string[]; heroCards: string[]; selectionMode: string | null; startingPot: number; selectedVillainClass: string | null }; board: string[]; equity: unknown };

function pointer(el: Element | null, type: string, init: MouseEventInit = {}) {
  act(() => {
    el!.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init }));
  });
}

function type(input: HTMLInputElement, value: string) {
  act(() => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

function key(el: Element, k: string) {
  act(() => {
    el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
  });
}

function render(path = '/') {
  window.history.replaceState(null, '', path);
  act(() =>
    root.render(
      <AppStateProvider>
        <App />
      </AppStateProvider>,
    ),
  );
}

describe('hero range entry', () => {
  it('a click adds a class with weight 1, a second sets it to 0; the title counts combos', () => {
    render();
    expect(q('hero-range-title')!.textContent).toBe('Range    (0/1326)');
    pointer(q('hero-cell-AKs'), 'pointerdown');
    expect(co().range!.hands.AKS).toBe(1);
    expect(q('hero-range-title')!.textContent).toBe('Range    (4/1326)');
    expect(q('hero-cell-AKs')!.dataset.band).toBe('hi');
    pointer(q('hero-cell-AKs'), 'pointerdown');
    expect(co().range!.hands.AKS).toBe(0);
    expect(q('hero-range-title')!.textContent).toBe('Range    (0/1326)');
  });

  it('right-click opens the weight popup; 50% stores 0.5 and Escape closes it without toggling', () => {
    render();
    pointer(q('hero-cell-QQ'), 'pointerdown');
    pointer(q('hero-cell-QQ'), 'pointerdown', { button: 2 });
    pointer(q('hero-cell-QQ'), 'contextmenu', { button: 2, clientX: 50, clientY: 60 });
    expect(co().range!.hands.QQ).toBe(1);
    expect(q('weight-popup-value')!.textContent).toBe('100%');
    expect(q('weight-popup-100')!.className).toBe('active');
    click(q('weight-popup-50'));
    expect(co().range!.hands.QQ).toBe(0.5);
    expect(q('weight-popup-value')!.textContent).toBe('50%');
    key(window.document.body, 'Escape');
    expect(q('weight-popup')).toBeNull();
  });

  it('the Range Weight field clamps 150 to 1 for the selected class; Clear RNG empties CO', () => {
    render();
    pointer(q('hero-cell-AKo'), 'pointerdown');
    const field = q('range-weight') as HTMLInputElement;
    expect(field.value).toBe('100%');
    act(() => field.focus());
    expect(field.value).toBe('100');
    type(field, '30');
    act(() => field.blur());
    expect(co().range!.hands.AKO).toBe(0.3);
    act(() => field.focus());
    type(field, '150');
    key(field, 'Enter');
    expect(co().range!.hands.AKO).toBe(1);
    click(q('hero-clear-range'));
    expect(co().range!.hands).toEqual({});
    expect(q('hero-range-title')!.textContent).toBe('Range    (0/1326)');
  });

  it('a class with a board card shows dead chips; excluding a combo is recorded under the class', () => {
    render();
    pointer(q('hero-cell-TT'), 'pointerdown');
    expect(q('hero-combo-strip-dead')!.textContent).toBe('3 dead');
    const blocked = q('hero-combo-strip-chip-TsTh')!;
    expect(blocked.tagName).toBe('SPAN');
    expect(blocked.title).toBe('Impossible — card is on the board');
    expect(q('hero-cell-TT')!.dataset.live).toBe('0.5');
    const chip = q('hero-combo-strip-chip-ThTd')!;
    expect(chip.title).toBe('Exclude from solver range');
    click(chip);
    expect(q('hero-combo-strip-chip-ThTd')!.title).toBe('Include in solver range');
    const spot = (testStateSnapshot().workspace as { spot: { heroExclusions: Record<string, string[]> } }).spot;
    expect(spot.heroExclusions).toEqual({ TT: ['ThTd'] });
  });
});

describe('board, cards and seats', () => {
  it('choosing a flop ignores a fourth card and the hero cannot take a board card', () => {
    render();
    expect(workspace().board).toEqual(['Ts', '4d', '3c', '8h', 'Kd']);
    click(q('board-flop'));
    expect(workspace().board).toEqual([]);
    for (const c of ['2c', '7d', 'Jh', 'Qs']) click(q(`open-card-${c}`));
    expect(workspace().board).toEqual(['2c', '7d', 'Jh']);
    expect((q('open-card-2c') as HTMLButtonElement).disabled).toBe(true);
    click(q('hero-hand'));
    click(q('open-card-2c'));
    click(q('open-card-Ah'));
    click(q('open-card-Ad'));
    expect(workspace().spot.heroCards).toEqual(['A-hearts', 'A-diamonds']);
    expect(q('hero-hand')!.textContent).toContain('A♥');
    click(q('board-turn'));
    click(q('open-card-9s'));
    expect(workspace().board).toEqual(['2c', '7d', 'Jh', '9s']);
  });

  it('seat clicks toggle villains (never CO); labels follow the villains', () => {
    render();
    expect(q('seat-label-BTN')!.textContent).toContain('BTN (V1)');
    expect(q('seat-label-SB')!.textContent).toBe('SB (V2)');
    click(q('seat-SB'));
    click(q('seat-CO'));
    expect(app().players.filter((p) => p.isVillain).map((p) => p.id)).toEqual(['BTN', 'SB']);
    expect(q('seat-label-SB')!.textContent).toContain('SB (V2)');
    click(q('seat-HJ'));
    expect(q('seat-label-HJ')!.textContent).toContain('HJ (V3)');
    expect(q('villain-strip-SB')).not.toBeNull();
    click(q('next-villain'));
    expect(q('villain-title')!.textContent).toBe('Villain 2 (SB)');
    click(q('seat-SB'));
    click(q('seat-HJ'));
    expect(q('villain-title')!.textContent).toBe('Villain 1 (BTN)');
  });

  it('another villain brings its own selected class and combo filter, and the strip shows each villain\'s range', () => {
    render();
    pointer(q('villain-cell-72o'), 'pointerdown');
    expect(q('villain-combo-strip-chip-7s2h')).not.toBeNull();
    click(q('seat-SB'));
    // SB has no range of its own: the strip shows its chart, not a decoration.
    const preview = [...container.querySelectorAll('[data-testid^="preview-SB-"]')] as HTMLElement[];
    expect(preview.filter((c) => c.dataset.band === 'hi').length).toBeGreaterThan(0);
    click(q('next-villain'));
    expect(q('villain-title')!.textContent).toBe('Villain 2 (SB)');
    const selected = workspace().spot.selectedVillainClass!;
    // The class selected is one of SB's, and the combo filter shows its combos, not 72o's.
    expect(q(`villain-cell-${selected}`)!.dataset.band).toBe('hi');
    expect(q('villain-combo-strip-chip-7s2h')).toBeNull();
  });

  it('a stack stores on Enter and drops on Escape; the pot pill edits the starting pot', () => {
    render();
    click(q('seat-stack-BTN'));
    type(q('seat-stack-BTN-input') as HTMLInputElement, '80');
    key(q('seat-stack-BTN-input')!, 'Enter');
    expect(app().players[0].stackBB).toBe(80);
    expect(q('seat-stack-BTN')!.textContent).toBe('80bb');
    click(q('seat-stack-BTN'));
    type(q('seat-stack-BTN-input') as HTMLInputElement, '5');
    key(q('seat-stack-BTN-input')!, 'Escape');
    expect(app().players[0].stackBB).toBe(80);
    expect(q('pot-pill')!.title).toBe('Click to edit starting pot');
    click(q('pot-pill'));
    type(q('pot-pill-input') as HTMLInputElement, '30.5');
    act(() => q('pot-pill-input')!.blur());
    expect(workspace().spot.startingPot).toBe(30.5);
    expect(q('pot-pill')!.textContent).toBe('30.5bb');
    expect(q('avg-stack')!.textContent).toBe(`${((80 + 45 + 100 + 125 + 60 + 70 + 95 + 100) / 8).toFixed(1)}bb`);
  });

  it('a villain without a range shows its seat chart; the villain grid writes a range starting from it', () => {
    render();
    click(q('seat-BTN'));
    click(q('seat-UTG'));
    expect(q('villain-title')!.textContent).toBe('Villain 1 (UTG)');
    expect(q('villain-range-name')!.textContent).toBe('UTG RFI 50bb');
    expect(q('villain-combos')).toBeNull();
    expect(q('villain-cell-AA')!.dataset.band).toBe('hi');
    pointer(q('villain-cell-AA'), 'pointerdown');
    const utg = app().players.find((p) => p.id === 'UTG')!;
    expect(utg.range!.name).toBe('UTG RFI 50bb');
    expect(utg.range!.hands.AA).toBe(0);
    expect(utg.range!.hands.KK).toBe(1);
    click(q('villain-profile'));
    expect(app().players.find((p) => p.id === 'UTG')!.profile).toBe('tag_standard');
  });

  it('the range picker copies a chart into the hero and marks it active', () => {
    render();
    click(q('hero-range-picker'));
    type(q('range-picker-search') as HTMLInputElement, 'btn rfi 20');
    const row = container.querySelector('[data-testid^="range-picker-row-"]') as HTMLElement;
    expect(row.textContent).toContain('BTN RFI 20bb');
    expect(row.textContent).toContain('BTN • 20bb · open');
    click(row);
    expect(q('range-picker')).toBeNull();
    expect(co().range!.name).toBe('BTN RFI 20bb');
    click(q('hero-range-picker'));
    type(q('range-picker-search') as HTMLInputElement, 'btn rfi 20');
    expect((container.querySelector('[data-testid^="range-picker-row-"]') as HTMLElement).getAttribute('aria-pressed')).toBe('true');
    click(q('range-picker-backdrop'));
    expect(q('range-picker')).toBeNull();
  });
});

describe('equity and composition', () => {
  it('polls equity for a changed spot and shows the hero, hand and villain figures', async () => {
    vi.useFakeTimers();
    const sent: RangeEquityInput[] = [];
    vi.spyOn(commands, 'compute_range_equity').mockImplementation(async (input) => {
      sent.push(input);
      return { hero_range_equity: 61.25, hero_hand_equity: input.hero_hand ? 70 : null, villain_equities: [12], per_hand_equities: { AKs: 0.6 } };
    });
    render();
    await act(async () => void vi.advanceTimersByTime(1100));
    expect(sent).toHaveLength(0);
    expect(q('hero-range-equity')!.textContent).toBe('—');
    // Empty ranges have no equity: "—", never 0% or 50%.
    expect(q('range-equity-left')!.textContent).toBe('—');
    pointer(q('hero-cell-AKs'), 'pointerdown');
    await act(async () => void vi.advanceTimersByTime(500));
    expect(sent).toHaveLength(0);
    expect(q('villain-equity')!.textContent).toBe('— (Equity)');
    pointer(q('villain-cell-QQ'), 'pointerdown');
    await act(async () => void vi.advanceTimersByTime(500));
    // The hero against the villain, and the villain's own request.
    expect(sent).toHaveLength(2);
    expect(sent[0].hero_range).toEqual(['AsKs', 'AhKh', 'AdKd', 'AcKc']);
    expect(sent[0].board).toEqual(['Ts', '4d', '3c', '8h', 'Kd']);
    expect(q('hero-range-equity')!.textContent).toBe('61.3% (Equity)');
    expect(q('range-equity-left')!.textContent).toBe('61.3%');
    expect(q('villain-equity')!.textContent).toBe('38.8% (Equity)');
    expect(q('hand-equity-empty')!.textContent).toBe('Select hero hand for equity');
    // a weight change alone sends nothing
    pointer(q('hero-cell-AKs'), 'contextmenu', { clientX: 1, clientY: 1 });
    click(q('weight-popup-50'));
    await act(async () => void vi.advanceTimersByTime(1000));
    expect(sent).toHaveLength(2);
    click(q('hero-hand'));
    click(q('open-card-Ah'));
    // One card is no hand: nothing is asked about it.
    await act(async () => void vi.advanceTimersByTime(500));
    expect(sent).toHaveLength(4);
    expect(sent[2].hero_hand).toBeUndefined();
    expect(q('hand-equity-empty')).not.toBeNull();
    click(q('open-card-Kh'));
    await act(async () => void vi.advanceTimersByTime(500));
    expect(sent[sent.length - 2].hero_hand).toEqual(['Ah', 'Kh']);
    expect(q('hand-equity-left')!.textContent).toBe('70.0%');
  });

  it('a composition bucket highlights its classes in both grids until clicked again', () => {
    render();
    pointer(q('hero-cell-AA'), 'pointerdown');
    expect(q('bucket-overpair')!.textContent).toContain('/ 100.0%');
    click(q('composition-mode'));
    expect(q('bucket-overpair')!.textContent).toContain('/ 6');
    click(q('bucket-set'));
    expect(q('bucket-set')!.title).toBe('Clear filter: Set');
    expect(q('hero-cell-88')!.dataset.match).toBe('1');
    expect(q('hero-cell-AA')!.dataset.match).toBe('0');
    expect(q('villain-cell-KK')!.dataset.match).toBe('1');
    click(q('bucket-set'));
    expect(q('hero-cell-88')!.dataset.match).toBeUndefined();
    expect(q('bucket-set')!.title).toBe('Highlight Set in matrix');
  });
});

describe('saving and loading situations', () => {
  it('saves the spot through save_situation and appends the list entry', async () => {
    const saved: [string, string][] = [];
    vi.spyOn(commands, 'save_situation').mockImplementation(async (id, payload) => {
      saved.push([id, payload]);
      return null;
    });
    render();
    click(q('save-situation'));
    expect((q('save-confirm') as HTMLButtonElement).disabled).toBe(true);
    type(q('save-name') as HTMLInputElement, '  Spot A ');
    await act(async () => q('save-confirm')!.click());
    expect(saved).toHaveLength(1);
    const doc = JSON.parse(saved[0][1]);
    expect(saved[0][0]).toBe(doc.id);
    expect(doc.name).toBe('Spot A');
    expect(doc.game).toEqual({ street: 'river', board: ['Ts', '4d', '3c', '8h', 'Kd'], pot: 22, stackUnit: 'bb' });
    expect(doc.solved).toBe(false);
    expect(q('save-dialog')).toBeNull();
    expect(app().savedSituations.map((e) => e.name)).toEqual(['Spot A']);
  });

  it('a failed save shows the alert and still closes the dialog', async () => {
    vi.spyOn(commands, 'save_situation').mockRejectedValue('Failed to write: disk full');
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render();
    click(q('save-situation'));
    type(q('save-name') as HTMLInputElement, 'x');
    await act(async () => q('save-confirm')!.click());
    expect(alert).toHaveBeenCalledWith('Save failed: Failed to write: disk full');
    expect(q('save-dialog')).toBeNull();
    expect(app().savedSituations).toEqual([]);
  });

  it('lists from disk, deletes a file after a confirmation, and loads a situation into the workspace', async () => {
    const doc = {
      version: 1,
      id: 'sit-1-a',
      name: 'Loaded',
      createdAt: 2,
      activeVillainId: 'SB',
      table: {
        players: [
          { position: 'BTN', stackBB: 90, profile: 'gto_standard', range: null, isVillain: true },
          { position: 'SB', stackBB: 40, profile: 'fish_passive', range: null, isVillain: true },
          { position: 'CO', stackBB: 100, profile: 'gto_standard', range: { name: 'h', position: 'CO', stackDepth: 100, scenario: 'open', hands: { AA: 1 } }, isVillain: false },
        ],
        heroPosition: 'CO',
        maxPlayers: 6,
      },
      game: { street: 'turn', board: ['Ah', 'Kd', '2c', '7s'], pot: 35, stackUnit: 'bb' },
      hero: { hand: ['Qs', 'Qd'] },
      solved: false,
      solverComboBundle: null,
      turnSolveBundle: null,
      frozenHeroRange: null,
      frozenVillainRange: null,
      frozenBetFractions: null,
      frozenTurnBetFractions: null,
      frozenFlopTurnBetFractions: null,
      flopBundles: '{"path_bundles":null,"river_bundles":null,"river_cards":null}',
    };
    vi.spyOn(commands, 'list_saved_situations').mockResolvedValue([
      { id: 'older', name: 'Older', createdAt: 1, street: 'flop', board: ['Ts', '4d', '3c'], solved: false, fileSize: 10 },
      { id: 'sit-1-a', name: 'Loaded', createdAt: 2, street: 'turn', board: ['Ah', 'Kd', '2c', '7s'], solved: false, fileSize: 10 },
    ]);
    // A back end that answers the document alone: the page imports its bundles itself.
    vi.spyOn(commands, 'load_situation_holding_flop_bundles').mockResolvedValue(JSON.stringify(doc));
    const imported: string[] = [];
    vi.spyOn(commands, 'import_flop_bundles').mockImplementation(async (data) => {
      imported.push(data);
      return null;
    });
    render();
    await act(async () => q('tab-saved')!.click());
    const rows = [...container.querySelectorAll('[data-testid^="saved-row-"]')].map((r) => r.getAttribute('data-testid'));
    expect(rows).toEqual(['saved-row-sit-1-a', 'saved-row-older']);
    expect(q('saved-street-older')!.textContent).toBe('Street: Flop • Board: Ts 4d 3c');
    const deleted: string[] = [];
    vi.spyOn(commands, 'delete_situation').mockImplementation(async (id) => {
      deleted.push(id);
      return null;
    });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await act(async () => q('saved-delete-older')!.click());
    expect(confirm).toHaveBeenCalledWith('Delete the saved situation "Older"? Its file is removed from disk.');
    expect(deleted).toEqual([]);
    expect(q('saved-row-older')).not.toBeNull();
    confirm.mockReturnValue(true);
    await act(async () => q('saved-delete-older')!.click());
    expect(deleted).toEqual(['older']);
    expect(q('saved-row-older')).toBeNull();
    await act(async () => q('saved-load-sit-1-a')!.click());
    expect(imported).toEqual([doc.flopBundles]);
    expect(q('workspace')).not.toBeNull();
    expect(workspace().board).toEqual(['Ah', 'Kd', '2c', '7s']);
    expect(workspace().spot.startingPot).toBe(35);
    expect(workspace().spot.heroCards).toEqual(['Q-spades', 'Q-diamonds']);
    expect(app().players.map((p) => p.id)).toEqual(['BTN', 'SB', 'CO']);
    expect(app().tournament.totalPlayers).toBe(6);
    expect(app().pendingSituationToLoad).toBeNull();
    expect(q('villain-title')!.textContent).toBe('Villain 2 (SB)');
    expect(q('hero-range-title')!.textContent).toBe('Range    (6/1326)');
  });

  it.each([
    ['This situation is in the older read-only folder and cannot be deleted there'],
    ['Failed to delete: permission denied'],
  ])('a delete the back end refuses ("%s") is told on the screen and keeps the row', async (refusal) => {
    vi.spyOn(commands, 'list_saved_situations').mockResolvedValue([
      { id: 'kept', name: 'Kept', createdAt: 1, street: 'flop', board: [], solved: false, fileSize: 3 },
      { id: 'other', name: 'Other', createdAt: 2, street: 'flop', board: [], solved: false, fileSize: 3 },
    ]);
    vi.spyOn(commands, 'delete_situation').mockRejectedValue(refusal);
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    render();
    await act(async () => q('tab-saved')!.click());
    await act(async () => q('saved-delete-kept')!.click());
    expect(q('saved-delete-error-text')!.textContent).toBe(`“Kept” was not deleted: ${refusal}`);
    expect(alert).not.toHaveBeenCalled();
    expect(q('saved-row-kept')).not.toBeNull();
    expect(app().savedSituations.map((e) => e.id)).toEqual(['kept', 'other']);
    await act(async () => q('saved-delete-error-dismiss')!.click());
    expect(q('saved-delete-error')).toBeNull();
  });

  it('says a situation of the older read-only folder cannot be deleted, without asking or sending', async () => {
    vi.spyOn(commands, 'list_saved_situations').mockResolvedValue([
      { id: 'old', name: '(legacy) Old spot', createdAt: 0, street: 'flop', board: [], solved: true, fileSize: 3, legacy: true },
      // A name of the user's own that only looks like the older folder's.
      { id: 'mine', name: '(legacy) mine', createdAt: 1, street: 'flop', board: [], solved: true, fileSize: 3, legacy: false },
    ]);
    const remove = vi.spyOn(commands, 'delete_situation').mockResolvedValue(null);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    render();
    await act(async () => q('tab-saved')!.click());
    expect(q('saved-delete-old')!.title).toBe('In the older read-only folder: cannot be deleted');
    await act(async () => q('saved-delete-old')!.click());
    expect(confirm).not.toHaveBeenCalled();
    expect(remove).not.toHaveBeenCalled();
    expect(q('saved-delete-error-text')!.textContent).toBe(
      '“(legacy) Old spot” is in the older read-only folder and cannot be deleted from here; its file stays where it is.',
    );
    expect(q('saved-row-old')).not.toBeNull();
    expect(q('saved-delete-mine')!.title).toBe('Delete saved situation');
    await act(async () => q('saved-delete-mine')!.click());
    expect(confirm).toHaveBeenCalledWith('Delete the saved situation "(legacy) mine"? Its file is removed from disk.');
    expect(remove).toHaveBeenCalledWith('mine');
  });

  it('loads a flop whose bundles the back end holds, importing them by name once the document is read', async () => {
    const doc = { version: 1, id: 'f', name: 'Flop', createdAt: 3, game: { street: 'flop', board: ['Ts', '4d', '3c'], pot: 20, stackUnit: 'bb' }, solved: false, flopBundles: null };
    vi.spyOn(commands, 'list_saved_situations').mockResolvedValue([
      { id: 'f', name: 'Flop', createdAt: 3, street: 'flop', board: ['Ts', '4d', '3c'], solved: false, fileSize: 3 },
    ]);
    let answer: (v: unknown) => void = () => {};
    const load = vi
      .spyOn(commands, 'load_situation_holding_flop_bundles')
      .mockImplementation(() => new Promise((resolve) => (answer = resolve as (v: unknown) => void)));
    const imported = vi.spyOn(commands, 'import_flop_bundles').mockResolvedValue(null);
    const importedHeld = vi.spyOn(commands, 'import_held_flop_bundles').mockResolvedValue({ flopBundlesId: 'fill-i1' });
    const released = vi.spyOn(commands, 'release_held_flop_bundles').mockResolvedValue(null);
    render();
    await act(async () => q('tab-saved')!.click());
    await act(async () => q('saved-load-f')!.click());
    // While the back end reads, the row says so and no second load can start.
    expect(q('saved-load-f')!.textContent).toBe('Loading…');
    expect((q('saved-load-f') as HTMLButtonElement).disabled).toBe(true);
    expect(q('load-progress-title')!.textContent).toBe('Loading…');
    expect(q('load-progress')!.textContent).toContain('Reading the file');
    await act(async () => answer({ document: JSON.stringify(doc), flopBundlesHeld: 'held-1' }));
    expect(load).toHaveBeenCalledWith('f');
    expect(importedHeld).toHaveBeenCalledWith('held-1');
    expect(imported).not.toHaveBeenCalled();
    expect(released).not.toHaveBeenCalled();
    expect(q('workspace')).not.toBeNull();
    expect(workspace().board).toEqual(['Ts', '4d', '3c']);
  });

  // Whatever fails, nothing changes: the back end's held bundles are let go
  // of unimported, the workspace keeps its spot, and the alert says why.
  const solvedFlop = (over: Record<string, unknown> = {}) =>
    JSON.stringify({ version: 1, id: 'x', name: 'X', createdAt: 3, game: { street: 'flop', board: ['Kh', '9c', '5d'], pot: 20, stackUnit: 'bb' }, hero: { hand: null }, solved: false, ...over, flopBundles: null });
  it.each([
    ['a text that is not JSON', '{"version":1,"name:"X","flopBundles":null}', 'held', /^Load failed: .*JSON/],
    ['a board card that is not a card', solvedFlop({ game: { street: 'flop', board: ['Kh', '9c', 'Zz'], pot: 20, stackUnit: 'bb' } }), 'held', /^Load failed: The board card "Zz" is not a card$/],
    ['a card twice on the board', solvedFlop({ game: { street: 'flop', board: ['Kh', 'Kh', '5d'], pot: 20, stackUnit: 'bb' } }), 'held', /^Load failed: The card Kh is on the board twice$/],
    ['a file that cannot be read', null, null, /^Load failed: Failed to read: /],
  ] as const)('a load that fails on %s changes nothing and says why', async (_what, document, held, alertText) => {
    vi.spyOn(commands, 'list_saved_situations').mockResolvedValue([
      { id: 'bad', name: 'Bad', createdAt: 1, street: 'flop', board: [], solved: false, fileSize: 3 },
    ]);
    vi.spyOn(commands, 'load_situation_holding_flop_bundles').mockImplementation(async () => {
      if (document === null) throw 'Failed to read: stream did not contain valid UTF-8';
      return held === null ? document : { document, flopBundlesHeld: 'held-7', fileTextLength: document.length };
    });
    const importedHeld = vi.spyOn(commands, 'import_held_flop_bundles').mockResolvedValue({ flopBundlesId: 'fill-i2' });
    const imported = vi.spyOn(commands, 'import_flop_bundles').mockResolvedValue(null);
    vi.spyOn(commands, 'get_retained_solves').mockResolvedValue({ flop: null, turn: null, flop_bundles: null, flop_bundle_fills: 0 });
    const released = vi.spyOn(commands, 'release_held_flop_bundles').mockResolvedValue(null);
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    render();
    const before = { board: workspace().board, pot: workspace().spot.startingPot, players: app().players };
    await act(async () => q('tab-saved')!.click());
    await act(async () => q('saved-load-bad')!.click());
    expect(alert).toHaveBeenCalledTimes(1);
    expect(String(alert.mock.calls[0][0])).toMatch(alertText);
    // Held bundles are imported only for a document found usable; otherwise let go of.
    expect(importedHeld).not.toHaveBeenCalled();
    expect(imported).not.toHaveBeenCalled();
    expect(released).toHaveBeenCalledTimes(held !== null ? 1 : 0);
    expect(q('saved')).not.toBeNull();
    expect(app().pendingSituationToLoad).toBeNull();
    await act(async () => q('tab-workspace')!.click());
    expect({ board: workspace().board, pot: workspace().spot.startingPot, players: app().players }).toEqual(before);
  });

  // Later streets that do not import only log: the situation is put in place
  // with its flop, as one saved without them, and the stores are as they were.
  it.each([
    ['held at the end of the file', 'held', 'Import error in river_bundles: missing field `hero`; the flop bundles are as they were'],
    ['in another key order', null, 'Parse error: expected value at line 1 column 132'],
    ['held no longer', 'held', "The situation's flop bundles were let go of: no import asked for them within 120 seconds; load it again"],
  ] as const)('a load whose later streets %s do not import puts the situation in place with its flop', async (_what, held, importError) => {
    const text =
      held === null
        ? JSON.stringify({ version: 1, flopBundles: '{"river_cards":[1]}', name: 'X', createdAt: 3, game: { street: 'flop', board: ['Kh', '9c', '5d'], pot: 30, stackUnit: 'bb' } })
        : solvedFlop({ game: { street: 'flop', board: ['Kh', '9c', '5d'], pot: 30, stackUnit: 'bb' } });
    vi.spyOn(commands, 'list_saved_situations').mockResolvedValue([
      { id: 'x', name: 'X', createdAt: 3, street: 'flop', board: [], solved: false, fileSize: 3 },
    ]);
    vi.spyOn(commands, 'load_situation_holding_flop_bundles').mockResolvedValue(
      held === null ? text : { document: text, flopBundlesHeld: 'held-9', fileTextLength: 27_262_976 },
    );
    const importedHeld = vi.spyOn(commands, 'import_held_flop_bundles').mockRejectedValue(importError);
    const imported = vi.spyOn(commands, 'import_flop_bundles').mockRejectedValue(importError);
    vi.spyOn(commands, 'get_retained_solves').mockResolvedValue({ flop: null, turn: null, flop_bundles: 'solve-1', flop_bundle_fills: 4 });
    const released = vi.spyOn(commands, 'release_held_flop_bundles').mockResolvedValue(null);
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const log = vi.spyOn(console, 'log');
    render();
    await act(async () => q('tab-saved')!.click());
    await act(async () => q('saved-load-x')!.click());
    expect(warn).toHaveBeenCalledWith('[LOAD] Failed to import flop bundles:', importError);
    expect(importedHeld).toHaveBeenCalledTimes(held !== null ? 1 : 0);
    expect(imported).toHaveBeenCalledTimes(held === null ? 1 : 0);
    // The import claimed the held text: nothing is left to let go of.
    expect(released).not.toHaveBeenCalled();
    expect(alert).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
    // The size logged is the whole file's, bundles and all.
    expect(log).toHaveBeenCalledWith(`[LOAD] Loaded situation "X" (${held === null ? '0.0MB' : '26.0MB'})`);
    expect(q('workspace')).not.toBeNull();
    expect(workspace().board).toEqual(['Kh', '9c', '5d']);
    expect(workspace().spot.startingPot).toBe(30);
  });
});

describe('saving a solved flop spot', () => {
  function renderSave(saved: (payload: string) => Promise<{ fileTextLength: number } | null> = async () => null) {
    const payloads: string[] = [];
    vi.spyOn(commands, 'export_flop_bundles').mockRejectedValue('the page does not carry the bundles');
    vi.spyOn(commands, 'save_situation').mockRejectedValue('a flop is saved with its bundles');
    vi.spyOn(commands, 'save_situation_with_flop_bundles').mockImplementation(async (_id, payload, fill) => {
      expect(fill).toBe('run-1');
      payloads.push(payload);
      return saved(payload);
    });
    // The stores hold the shown solve's own later streets.
    vi.spyOn(commands, 'get_retained_solves').mockResolvedValue({ flop: 'run-1', turn: null, flop_bundles: 'run-1', flop_bundle_fills: 1 });
    const ws = {
      spot: beginTurnSelection(initialSpot()),
      session: { ...initialSession(), multiStreetResult: { turn_hero: [] } as unknown as SolveTurnOutput, frozenTurnBetFractions: [0.33], solveId: 'run-1' },
      focusedVillain: null,
    } as unknown as WorkspaceContextValue;
    act(() =>
      root.render(
        <AppStateProvider>
          <WorkspaceContext.Provider value={ws}>
            <SaveSituation />
          </WorkspaceContext.Provider>
        </AppStateProvider>,
      ),
    );
    return payloads;
  }

  async function saveAs(name: string) {
    click(q('save-situation'));
    type(q('save-name') as HTMLInputElement, name);
    await act(async () => q('save-confirm')!.click());
  }

  it('has the back end write its bundles at the end of the document, saying "Saving…" meanwhile', async () => {
    let finish: () => void = () => {};
    const payloads = renderSave(() => new Promise((resolve) => (finish = () => resolve(null))));
    await saveAs('flop');
    expect(q('save-progress-title')!.textContent).toBe('Saving…');
    expect(q('save-progress')!.textContent).toContain("step 2 of 2: Writing the file with the flop's later streets");
    expect((q('save-confirm') as HTMLButtonElement).disabled).toBe(true);
    expect(q('save-confirm')!.textContent).toBe('Saving…');
    // The document ends with the key the back end fills.
    expect(payloads[0].endsWith(',"flopBundles":null}')).toBe(true);
    const doc = JSON.parse(payloads[0]);
    expect(doc.game.street).toBe('flop');
    expect(doc.solved).toBe(true);
    expect(doc.frozenTurnBetFractions).toEqual([0.33]);
    expect(doc.activeVillainId).toBeNull();
    await act(async () => finish());
    expect(q('save-dialog')).toBeNull();
    expect(q('save-situation')!.textContent).toBe('Save');
  });

  it('logs the size of the file written with its later streets, as the back end tells it', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    renderSave(async () => ({ fileTextLength: Math.round(38.4 * 1024 * 1024) }));
    await saveAs('flop');
    expect(log).toHaveBeenCalledWith('[SAVE] Saved situation "flop" (38.4MB)');
  });

  it('saves a result whose later streets another solve has replaced without them, never with the other\'s', async () => {
    const payloads = renderSave();
    vi.spyOn(commands, 'get_retained_solves').mockResolvedValue({ flop: 'run-2', turn: null, flop_bundles: 'run-2', flop_bundle_fills: 2 });
    const plain: string[] = [];
    vi.spyOn(commands, 'save_situation').mockImplementation(async (_id, payload) => {
      plain.push(payload);
      return null;
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await saveAs('flop');
    expect(payloads).toEqual([]);
    expect(plain).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith('[SAVE] Could not export flop bundles:', "the back end no longer holds this result's later streets");
    expect(JSON.parse(plain[0])).toMatchObject({ solved: true, solveId: 'run-1', flopBundles: null });
    expect(q('save-dialog')).toBeNull();
  });

  it('a save the back end refuses shows the alert and closes the dialog', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderSave(() => Promise.reject('The situation must end with "flopBundles":null to take the flop bundles'));
    await saveAs('flop');
    expect(alert).toHaveBeenCalledWith('Save failed: The situation must end with "flopBundles":null to take the flop bundles');
    expect(q('save-dialog')).toBeNull();
  });
});
