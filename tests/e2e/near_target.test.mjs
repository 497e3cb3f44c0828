// A check just above its target reads above it, never at it. A real
// discounted flop solve runs on the real program; the convergence replies it
// gives the page are passed on with one change: a check's figure is put 0.002
// above the target (0.302 % against 0.30 %), which no spot can be chosen to
// reach. The page says "0.302%", goes on solving (it is not at its target),
// and keeps the check's iteration and the target as the back end gave them.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { chooseSmallSolves, chooseSolveMethod, pageSuite, pickClasses, waitForState } from './harness.mjs';
import { potShare, potShareVersus } from './discounted.mjs';
import { assertOneRow, textLines } from './layout.mjs';

const HERO = ['AA', 'KK', 'QQ', 'JJ', 'TT', '99', '88', '77', '66', '55', 'AKs', 'AQs', 'AJs', 'ATs', 'KQs', 'KJs', 'QJs', 'JTs', 'AKo', 'AQo'];
const VILLAIN = ['KK', 'QQ', 'JJ', 'TT', '99', '88', '77', 'AKs', 'AQs', 'KQs', 'KJs', 'QJs', 'JTs', 'T9s', '98s', '87s', '76s', 'AKo', 'KQo', 'QJo'];
const ABOVE = 0.002;
const CHECKED = /^exploitability (\S+)% of pot at iteration (\d+), target (\S+)%$/;

describe('a check just above its target', () => {
  let page;
  let problems;
  pageSuite(
    async (opened) => {
      ({ page, problems } = opened);
      await page.getByTestId('solve-button').waitFor();
      await chooseSmallSolves(page);
      await chooseSolveMethod(page, 'discounted', 'pro');
    },
    undefined,
    { cpus: 2 },
  );

  it('reads 0.302% against a target of 0.30%, and the solve goes on', async () => {
    // The back end's replies, as it gave them.
    const real = [];
    await page.route('**/invoke/get_solve_convergence', async (route) => {
      const response = await route.fetch();
      const reply = await response.json();
      real.push(reply);
      const passed = reply && typeof reply.exploitability_pct === 'number' ? { ...reply, exploitability_pct: reply.target_exploitability + ABOVE } : reply;
      await route.fulfill({ response, json: passed });
    });
    try {
      await page.getByTestId('board-turn').click();
      await pickClasses(page, HERO, VILLAIN);
      await page.getByTestId('solve-button').click();
      await waitForState(
        page,
        (re) => new RegExp(re).test(document.querySelector('[data-testid="solve-status-detail"]')?.textContent ?? ''),
        CHECKED.source,
        'a check is shown',
        240000,
      );
      const detail = await page.getByTestId('solve-status-detail').textContent();
      const [, figure, at, target] = CHECKED.exec(detail);
      const checks = real.filter((r) => r && typeof r.exploitability_pct === 'number' && r.checked_at === Number(at));
      assert.ok(checks.length > 0, `a check at iteration ${at} among the replies: ${JSON.stringify(real)}`);
      const check = checks[0];
      // The real check lies far above; the figure passed on lies just above the target.
      assert.ok(check.exploitability_pct > check.target_exploitability + ABOVE, `the real check: ${check.exploitability_pct}`);
      assert.equal(`${target}%`, potShare(check.target_exploitability));
      assert.equal(`${figure}%`, potShareVersus(check.target_exploitability + ABOVE, check.target_exploitability));
      assert.equal(`${figure}%`, '0.302%');
      assert.equal(`${target}%`, '0.30%');
      // Not at its target: it goes on solving, the iteration it is at said.
      assert.match(await page.getByTestId('solve-chip').textContent(), /^Solving • iteration \d+ • \d+s$/);
      for (const [width, height] of [
        [1200, 750],
        [1440, 900],
      ]) {
        await page.setViewportSize({ width, height });
        assert.equal(await textLines(page, 'solve-status-detail'), 1, `the check at ${width} × ${height} is one line`);
        await assertOneRow(page, ['solve-status-detail'], `the check at ${width} × ${height}`);
        await page.screenshot({ path: `/tmp/near_target_${width}.png` }).catch(() => {});
      }
      await page.setViewportSize({ width: 1440, height: 900 });
      assert.equal((await page.evaluate(() => window.__tevloState('solve').solve)).resultShown, false);
    } finally {
      // A poll may still be waiting on the back end's reply here: its handler
      // then finds its route gone, which is no fault of the page.
      await page.unrouteAll({ behavior: 'ignoreErrors' });
      await page.evaluate(() => document.querySelector('[data-testid="stop-solve"]')?.click());
    }
    assert.deepEqual(problems, []);
  });
});
