// A river spot solved through the page shows the solver's strategy, and the
// tree can be walked; a refused solve shows the error panel.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pageState, pageSuite } from './harness.mjs';

describe('solving through the page', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  const solve = async () => (await pageState(page)).solve;

  it('solves the default river board and walks the strategy tree', async () => {
    for (const cls of ['AKs', 'QQ', 'JTs', '98s']) await page.getByTestId(`hero-cell-${cls}`).click();
    for (const cls of ['KQs', 'TT', 'A5s', '77']) await page.getByTestId(`villain-cell-${cls}`).click();
    await page.getByTestId('solve-button').click();
    await page.waitForFunction(() => {
      const s = window.__tevloState().solve;
      return s && (s.resultShown || s.error);
    }, null, { timeout: 120000 });
    let s = await solve();
    assert.equal(s.error, null);
    assert.equal(s.resultShown, true);
    assert.deepEqual(s.path, ['Root']);
    assert.ok(s.rowsAtNode > 0, 'the root has the solver rows');
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVED');

    // The hero's range-weighted frequencies at the root add up to 100%.
    const freqs = await page.locator('[data-testid^="tree-freq-"]').allTextContents();
    const total = freqs.map((t) => Number(/([\d.]+)%$/.exec(t)[1])).reduce((a, b) => a + b, 0);
    assert.ok(Math.abs(total - 100) < 0.5, `frequencies sum to ${total}`);

    await page.getByTestId('tree-edge-bet_0').click();
    s = await solve();
    assert.deepEqual(s.path, ['Root', 'Hero: Bet 30%']);
    assert.ok(s.rowsAtNode > 0, 'the villain facing the bet has rows');
    assert.match(await page.getByTestId('tree-actor').textContent(), /Villain to act/);
    await page.getByTestId('tree-mdf').waitFor();

    await page.getByTestId('tree-back').click();
    assert.deepEqual((await solve()).path, ['Root']);

    // SOLVE on a shown result clears it.
    await page.getByTestId('solve-button').click();
    assert.equal((await solve()).resultShown, false);
    assert.deepEqual(problems, []);
  });

  it('refuses a flop solve without a flop and shows why', async () => {
    await page.getByTestId('board-flop').click();
    await page.getByTestId('solve-button').click();
    await page.getByTestId('solve-error').waitFor();
    assert.equal(await page.getByTestId('solve-error-text').textContent(), 'Flop solver needs at least 3 board cards (flop only).');
    await page.getByTestId('solve-error-dismiss').click();
    assert.equal(await page.getByTestId('solve-error').count(), 0);
  });
});
