// The page's states tell the truth, against the real solver: a stop is waited
// for (SOLVE stays disabled, no second job starts, the stopped result is shown
// as stopped and never as a later solve's); a result whose board was changed
// no longer says SOLVED; a street whose rows are on their way says it is
// loading; a saved flop comes back with its later streets; a solve that ends
// while a loaded situation is on screen is said to have ended, not shown.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { invoke, pageSuite, smallSpot, solveSettled } from './harness.mjs';

const solveState = (page) => page.evaluate(() => window.__tevloState('solve').solve);

/** Counts the solve commands the page sends from now on. */
function countSolves(page) {
  const sent = [];
  page.on('request', (r) => {
    const m = /\/invoke\/(solve|solve_flop|solve_turn)$/.exec(r.url());
    if (m) sent.push(m[1]);
  });
  return sent;
}

describe('Stop followed at once by SOLVE', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  async function startAndStop() {
    await page.getByTestId('solve-button').click();
    await page.waitForFunction(
      () => {
        const s = window.__tevloState('solve').solve;
        return (s.backgroundSolving && s.iteration && s.iteration.current > 0) || s.resultShown || s.error;
      },
      null,
      { timeout: 240000 },
    );
    const s = await solveState(page);
    assert.equal(s.error, null);
    assert.equal(s.resultShown, false, 'the solve was still running at its first reported iteration');
    await page.getByTestId('stop-solve').click();
    // SOLVE pressed at once, as a user does while the stop is pending.
    await page.getByTestId('solve-button').dispatchEvent('click');
  }

  it('waits for the stopped job, starts no other, shows the stopped result as stopped, and leaves nothing running', async () => {
    const sent = countSolves(page);
    // A flop spot at the Normal preset: far from done at its first iteration.
    await page.getByTestId('board-turn').click();
    for (const cls of ['QQ', 'AKs', 'T9s']) await page.getByTestId(`hero-cell-${cls}`).click();
    for (const cls of ['77', 'KQs']) await page.getByTestId(`villain-cell-${cls}`).click();
    await startAndStop();

    const pending = await solveState(page);
    if (!pending.resultShown) {
      assert.equal(pending.stopping, true);
      assert.equal(await page.getByTestId('solve-button').textContent(), 'Stopping...');
      assert.equal(await page.getByTestId('solve-button').isDisabled(), true);
      assert.match(await page.getByTestId('solve-chip').textContent(), /^Stopping… at iteration \d+$/);
    }
    const s = await solveSettled(page);
    assert.equal(s.error, null);
    assert.deepEqual(sent, ['solve_flop'], 'SOLVE during the stop sent nothing');
    const label = await page.getByTestId('solve-button').textContent();
    assert.match(label, /^Stopped at iteration \d+ of 4000$/, 'a stopped result never says SOLVED');
    assert.match(await page.getByTestId('solve-chip').textContent(), /\(partial result\)$/);
    const status = await invoke(page, 'get_flop_solve_status');
    assert.notEqual(status.status, 'running', 'no job runs that the page does not show');

    // A new solve shows its own progress, never the stopped job's result.
    await page.getByTestId('solve-button').click(); // clears the shown result
    await page.evaluate(() => {
      window.__shownWhileSolving = [];
      const note = () => {
        const s = window.__tevloState('solve').solve;
        if (s.backgroundSolving && s.resultShown) window.__shownWhileSolving.push(document.querySelector('[data-testid="solve-button"]')?.textContent);
      };
      window.__noteTimer = setInterval(note, 50);
    });
    await startAndStop();
    const second = await solveSettled(page);
    await page.evaluate(() => clearInterval(window.__noteTimer));
    assert.deepEqual(await page.evaluate(() => window.__shownWhileSolving), [], 'no result was shown while the new solve ran');
    assert.equal(second.error, null);
    assert.deepEqual(sent, ['solve_flop', 'solve_flop']);
    assert.match(await page.getByTestId('solve-button').textContent(), /^Stopped at iteration \d+ of 4000$/);
    assert.notEqual((await invoke(page, 'get_flop_solve_status')).status, 'running');
    assert.deepEqual(problems, []);
  });
});

describe('a result and the spot it was solved for', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await smallSpot(page, ['QQ'], ['77']);
  });

  it('no longer says SOLVED once the board changes, and SOLVE then solves the new board', async () => {
    const sent = countSolves(page);
    await page.getByTestId('solve-button').click();
    let s = await solveSettled(page);
    assert.equal(s.error, null);
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVED');

    // The river slot clicked: four cards on the board.
    await page.getByTestId('board-river').click();
    await page.waitForFunction(() => window.__tevloState('solve').solve.stale.length > 0);
    s = await solveState(page);
    assert.deepEqual(s.stale, ['board']);
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVE');
    assert.equal(await page.getByTestId('solve-chip').textContent(), 'Result of the previous spot');
    assert.match(await page.getByTestId('solve-status-detail').textContent(), /^The board changed since it was solved/);
    assert.equal(await page.getByText('SOLVED', { exact: true }).count(), 0);
    assert.equal(await page.getByText(/✓ 100%/).count(), 0);
    await page.getByTestId('tree-stale').waitFor();
    assert.match(await page.getByTestId('hero-cell-QQ').getAttribute('title'), /^Result of the previous spot: /);

    // SOLVE solves the spot now entered: a turn spot.
    await page.getByTestId('solve-button').click();
    await page.waitForFunction(() => {
      const v = window.__tevloState('solve').solve;
      return (v.resultShown && v.kind === 'turn' && v.stale.length === 0) || v.error;
    }, null, { timeout: 240000 });
    s = await solveState(page);
    assert.equal(s.error, null);
    assert.deepEqual(sent, ['solve', 'solve_turn']);
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVED');
    assert.deepEqual(problems, []);
  });
});

describe('a street whose rows are on their way, and a saved flop loaded back', () => {
  let page;
  let problems;
  let server;
  pageSuite(async (opened) => {
    ({ page, problems, server } = opened);
    await smallSpot(page, ['QQ'], ['77']);
    await page.getByTestId('board-turn').click();
  });

  async function checkThrough() {
    await page.getByTestId('tree-edge-check').click();
    await page.getByTestId('tree-edge-check').click();
  }

  async function dealTurn(card) {
    await checkThrough();
    await page.getByTestId('pending-card').waitFor();
    await page.getByTestId(`open-card-${card}`).click();
    await page.waitForFunction(() => {
      const s = window.__tevloState('solve').solve;
      return s.level === 'turn' && !s.loading && s.rowsAtNode > 0;
    }, null, { timeout: 60000 });
  }

  it('says the river is loading, with no figures of the turn, until its rows arrive', async () => {
    await page.getByTestId('solve-button').click();
    const s = await solveSettled(page);
    assert.equal(s.error, null);
    await dealTurn('2c');
    await checkThrough();
    await page.getByTestId('pending-card').waitFor();

    // The river's rows held back until the page has been looked at.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route(`${server.origin}/invoke/get_flop_river_card_bundle`, async (route) => {
      await held;
      await route.continue();
    });
    await page.getByTestId('open-card-9h').click();
    await page.getByTestId('street-loading').waitFor();
    let v = await solveState(page);
    assert.equal(v.loading, 'River 9h');
    assert.equal(v.path.at(-1), '▼ River 9h');
    assert.equal(v.rowsAtNode, 0, 'no rows of the turn under the river');
    assert.equal(await page.getByTestId('street-loading').textContent(), 'Loading the River 9h strategy…');
    assert.equal(await page.getByTestId('hero-cell-QQ').textContent(), 'QQ…');
    assert.equal(await page.getByTestId('strategy-views-loading').textContent(), 'Loading the River 9h strategy…');
    release();
    await page.getByTestId('street-loading').waitFor({ state: 'detached' });
    v = await solveState(page);
    assert.equal(v.loading, null);
    assert.ok(v.rowsAtNode > 0, 'the river rows arrived');
    await page.unroute(`${server.origin}/invoke/get_flop_river_card_bundle`);
    assert.deepEqual(problems, []);
  });

  it('saves the solved flop and loads it back with its later streets, though the stores were emptied', async () => {
    const name = `Flop ${Date.now()}`;
    await page.getByTestId('save-situation').click();
    await page.getByTestId('save-name').fill(name);
    await page.getByTestId('save-confirm').click();
    await page.getByTestId('save-dialog').waitFor({ state: 'detached', timeout: 120000 });
    const { id } = (await page.evaluate(() => window.__tevloState('app'))).app.savedSituations.find((e) => e.name === name);

    await page.getByTestId('solve-button').click(); // clears the shown result
    const emptied = await invoke(page, 'import_flop_bundles', { data: '{"path_bundles":null,"river_bundles":null,"river_cards":null}' });
    assert.equal(emptied, null);
    assert.deepEqual(await invoke(page, 'get_flop_river_bundles'), []);

    await page.getByTestId('tab-saved').click();
    await page.getByTestId(`saved-load-${id}`).click();
    await page.waitForFunction(() => window.__tevloState('tab').tab === 'workspace' && window.__tevloState('solve').solve.resultShown, null, {
      timeout: 120000,
    });
    assert.equal(await page.getByTestId('solve-chip').textContent(), `Loaded “${name}”`);
    assert.deepEqual((await solveState(page)).stale, []);
    await dealTurn('5h');
    assert.equal(await invoke(page, 'delete_situation', { id }), null);
    assert.deepEqual(problems, []);
  });
});

describe('a solve that ends while a loaded situation is on screen', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  // It is stopped below: said as stopped.
  const NOTICE = "The earlier spot's solve has stopped; its partial result was not shown. The situation on screen stays: solve that spot again to see its result.";

  it('keeps the loaded situation, says the earlier spot\'s solve ended without its result shown, and Dismiss takes that away', async () => {
    // A river spot, solved and saved.
    for (const cls of ['QQ', 'AKs', 'T9s']) await page.getByTestId(`hero-cell-${cls}`).click();
    for (const cls of ['77', 'KQs']) await page.getByTestId(`villain-cell-${cls}`).click();
    await page.getByTestId('solve-button').click();
    let s = await solveSettled(page);
    assert.equal(s.error, null);
    const name = `River ${Date.now()}`;
    await page.getByTestId('save-situation').click();
    await page.getByTestId('save-name').fill(name);
    await page.getByTestId('save-confirm').click();
    await page.getByTestId('save-dialog').waitFor({ state: 'detached', timeout: 120000 });
    const { id } = (await page.evaluate(() => window.__tevloState('app'))).app.savedSituations.find((e) => e.name === name);
    const board = (await page.evaluate(() => window.__tevloState('workspace'))).workspace.board;

    // Its flop at the Normal preset: far from done at its first iteration, when the river spot is loaded.
    await page.getByTestId('board-turn').click();
    await page.getByTestId('solve-button').click();
    await page.waitForFunction(
      () => {
        const v = window.__tevloState('solve').solve;
        return (v.backgroundSolving && v.iteration && v.iteration.current > 0) || v.error || (v.resultShown && v.stale.length === 0);
      },
      null,
      { timeout: 240000 },
    );
    s = await solveState(page);
    assert.equal(s.error, null);
    assert.equal(s.backgroundSolving, true, 'the flop solve runs');
    await page.getByTestId('tab-saved').click();
    await page.getByTestId(`saved-load-${id}`).click();
    await page.waitForFunction(() => window.__tevloState('tab').tab === 'workspace' && window.__tevloState('solve').solve.resultShown, null, { timeout: 120000 });
    s = await solveState(page);
    assert.equal(s.earlier, true);
    assert.match(await page.getByTestId('solve-chip').textContent(), /^A solve started earlier is running • \d+s$/);

    // Stopped, it ends with a partial result: said, never shown over the loaded spot.
    await page.getByTestId('stop-solve').click();
    await page.waitForFunction(() => {
      const v = window.__tevloState('solve').solve;
      return (!v.backgroundSolving && v.notice !== null) || v.error;
    }, null, { timeout: 240000 });
    s = await solveState(page);
    assert.equal(s.error, null);
    assert.equal(s.notice, NOTICE);
    assert.equal(await page.getByTestId('solve-notice-text').textContent(), NOTICE);
    assert.equal(await page.getByTestId('solve-chip').textContent(), `Loaded “${name}”`);
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVED');
    assert.deepEqual((await page.evaluate(() => window.__tevloState('workspace'))).workspace.board, board);
    assert.notEqual((await invoke(page, 'get_flop_solve_status')).status, 'running', 'no job runs that the page does not show');

    await page.getByTestId('solve-notice-dismiss').click();
    await page.getByTestId('solve-notice').waitFor({ state: 'detached' });
    assert.equal((await solveState(page)).notice, null);
    assert.equal(await page.getByTestId('solve-chip').textContent(), `Loaded “${name}”`);
    assert.equal(await invoke(page, 'delete_situation', { id }), null);
    assert.deepEqual(problems, []);
  });
});
