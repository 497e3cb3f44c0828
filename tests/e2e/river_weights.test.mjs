// A river result's page figures weigh each combo by the class weight the
// solve was sent, as the turn's and the flop's do: the range-wide strategy at
// a node and the node's equity, recomputed here from the solver's own rows and
// the weights in the request.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pageState, pageSuite, shownShares, solveSettled } from './harness.mjs';
import { pairShare } from './showdown.mjs';

const HERO = ['QQ', 'JJ', '99', 'AKo'];
const VILLAIN = ['88', 'KQs', 'AKo', '76s'];

/** Combo -> the weight sent with it. */
const weightsOf = (combos, weights) => new Map(combos.map((c, i) => [c, weights[i]]));

/** Σ w × freq / Σ w per action, the action taken by its place in the row (the node's edges in order). */
function sharesByPlace(rows, weight) {
  const n = rows[0].actions.length;
  const sums = new Array(n).fill(0);
  let total = 0;
  for (const r of rows) {
    const w = weight(r.combo);
    total += w;
    r.actions.forEach((a, g) => (sums[g] += w * a.frequency));
  }
  return sums.map((x) => x / total);
}

/** Combo -> frequency of the named action. */
function freqOf(rows, action) {
  return new Map(
    rows.map((r) => {
      const a = r.actions.find((x) => x.action === action);
      assert.ok(a, `${r.combo} has a row entry for ${action}`);
      return [r.combo, a.frequency];
    }),
  );
}

describe('a river result weighed by the class weights sent', () => {
  let page;
  let problems;
  let input;
  let reply;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
    for (const cls of HERO) await page.getByTestId(`hero-cell-${cls}`).click();
    for (const cls of VILLAIN) await page.getByTestId(`villain-cell-${cls}`).click();
    await page.getByTestId('villain-cell-76s').click({ button: 'right' });
    await page.getByTestId('weight-popup-25').click();
    await page.keyboard.press('Escape');
    const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/solve'), { timeout: 240000 });
    await page.getByTestId('solve-button').click();
    const response = await answered;
    input = JSON.parse(response.request().postData()).input;
    reply = await response.json();
    const s = await solveSettled(page);
    assert.equal(s.error, null);
    assert.equal(s.resultShown, true);
  });

  it('sent the default river with 76s at 25 %', () => {
    assert.deepEqual(input.board, ['Ts', '4d', '3c', '8h', 'Kd']);
    const villain = weightsOf(input.villain_range, input.villain_range_weights);
    for (const [combo, w] of villain) assert.equal(w, combo.startsWith('7') && combo[1] === combo[3] ? 0.25 : 1, combo);
    assert.ok(input.hero_range_weights.every((w) => w === 1));
  });

  it('shows the villain\'s strategy after the hero\'s check weighed by the weights sent', async () => {
    await page.getByTestId('tree-edge-check').click();
    await page.waitForFunction(() => window.__tevloState('solve').solve.path.length === 2);
    const villain = weightsOf(input.villain_range, input.villain_range_weights);
    const expected = sharesByPlace(reply.villain, (c) => villain.get(c));
    const unweighted = sharesByPlace(reply.villain, () => 1);
    const shown = await shownShares(page, ['check', 'bet_0', 'bet_1']);
    const figures = [shown.check, shown.bet_0, shown.bet_1];
    console.log(`villain after check: shown ${figures.map((f) => (f * 100).toFixed(1)).join('/')}, weighted ${expected.map((f) => (f * 100).toFixed(2)).join('/')}, unweighted ${unweighted.map((f) => (f * 100).toFixed(2)).join('/')}`);
    expected.forEach((f, g) => assert.ok(Math.abs(figures[g] - f) <= 0.00051, `action ${g}: the page shows ${figures[g] * 100}, weighted ${f * 100}`));
    assert.ok(expected.some((f, g) => Math.abs(f - unweighted[g]) > 0.002), 'the weight changes the figures at this node');
  });

  it('shows the node equity at the root and after check and the 80 % bet weighed by weights and reach', async () => {
    const hero = weightsOf(input.hero_range, input.hero_range_weights);
    const villain = weightsOf(input.villain_range, input.villain_range_weights);
    const shownAt = async () => {
      const eq = (await pageState(page)).solve.nodeEquity;
      assert.equal(typeof eq, 'number');
      assert.equal(await page.getByTestId('range-equity-left').textContent(), `${eq.toFixed(1)}%`);
      return eq;
    };

    await page.getByTestId('tree-crumb-0').click();
    await page.waitForFunction(() => window.__tevloState('solve').solve.path.length === 1);
    const root = pairShare(input.board, hero, villain).joint * 100;
    const rootUnweighted = pairShare(input.board, hero, new Map([...villain.keys()].map((c) => [c, 1]))).joint * 100;
    const rootShown = await shownAt();
    console.log(`node equity at the root: shown ${rootShown.toFixed(2)}, weighted ${root.toFixed(2)}, unweighted ${rootUnweighted.toFixed(2)}`);
    assert.ok(Math.abs(rootShown - root) < 1e-7, `the page shows ${rootShown}, weighted ${root}`);

    await page.getByTestId('tree-edge-check').click();
    await page.getByTestId('tree-edge-bet_1').click();
    await page.waitForFunction(() => window.__tevloState('solve').solve.path.length === 3);
    const checks = freqOf(reply.hero, 'check');
    const bets = freqOf(reply.villain, 'bet_80');
    const heroHere = new Map([...hero].map(([c, w]) => [c, w * (checks.get(c) ?? 0)]));
    const villainHere = new Map([...villain].map(([c, w]) => [c, w * (bets.get(c) ?? 0)]));
    const deep = pairShare(input.board, heroHere, villainHere).joint * 100;
    const deepShown = await shownAt();
    console.log(`node equity after check and bet 80%: shown ${deepShown.toFixed(2)}, weighted ${deep.toFixed(2)}`);
    assert.ok(Math.abs(deepShown - deep) < 1e-7, `the page shows ${deepShown}, weighted ${deep}`);
    assert.deepEqual(problems, []);
  });
});
