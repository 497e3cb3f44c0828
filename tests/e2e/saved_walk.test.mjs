// Off the main road, against the real solver: a situation saved while a dealt
// street is shown loads with the solve's own root rows; Back leaves the river
// for the turn's start with the solver's reach-weighted rows; and a
// loaded result's river and node EVs are never read from another spot's
// solve. Every figure checked is recomputed from the solver's own replies.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  assertShares,
  chooseSmallSolves,
  freqOf,
  invoke,
  pageSuite,
  pressEdges,
  product,
  saveSituation,
  shownShares,
  smallSpot,
  solveSettled,
  waitForState,
  weightedShares,
} from './harness.mjs';

const HERO = ['QQ', '65s', 'AKo'];
const VILLAIN = ['77', 'KQs'];
const NOT_KEPT = 'The river strategies of a loaded situation are not kept. Solve the spot again to see them.';

const solveState = (page) => page.evaluate(() => window.__tevloState('solve').solve);

/** True when the two share tables differ somewhere by more than the figures shown can hide. */
const differ = (a, b) => Object.keys(a).some((k) => Math.abs(a[k] - b[k]) > 0.002);

// The flop situation saved here, loaded again by a fresh server below (which deletes it).
let flopId = null;

describe('saving a walked result, Back across streets, and a loaded result against another solve', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await smallSpot(page, HERO, VILLAIN);
  });

  async function solved(kind) {
    await page.getByTestId('solve-button').click();
    const s = await solveSettled(page);
    assert.equal(s.error, null);
    assert.equal(s.kind, kind);
    const status = await invoke(page, kind === 'flop' ? 'get_flop_solve_status' : 'get_turn_solve_status');
    assert.equal(status.status, 'complete');
    assert.equal(typeof status.solve_id, 'string', 'the status names the solve it left');
    return status;
  }

  const waitFor = (pred, arg, what, timeout) => waitForState(page, pred, arg, what, timeout);
  const press = (...keys) => pressEdges(page, ...keys);

  /** Deals the awaited card; resolves once its street is shown and nothing is loading. */
  async function deal(card, level) {
    await page.getByTestId('pending-card').waitFor();
    await page.getByTestId(`open-card-${card}`).click();
    await waitFor(
      ([c, l]) => {
        const s = window.__tevloState('solve').solve;
        return s.level === l && !s.loading && s.pending === null && (s.dealtRiver === c || s.dealtTurn === c);
      },
      [card, level],
      `${card} is dealt`,
    );
    return solveState(page);
  }

  const save = (name) => saveSituation(page, name);

  async function load(id) {
    await page.getByTestId('tab-saved').click();
    await page.getByTestId(`saved-load-${id}`).click();
    await waitFor(() => window.__tevloState('tab').tab === 'workspace' && window.__tevloState('solve').solve.resultShown, null, `${id} is loaded`);
    const s = await solveState(page);
    assert.deepEqual(s.path, ['Root']);
    assert.equal(s.level, 'root');
    return s;
  }

  async function assertSharesShown(expected, what) {
    assertShares(await shownShares(page, Object.keys(expected)), expected, what);
  }

  let flop;
  let turnRows;

  it('loads a turn result saved on its dealt river with the solve\'s root rows, its river still read from that solve', async () => {
    // The default board without its river: a turn spot.
    await page.getByTestId('board-river').click();
    const status = await solved('turn');
    const root = weightedShares(status.result.turn_hero, null);
    await assertSharesShown(root, 'turn root as solved');

    await press('bet_0', 'call');
    const river = await deal('2s', 'river');
    assert.ok(river.rowsAtNode > 0);
    const riverRows = await invoke(page, 'get_turn_river_bundle', { turnSubPathKeys: ['bet_0', 'call'], riverCard: '2s' });
    assert.ok(differ(weightedShares(riverRows.hero, null), root), 'the river 2s root reads otherwise than the turn root');

    const id = await save(`Turn at river 2s ${Date.now()}`);
    await load(id);
    assert.equal(await invoke(page, 'delete_situation', { id }), null);
    await assertSharesShown(root, 'turn root after Load');
    // The back end still holds that solve: the river comes from it.
    await press('bet_0', 'call');
    const again = await deal('2s', 'river');
    assert.equal(again.notKept, null);
    assert.ok(again.rowsAtNode > 0);
    assert.deepEqual(problems, []);
  });

  it('loads a flop result saved at its dealt turn, after a reload, with the solve\'s root rows', async () => {
    await page.getByTestId('solve-button').click(); // clears the turn result
    await page.getByTestId('board-turn').click();
    flop = await solved('flop');
    await press('check', 'check');
    await deal('2c', 'turn');
    turnRows = await invoke(page, 'get_flop_river_bundle', { pathKeys: ['check', 'check'], turnCard: '2c' });
    const root = weightedShares(flop.result.turn_hero, null);
    assert.ok(differ(weightedShares(turnRows.hero, null), root), 'the turn 2c root reads otherwise than the flop root');
    const logged = [];
    const onConsole = (msg) => logged.push(msg.text());
    page.on('console', onConsole);
    const name = `Flop at turn 2c ${Date.now()}`;
    try {
      flopId = await save(name);
    } finally {
      page.off('console', onConsole);
    }
    // The save's log gives the size of the file written, later streets and all.
    const file = await invoke(page, 'load_situation', { id: flopId });
    assert.ok(JSON.parse(file).flopBundles.length > file.length / 2, 'the later streets are most of the file');
    assert.deepEqual(
      logged.filter((t) => t.startsWith('[SAVE] Saved situation')),
      [`[SAVE] Saved situation "${name}" (${(file.length / 1024 / 1024).toFixed(1)}MB)`],
    );

    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.tevloReady === 'true');
    // Settings do not outlive the page; the solve below wants small ones again.
    await chooseSmallSolves(page);
    await load(flopId);
    await assertSharesShown(root, 'flop root after reload and Load');
    assert.deepEqual(problems, []);
  });

  it('steps Back within the river, then to the turn\'s start with the figures it was entered with, then to the flop root', async () => {
    const heroFlop = freqOf(flop.result.turn_hero, 'check');
    const heroTurn = freqOf(turnRows.hero, 'check');
    // The hero at the turn's root: reached by his flop check alone, not by the turn check taken after it.
    const turnRoot = weightedShares(turnRows.hero, heroFlop);
    assert.ok(differ(turnRoot, weightedShares(turnRows.hero, product(heroFlop, heroTurn))), 'the turn check changes the figures');
    await press('check', 'check');
    await deal('2c', 'turn');
    await assertSharesShown(turnRoot, 'turn 2c root as entered');
    await press('check', 'check');
    await deal('7s', 'river');
    const riverRows = await invoke(page, 'get_flop_river_card_bundle', { pathKeys: ['check', 'check'], turnCard: '2c', turnSubPathKeys: ['check', 'check'], riverCard: '7s' });
    // The river's marker names its card without a colon: the code keeps only "RI".
    assert.equal(await page.getByTestId('tree-path-code').textContent(), 'H.CH_V.CH_TU2C_H.CH_V.CH_RI');
    const riverRoot = weightedShares(riverRows.hero, product(heroFlop, heroTurn));
    await assertSharesShown(riverRoot, 'river 7s root');
    await press('check');

    const steps = [
      ['H.CH_V.CH_TU2C_H.CH_V.CH_RI', 'river', riverRoot],
      // Out of the river: the turn street from its start, with its rows and the reach it was entered with.
      ['H.CH_V.CH_TU', 'turn', turnRoot],
      ['ROOT', 'root', weightedShares(flop.result.turn_hero, null)],
    ];
    for (const [code, level, expected] of steps) {
      await page.getByTestId('tree-back').click();
      await waitFor((c) => document.querySelector('[data-testid="tree-path-code"]')?.textContent === c, code, `Back reaches ${code}`);
      const s = await solveState(page);
      assert.deepEqual([s.level, s.pending], [level, null], code);
      if (level === 'turn') {
        assert.deepEqual(s.path, ['Root', 'Hero: Check', 'Villain: Check', '▼ Turn 2c']);
        assert.deepEqual([s.dealtTurn, s.dealtRiver], ['2c', null]);
      }
      await assertSharesShown(expected, code);
    }
    assert.equal(await page.getByTestId('tree-back').isDisabled(), true);
    assert.deepEqual(problems, []);
  });

  it('never reads a loaded flop\'s river or node EVs from another spot\'s solve: it says they are not kept', async () => {
    // Spot A: the same flop with one more hero class, solved after B was saved.
    await page.getByTestId('solve-button').click(); // clears B's result, so the grid edits the range
    await page.getByTestId('hero-cell-JJ').click();
    const a = await solved('flop');
    assert.notEqual(a.solve_id, flop.solve_id);

    await load(flopId);
    const asked = [];
    const record = (r) => {
      const m = /\/invoke\/(get_flop_river_card_bundle|get_local_node_ev)$/.exec(r.url());
      if (m) asked.push(m[1]);
    };
    page.on('request', record);
    try {
      await press('check', 'check');
      await deal('2c', 'turn');
      // The turn's rows are B's own: the load put its bundles back in place.
      await assertSharesShown(weightedShares(turnRows.hero, freqOf(flop.result.turn_hero, 'check')), 'B\'s turn root');
      await press('check', 'check');
      const s = await deal('7s', 'river');
      assert.equal(s.notKept, '7s');
      assert.equal(s.rowsAtNode, 0);
      assert.equal(await page.getByTestId('street-not-kept').textContent(), NOT_KEPT);
      assert.equal(await page.getByTestId('hero-cell-QQ').getAttribute('title'), NOT_KEPT);
      assert.deepEqual(asked, [], 'nothing is asked of solve A');
    } finally {
      page.off('request', record);
    }
    assert.deepEqual(problems, []);
  });
});

describe('a loaded flop in a session that holds no flop solve', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  it('says its river strategies are not kept instead of showing an empty grid', async () => {
    assert.ok(flopId, 'the flop situation of the suite above was saved');
    const held = await invoke(page, 'get_retained_solves');
    assert.deepEqual([held.flop, held.turn], [null, null]);
    try {
      await page.getByTestId('tab-saved').click();
      await page.getByTestId(`saved-load-${flopId}`).click();
      await page.waitForFunction(() => window.__tevloState('solve').solve?.resultShown, null, { timeout: 60000 });
      for (const [edges, card] of [[['check', 'check'], '2c'], [['check', 'check'], '7s']]) {
        for (const key of edges) await page.getByTestId(`tree-edge-${key}`).click();
        await page.getByTestId('pending-card').waitFor();
        await page.getByTestId(`open-card-${card}`).click();
      }
      await page.getByTestId('street-not-kept').waitFor();
      assert.equal(await page.getByTestId('street-not-kept').textContent(), NOT_KEPT);
      const s = await solveState(page);
      assert.deepEqual([s.level, s.dealtRiver, s.notKept, s.rowsAtNode], ['river', '7s', '7s', 0]);
    } finally {
      await invoke(page, 'delete_situation', { id: flopId });
    }
    assert.deepEqual(problems, []);
  });
});
