// Edits on the Ranges and Settings screens show in the page state.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pageState, pageSuite } from './harness.mjs';

const PAIRS = ['AA', 'KK', 'QQ', 'JJ', 'TT', '99', '88', '77', '66', '55', '44', '33', '22'];

describe('page state after edits', () => {
  let page;
  let problems;

  pageSuite((opened) => {
    ({ page, problems } = opened);
  });

  const ranges = async () => (await pageState(page)).ranges;
  const betSizes = async () => (await pageState(page)).app.treeBetSizes;

  it('a chart cell edit rescales its mix and deselects the chart', async () => {
    await page.getByTestId('tab-ranges').click();
    await page.getByTestId('screen-ranges').waitFor();
    assert.equal((await ranges()).selectedChartId, 'utg-rfi-50');

    await page.getByTestId('chart-cell-AA').dispatchEvent('pointerdown');
    await page.getByTestId('selected-hand-name').waitFor();
    assert.equal((await ranges()).selectedHand, 'AA');

    await page.getByTestId('mix-slider-call').fill('100');
    let r = await ranges();
    assert.equal(r.strategy.call.AA, 100);
    for (const a of ['fold', 'raiseSmall', 'raiseStandard', 'raiseAllIn']) {
      assert.ok(!r.strategy[a].AA, `AA still has ${a}`);
    }
    assert.equal(r.selectedChartId, null);
    assert.equal(await page.getByTestId('mix-value-call').innerText(), '100');

    // A pure fold takes the class out of every map.
    await page.getByTestId('mix-slider-fold').fill('100');
    r = await ranges();
    for (const a of ['fold', 'call', 'raiseSmall', 'raiseStandard', 'raiseAllIn']) {
      assert.equal(r.strategy[a].AA, undefined, `AA left in ${a}`);
    }
    assert.equal(await page.getByTestId('chart-cell-AA').getAttribute('data-played'), '0');
  });

  it('the Pocket preset on a vs-open chart gives the pairs as pure calls', async () => {
    await page.getByTestId('chart-item-mp-vs-utg-20').click();
    assert.equal((await ranges()).selectedChartId, 'mp-vs-utg-20');
    await page.getByTestId('preset-Pocket').click();
    const r = await ranges();
    assert.deepEqual(Object.keys(r.strategy.call).sort(), [...PAIRS].sort());
    assert.ok(Object.values(r.strategy.call).every((v) => v === 100));
    assert.deepEqual(r.strategy.raiseStandard, {});
    assert.equal(r.selectedCombos, 78);
    assert.equal(await page.getByTestId('selected-combos').innerText(), '78 / 1326');
  });

  it('removing and adding bet-size chips changes the tree bet sizes', async () => {
    await page.getByTestId('tab-settings').click();
    await page.getByTestId('screen-settings').waitFor();
    const initial = [
      { value: 30, type: 'pot' },
      { value: 80, type: 'pot' },
    ];
    assert.deepEqual(await betSizes(), { FLOP: initial, TURN: initial, RIVER: initial });

    await page.getByRole('button', { name: 'Remove flop bet size 30%' }).click();
    assert.deepEqual((await betSizes()).FLOP, [{ value: 80, type: 'pot' }]);

    await page.getByTestId('add-size-river').click();
    await page.getByLabel('River bet size value').fill('150');
    await page.getByTestId('add-size-confirm-river').click();
    assert.deepEqual((await betSizes()).RIVER, [...initial, { value: 150, type: 'pot' }]);
    assert.ok(await page.getByRole('button', { name: 'Remove river bet size 150%' }).isVisible());

    await page.getByTestId('add-size-turn').click();
    await page.getByLabel('Turn bet size value').fill('2');
    await page.getByLabel('Turn bet size type').selectOption('bet');
    await page.getByTestId('add-size-confirm-turn').click();
    assert.deepEqual((await betSizes()).TURN, [...initial, { value: 2, type: 'bet' }]);

    // The application state outlives the screen.
    await page.getByTestId('tab-workspace').click();
    await page.getByTestId('screen-workspace').waitFor();
    await page.getByTestId('tab-settings').click();
    await page.getByTestId('screen-settings').waitFor();
    assert.deepEqual((await betSizes()).FLOP, [{ value: 80, type: 'pot' }]);
    assert.ok(await page.getByRole('button', { name: 'Remove turn bet size 2x' }).isVisible());
  });

  it('produced no console errors or policy violations', () => {
    assert.deepEqual(problems, []);
  });
});
