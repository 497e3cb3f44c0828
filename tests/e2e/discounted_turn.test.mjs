// The discounted method on a turn spot, against the real solver: the Settings
// screen's choice and its presets, a weighted turn spot solved to its target
// with the request, the reply and the page's words agreeing, its figures equal
// to the solver's own rows at the root and on a dealt river (node EVs too),
// saved with its method, loaded and walked again; a saved file whose method
// figures no solve gives loads as CFR+ with a console notice; and CFR+ left as
// it was.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  assertShares,
  chooseSmallSolves,
  chooseSolveMethod,
  freqOf,
  invoke,
  loadSaved,
  nodeEvReply,
  pageState,
  pageSuite,
  pickWeighted,
  pressEdges,
  product,
  saveAndRead,
  sentWeights,
  shownShares,
  solveSettled,
  waitForCellEv,
  waitForState,
  weightedShares,
} from './harness.mjs';
import { saveAndLoadWithMethod, solveToTarget } from './discounted.mjs';

// Small and weighted: the solve reaches 0.5 % of the pot in a few hundred iterations.
const HERO = { QQ: 1, JJ: 0.5, AKo: 1, '65s': 0.25 };
const VILLAIN = { 77: 1, KQs: 0.5, A5s: 1, JTs: 1 };

describe('the discounted method on a turn spot', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
    await chooseSmallSolves(page);
  });

  const solveState = async () => (await pageState(page)).solve;
  const text = (id) => page.getByTestId(id).textContent();
  // The requests the page makes for a running solve's convergence, from now on.
  function recordConvergenceAsks() {
    const asked = [];
    const record = (r) => {
      if (r.url().endsWith('/invoke/get_solve_convergence')) asked.push(r);
    };
    page.on('request', record);
    return { asked, stop: () => page.off('request', record) };
  }

  it('offers CFR+ first and chosen, and the discounted presets as targets with a cap, readable at 1440 × 900 and 1200 × 750', async () => {
    await page.getByTestId('tab-settings').click();
    const panel = page.getByTestId('solver-performance');
    await panel.waitFor();
    const radios = (group) =>
      panel.locator(`[aria-label="${group}"] [role="radio"]`).evaluateAll((list) => list.map((b) => [b.textContent, b.getAttribute('aria-checked')]));
    assert.deepEqual(await radios('Solve Method'), [
      ['CFR+', 'true'],
      ['Discounted (faster)', 'false'],
    ]);
    // The small solve settings chose Quick: its CFR+ text, and no word on methods.
    assert.equal(
      await text('quality-text'),
      "Fastest pass, for rough guidance: 1,500 flop and 4,000 turn iterations (a river spot runs Normal's 9,000). Expected accuracy below Normal. Measured: 11.5% of the pot on a medium flop, 0.94% on a wide turn spot.",
    );
    assert.equal(await page.getByTestId('method-text').count(), 0);

    await page.getByTestId('method-discounted').click();
    const expected = {
      quick: 'Stops when exploitability reaches 1% of the pot, or after 500 iterations.',
      pro: 'Stops when exploitability reaches 0.3% of the pot, or after 2000 iterations.',
      normal: 'Stops when exploitability reaches 0.5% of the pot, or after 1000 iterations.',
    };
    for (const [preset, words] of Object.entries(expected)) {
      await page.getByTestId(`quality-${preset}`).click();
      assert.equal(await text('quality-text'), words);
    }
    assert.equal(await text('method-text'), 'Flop and turn solves stop at the target below; river solves use CFR+.');
    assert.deepEqual(await radios('Solve Method'), [
      ['CFR+', 'false'],
      ['Discounted (faster)', 'true'],
    ]);

    for (const [width, height] of [
      [1440, 900],
      [1200, 750],
    ]) {
      await page.setViewportSize({ width, height });
      const box = await panel.boundingBox();
      // Both choices and the preset's text sit inside the panel, within the window's width.
      for (const id of ['method-cfr_plus', 'method-discounted', 'quality-pro', 'quality-text']) {
        const b = await page.getByTestId(id).boundingBox();
        assert.ok(b.x >= box.x && b.x + b.width <= box.x + box.width + 0.5, `${id} at ${width} × ${height} lies inside the panel`);
        assert.ok(b.x + b.width <= width, `${id} at ${width} × ${height} lies inside the window`);
      }
      await page.screenshot({ path: `/tmp/discounted_settings_${width}.png` }).catch(() => {});
    }
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.getByTestId('tab-workspace').click();
    await page.getByTestId('solve-button').waitFor();
    assert.deepEqual(problems, []);
  });

  let result;
  let input;
  let method;
  let hero;

  const assertShown = async (expected, what) => assertShares(await shownShares(page, Object.keys(expected)), expected, what);
  const root = () => weightedShares(result.turn_hero, hero);

  /**
   * Walks check, check to the river 2c: its root shows the retained solve's
   * rows weighed by what reaches it, and the EV view its node EV; Back leaves
   * the river for the turn's line, and the crumb leads to the root's own rows.
   */
  async function walkRiverAndBack(where) {
    await pressEdges(page, 'check', 'check');
    const nodeEv = nodeEvReply(page, 'get_local_node_ev_turn', '2c');
    await page.getByTestId('open-card-2c').click();
    await waitForState(page, () => window.__tevloState('solve').solve.level === 'river' && !window.__tevloState('solve').solve.loading, null, `${where}: the river 2c is dealt`);
    assert.equal((await solveState()).notKept, null);
    const riverRows = await invoke(page, 'get_turn_river_bundle', { turnSubPathKeys: ['check', 'check'], riverCard: '2c' });
    await assertShown(weightedShares(riverRows.hero, product(hero, freqOf(result.turn_hero, 'check'))), `${where}: river 2c root`);
    const ev = await nodeEv;
    assert.equal(typeof ev.hero_ev.QQ, 'number');
    await page.getByTestId('view-ev').click();
    await waitForCellEv(page, 'hero-cell-QQ', ev.hero_ev.QQ);
    await page.getByTestId('view-strategy').click();

    await page.getByTestId('tree-back').click();
    await waitForState(page, () => window.__tevloState('solve').solve.dealtRiver === null, null, `${where}: Back leaves the river`);
    assert.deepEqual((await solveState()).path, ['Root', 'Hero: Check', 'Villain: Check']);
    await page.getByTestId('tree-crumb-0').click();
    await waitForState(page, () => window.__tevloState('solve').solve.path.length === 1, null, `${where}: the root is shown`);
    await assertShown(root(), `${where}: turn root again`);
  }

  it('solves a weighted turn spot to its target, says so, and shows the solver\'s rows at the root and on a dealt river', async () => {
    await pickWeighted(page, 'hero', HERO);
    await pickWeighted(page, 'villain', VILLAIN);
    // The default board without its river: a turn spot.
    await page.getByTestId('board-river').click();
    ({ input, result, method } = await solveToTarget(page, 'turn', 0.5, 1000));
    // Every combo weighed by the weight it was sent with.
    hero = sentWeights(input.hero_range, input.hero_range_weights);
    assert.deepEqual([...new Set(hero.values())].sort(), [0.25, 0.5, 1]);
    await page.screenshot({ path: '/tmp/discounted_turn_solved.png' }).catch(() => {});
    await assertShown(root(), 'turn root');
    await walkRiverAndBack('solved');
    assert.deepEqual(problems, []);
  });

  it('saves the result with its method, target and exploitability, and loads and walks it as solved', async () => {
    const doc = await saveAndLoadWithMethod(page, 'Discounted turn', method);
    // Written after the result, before the flop bundles the back end writes into a file's end.
    assert.deepEqual(Object.keys(doc).slice(-2), ['solveMethod', 'flopBundles']);
    await assertShown(root(), 'loaded turn root');
    // The back end still holds the solve: the river is read from it again.
    await walkRiverAndBack('loaded');
    assert.deepEqual(problems, []);
  });

  it('drops a saved solveMethod whose figures no solve gives, saying so on the console, and shows the result as CFR+', async () => {
    const { id, name, doc } = await saveAndRead(page, 'Discounted turn, tampered');
    const notices = [];
    const listen = (msg) => {
      if (msg.type() === 'warning' && msg.text().startsWith('[LOAD]')) notices.push(msg.text());
    };
    page.on('console', listen);
    try {
      for (const [what, solveMethod, figure] of [
        ['a negative exploitability', { ...method, exploitability_pct: -5 }, 'its exploitability -5 is not a share of the pot of 0 or more'],
        ['a target of 1e308', { ...method, target_exploitability: 1e308 }, 'its target 1e+308 is not a share of the pot above 0 and at most 100%'],
      ]) {
        await invoke(page, 'save_situation', { id, payload: JSON.stringify({ ...doc, solveMethod }) });
        notices.length = 0;
        const s = await loadSaved(page, id);
        assert.equal(s.resultMethod, null, what);
        assert.equal(await text('solve-chip'), `Loaded “${name}”`);
        assert.match(await text('solve-status-detail'), /^saved /, what);
        for (let i = 0; i < 100 && notices.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
        assert.deepEqual(notices, [`[LOAD] The situation's solveMethod is dropped: ${figure}. Its result reads as solved with CFR+.`], what);
      }
    } finally {
      page.off('console', listen);
      await invoke(page, 'delete_situation', { id });
    }
    assert.deepEqual(problems, []);
  });

  it('leaves a CFR+ solve as it was: no method in the request, no convergence asked, its progress and result said as before', async () => {
    await page.getByTestId('solve-button').click(); // clears the loaded result
    assert.equal((await solveState()).resultShown, false);
    await chooseSolveMethod(page, 'cfr_plus', 'quick');
    const asks = recordConvergenceAsks();
    try {
      const sent = page.waitForRequest((r) => r.url().endsWith('/invoke/solve_turn'));
      await page.getByTestId('solve-button').click();
      const cfr = (await sent).postDataJSON().input;
      assert.deepEqual(Object.keys(cfr), ['hero_range', 'villain_range', 'hero_range_weights', 'villain_range_weights', 'board', 'pot', 'stack', 'turn_bet_sizes', 'river_bet_sizes', 'iterations', 'warmup_iters']);
      assert.equal(cfr.iterations, 4000);
      const s = await solveSettled(page);
      assert.equal(s.error, null);
      assert.equal(s.resultMethod, null);
      assert.match(await text('solve-chip'), /^✓ 100% • \d+\.\ds$/);
      assert.equal(await page.getByTestId('solve-status-detail').count(), 0);
      const status = await invoke(page, 'get_turn_solve_status');
      assert.equal('method' in status.result, false);
      assert.deepEqual(asks.asked.map((r) => r.url()), []);
    } finally {
      asks.stop();
    }
    assert.deepEqual(problems, []);
  });
});
