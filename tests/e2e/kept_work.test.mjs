// A visit to another tab costs the player nothing: the workspace's board, a
// running solve's wait, the result and the tree position are there on coming
// back, and a bet size changed meanwhile marks the result as the previous
// spot's, as a change on the workspace does.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pageState, pageSuite, solveSettled } from './harness.mjs';

describe('the workspace across visits to other tabs', () => {
  let page;
  let problems;
  let server;
  pageSuite(async (opened) => {
    ({ page, problems, server } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  const board = async () => (await page.evaluate(() => window.__tevloState('workspace'))).workspace.board;
  const solve = async () => (await pageState(page)).solve;

  async function visit(tab) {
    await page.getByTestId(`tab-${tab}`).click();
    await page.getByTestId(`screen-${tab}`).waitFor();
    if (tab === 'workspace') await page.getByTestId('solve-button').waitFor();
  }

  it('keeps a board set on the workspace through a visit to Settings', async () => {
    await page.getByTestId('board-turn').click();
    assert.deepEqual(await board(), ['Ts', '4d', '3c']);
    await visit('settings');
    assert.equal(await page.getByTestId('workspace').isVisible(), false, 'the workspace is not shown on Settings');
    await visit('workspace');
    assert.deepEqual(await board(), ['Ts', '4d', '3c']);
  });

  it('waits for a flop solve through a visit to Settings, then keeps its result and tree position through every tab', async () => {
    // Two flop sizes, one on the turn and the river, Quick, and ranges wide
    // enough that the solve is still iterating when the page first reads its
    // progress, also on a fast machine.
    await visit('settings');
    await page.getByTestId('bet-chip-turn-0').click();
    await page.getByTestId('bet-chip-river-0').click();
    await page.getByTestId('quality-quick').click();
    await visit('workspace');
    for (const cls of ['QQ', 'JJ', 'AKs', 'AQs', 'T9s']) await page.getByTestId(`hero-cell-${cls}`).click();
    for (const cls of ['88', '77', 'KQs', 'AJs']) await page.getByTestId(`villain-cell-${cls}`).click();

    await page.getByTestId('solve-button').click();
    await page.waitForFunction(() => {
      const s = window.__tevloState('solve').solve;
      return (s.backgroundSolving && s.iteration && s.iteration.current > 0) || s.resultShown || s.error;
    }, null, { timeout: 120000 });
    // Frozen, the back end can neither end the solve nor answer the page: the
    // solve is still running when the player comes back, and only what the
    // page kept of its wait can be shown then.
    server.pause();
    let s;
    try {
      s = await solve();
      assert.equal(s.error, null);
      assert.equal(s.resultShown, false, 'the solve was running when Settings was opened');
      const before = s.iteration;
      await visit('settings');
      // The page goes on asking after the solve while off the workspace.
      await page.waitForRequest((r) => /\/invoke\/(get_solver_progress|get_flop_solve_status)$/.test(r.url()));
      await visit('workspace');
      s = await solve();
      assert.equal(s.earlier, false, 'the solve is still this page\'s');
      assert.equal(s.backgroundSolving, true, 'the solve is still shown as running');
      assert.equal(s.resultShown, false);
      assert.equal(s.error, null);
      assert.ok(s.iteration && s.iteration.total === before.total && s.iteration.current >= before.current, `the progress read before the visit is kept: ${JSON.stringify(s.iteration)}`);
      const chip = await page.getByTestId('solve-chip').textContent();
      const m = /^(?:Solving (\d+)%|Finishing the result…) • \d+s$/.exec(chip);
      assert.ok(m, `the chip reads "${chip}"`);
      if (m[1] !== undefined) assert.equal(Number(m[1]), Math.round((s.iteration.current / s.iteration.total) * 100), 'the percentage of the iteration read');
      assert.equal(await page.getByTestId('solve-button').textContent(), 'Solving...');
      assert.equal(await page.getByTestId('stop-solve').isEnabled(), true, 'Stop is available');
    } finally {
      server.resume();
    }
    s = await solveSettled(page);
    assert.equal(s.error, null);
    assert.equal(s.resultShown, true);
    assert.equal(s.backgroundSolving, false);
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVED');

    await page.getByTestId('tree-edge-check').click();
    await page.waitForFunction(() => window.__tevloState('solve').solve.path.length === 2);
    const path = (await solve()).path;
    const node = (await solve()).nodeId;
    for (const tab of ['import', 'ranges', 'saved', 'settings', 'help']) {
      await visit(tab);
      await visit('workspace');
      s = await solve();
      assert.deepEqual(s.path, path, `the path after a visit to ${tab}`);
      assert.equal(s.nodeId, node);
      assert.equal(s.resultShown, true);
      assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVED', `after a visit to ${tab}`);
    }
    assert.deepEqual(await board(), ['Ts', '4d', '3c']);
  });

  it('marks the result as the previous spot\'s after a bet size is changed in Settings', async () => {
    await visit('settings');
    await page.getByTestId('bet-chip-flop-1').click();
    await visit('workspace');
    assert.equal(await page.getByTestId('solve-chip').textContent(), 'Result of the previous spot');
    assert.equal(
      await page.getByTestId('solve-status-detail').textContent(),
      'The bet sizes changed since it was solved; press SOLVE to solve this spot.',
    );
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVE');
    // Put back as solved, it is this spot's result again.
    await visit('settings');
    await page.getByTestId('add-size-flop').click();
    await page.getByTestId('add-size-value-flop').fill('80');
    await page.getByTestId('add-size-confirm-flop').click();
    await visit('workspace');
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVED');
    assert.deepEqual(problems, []);
  });
});
