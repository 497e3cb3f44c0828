// The equity the page shows at a node of a solved river spot: at the root the
// back end's own range equity for the ranges and board solved, below it the
// share of every pair of hero and villain combos, each weighed by both
// players' reach, counted here from the solver's rows. And the bet sizes the
// solver cannot take, refused where they are met.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { invoke, pageState, pageSuite, smallSpot, solveSettled } from './harness.mjs';
import { pairShare } from './showdown.mjs';

// Hands that share cards with each other and with the board Ts 4d 3c 8h Kd,
// so card removal leaves combos different numbers of opponents.
const HERO = ['KK', 'QQ', 'AKo', 'KQs', 'T8o', '65s'];
const VILLAIN = ['AA', 'KQo', 'QJs', '99', 'A5s'];

/** Combo -> frequency of the action whose key reads as `key` (the reply names sizes by percent or by index). */
function freqOf(rows, key) {
  const out = new Map();
  for (const r of rows) {
    const a = r.actions.find((x) => x.action.replace(/^(bet|raise)_\d+$/, '$1_0') === key);
    assert.ok(a, `${r.combo} has a row entry for ${key}`);
    out.set(r.combo, a.frequency);
  }
  return out;
}

describe('node equity, and sizes the solver cannot take', () => {
  let page;
  let problems;
  let input;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await smallSpot(page, HERO, VILLAIN);
    const sent = page.waitForRequest((r) => r.url().endsWith('/invoke/solve'));
    await page.getByTestId('solve-button').click();
    input = (await sent).postDataJSON().input;
    const s = await solveSettled(page);
    assert.equal(s.error, null);
    assert.equal(s.resultShown, true);
  });

  /** The equity the page shows at the node, unrounded, after checking the bar's two figures. */
  async function shownEquity() {
    const hero = (await pageState(page)).solve.nodeEquity;
    assert.equal(typeof hero, 'number');
    assert.equal(await page.getByTestId('range-equity-left').textContent(), `${hero.toFixed(1)}%`);
    assert.equal(await page.getByTestId('range-equity-right').textContent(), `${(100 - hero).toFixed(1)}%`);
    return hero;
  }

  it('shows at the root the back end\'s range equity for the ranges and board solved', async () => {
    assert.deepEqual((await pageState(page)).solve.path, ['Root']);
    const reply = await invoke(page, 'compute_range_equity', {
      input: { hero_range: input.hero_range, villain_ranges: [input.villain_range], board: input.board },
    });
    const shown = await shownEquity();
    assert.ok(Math.abs(shown - reply.hero_range_equity) < 1e-9, `the page shows ${shown}, the back end ${reply.hero_range_equity}`);
  });

  it('shows facing a raise the share of every pair of combos weighed by both players\' reach', async () => {
    const rows = await invoke(page, 'get_strategy_results', { input });
    assert.equal(input.bet_sizes.length, 1, 'one river size');
    for (const key of ['check', 'bet_0', 'raise_0']) await page.getByTestId(`tree-edge-${key}`).click();
    await page.waitForFunction(() => window.__tevloState('solve').solve.path.length === 4);
    // Range weights are all 1: what weighs a combo is its reach, the product of its own player's frequencies on the line.
    const checks = freqOf(rows.hero, 'check');
    const raises = freqOf(rows.hero_facing_bet_by_bet[0], 'raise_0');
    const hero = new Map([...checks].map(([c, f]) => [c, f * (raises.get(c) ?? 0)]));
    const villain = freqOf(rows.villain, 'bet_0');
    const { joint, mean } = pairShare(input.board, hero, villain);
    const shown = await shownEquity();
    assert.ok(Math.abs(shown - joint * 100) < 1e-7, `the page shows ${shown}, every pair weighed ${joint * 100}`);
    // At this node neither the mean of the hero's combos nor the pairs unweighed by reach gives the same figure.
    const ones = (m) => new Map([...m.keys()].map((k) => [k, 1]));
    const unweighed = pairShare(input.board, ones(hero), ones(villain)).joint;
    assert.ok(Math.abs(mean - joint) * 100 > 0.1, `the hero combos' mean ${mean * 100} differs from the pairs' ${joint * 100}`);
    assert.ok(Math.abs(unweighed - joint) * 100 > 0.1, `the pairs without reach ${unweighed * 100} differ from ${joint * 100}`);
  });

  it('refuses a river size chip of "2x" when SOLVE is pressed, and sends nothing', async () => {
    await page.getByTestId('tab-settings').click();
    await page.getByTestId('add-size-river').click();
    await page.getByLabel('River bet size value').fill('2');
    await page.getByLabel('River bet size type').selectOption('bet');
    await page.getByTestId('add-size-confirm-river').click();
    await page.getByRole('button', { name: 'Remove river bet size 2x' }).waitFor();
    await page.getByTestId('tab-workspace').click();
    await page.getByTestId('solve-button').waitFor();
    // SOLVE on the result still shown clears it; the next press solves.
    if ((await pageState(page)).solve.resultShown) await page.getByTestId('solve-button').click();
    const sent = [];
    const onRequest = (r) => /\/invoke\/solve(_turn|_flop)?$/.test(r.url()) && sent.push(r.url());
    page.on('request', onRequest);
    await page.getByTestId('solve-button').click();
    assert.equal(
      await page.getByTestId('solve-error-text').textContent(),
      'River bet size "2x": sizes as a multiple of the previous bet cannot be solved; use % of pot (Settings → Tree Configuration).',
    );
    page.off('request', onRequest);
    assert.deepEqual(sent, []);
    assert.equal(await page.getByTestId('solve-button').isDisabled(), false);
  });

  it('refuses a size of 0 % in Settings when it is entered', async () => {
    await page.getByTestId('tab-settings').click();
    const before = await page.getByTestId('bet-sizes-flop').locator('.bet-chip').count();
    await page.getByTestId('add-size-flop').click();
    await page.getByLabel('Flop bet size value').fill('0');
    assert.equal(await page.getByTestId('add-size-error-flop').textContent(), 'A bet size must be a positive number.');
    assert.equal(await page.getByTestId('add-size-confirm-flop').isDisabled(), true);
    assert.equal(await page.getByTestId('bet-sizes-flop').locator('.bet-chip').count(), before);
    assert.deepEqual((await pageState(page)).app.treeBetSizes.FLOP.filter((c) => !(c.value > 0)), []);
    assert.deepEqual(problems, []);
  });
});
