// Beside SOLVE the workspace says which method and preset a press starts,
// against the real solver: after each choice on the Settings screen the text
// names what the next request carries, river spots say CFR+ whatever is
// chosen, a reload (settings do not outlive the page) says CFR+ · Normal
// again, and a click on it opens the Settings screen. It keeps the row of
// SOLVE, Reset and Save at 1200 × 750 and 1440 × 900, as tall as they are.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { chooseSolveMethod, pageSuite, pickClasses, untilNoFlopJob } from './harness.mjs';
import { assertOneRow, textLines } from './layout.mjs';

const nextText = (page) => page.getByTestId('next-solve').textContent();
const boardCount = async (page) => (await page.evaluate(() => window.__tevloState('workspace'))).workspace.board.length;

/** CFR+ iterations of a flop solve by preset, as the Settings screen's presets fix them. */
const FLOP_ITERATIONS = { quick: 1500, normal: 4000, pro: 11000 };
const LABEL = { quick: 'Quick', normal: 'Normal', pro: 'Pro' };

describe('the method and preset beside SOLVE', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  /**
   * Presses SOLVE on the flop spot on screen and resolves with the input the
   * request carried; the solve is stopped, and SOLVE clears its partial result.
   */
  async function solveOnce() {
    const sent = page.waitForRequest((r) => r.url().endsWith('/invoke/solve_flop'));
    await page.getByTestId('solve-button').click();
    const input = (await sent).postDataJSON().input;
    // While it runs, and while its result is shown, a press starts nothing: no method is said.
    assert.equal(await page.getByTestId('next-solve').count(), 0);
    // Stopped at once (a solve that small may already have ended): stopped in
    // its set-up it leaves no result, else its result is shown.
    await page.evaluate(() => document.querySelector('[data-testid="stop-solve"]')?.click());
    await page.waitForFunction(() => {
      const v = window.__tevloState('solve').solve;
      return (!v.backgroundSolving && (v.resultShown || v.noResult)) || v.error;
    }, null, { timeout: 240000 });
    const s = (await page.evaluate(() => window.__tevloState('solve'))).solve;
    assert.equal(s.error, null);
    if (s.resultShown) {
      assert.equal(await page.getByTestId('next-solve').count(), 0);
      await page.getByTestId('solve-button').click();
    }
    await page.getByTestId('next-solve').waitFor();
    // A job stopped in its set-up may still be ending: the next press would be
    // refused until it has (the page then waits for it), which the browser
    // logs as a failed request.
    await untilNoFlopJob(page);
    return input;
  }

  it('names what the next request carries after each choice, CFR+ on a river spot, and CFR+ · Normal after a reload', async () => {
    // The first page: CFR+ at Normal, and the default board is a river spot.
    assert.equal(await boardCount(page), 5);
    assert.equal(await nextText(page), 'CFR+ · Normal');
    await page.getByTestId('board-turn').click();
    assert.equal(await boardCount(page), 3);
    await pickClasses(page, ['AA'], ['KK']);
    assert.equal(await nextText(page), 'CFR+ · Normal');

    for (const [method, quality] of [
      ['discounted', 'pro'],
      ['discounted', 'quick'],
      ['cfr_plus', 'quick'],
      ['discounted', 'normal'],
    ]) {
      await chooseSolveMethod(page, method, quality);
      const shown = await nextText(page);
      const input = await solveOnce();
      if (method === 'discounted') {
        // The target the request carries is the figure said.
        assert.equal(input.method, 'discounted');
        assert.equal(shown, `Discounted · ${input.target_exploitability}%`, `${method} ${quality}`);
      } else {
        assert.equal('method' in input, false);
        assert.equal(input.iterations, FLOP_ITERATIONS[quality]);
        assert.equal(shown, `CFR+ · ${LABEL[quality]}`, `${method} ${quality}`);
      }
    }

    // On screen now: the widest text; one row with SOLVE, Reset and Save, as tall as they are.
    assert.equal(await nextText(page), 'Discounted · 0.5%');
    for (const [width, height] of [
      [1200, 750],
      [1440, 900],
    ]) {
      await page.setViewportSize({ width, height });
      const b = await assertOneRow(page, ['solve-button', 'next-solve', 'reset-button', 'save-situation'], `at ${width} × ${height}`);
      assert.equal(await textLines(page, 'next-solve'), 1);
      assert.ok(Math.abs(b['next-solve'].height - b['reset-button'].height) <= 1, `as tall as Reset: ${JSON.stringify(b)}`);
      assert.equal(b['next-solve'].fontSize, b['reset-button'].fontSize, `the size of its neighbours: ${JSON.stringify(b)}`);
      await page.screenshot({ path: `/tmp/next_solve_discounted_${width}.png` }).catch(() => {});
    }
    await page.setViewportSize({ width: 1440, height: 900 });

    // A river spot is solved with CFR+ whatever method is chosen: the request says so too.
    await page.getByTestId('reset-button').click();
    assert.equal(await boardCount(page), 5);
    assert.equal(await nextText(page), 'CFR+ · Normal');
    assert.match(await page.getByTestId('next-solve').getAttribute('title'), /^River spots are solved with CFR\+/);

    // Settings do not outlive the page: after a reload the next solve is CFR+ at Normal.
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.tevloReady === 'true');
    await page.getByTestId('board-turn').click();
    assert.equal(await nextText(page), 'CFR+ · Normal');
    await pickClasses(page, ['AA'], ['KK']);
    const input = await solveOnce();
    assert.deepEqual(['method' in input, input.iterations], [false, FLOP_ITERATIONS.normal]);
    for (const [width, height] of [
      [1200, 750],
      [1440, 900],
    ]) {
      await page.setViewportSize({ width, height });
      await assertOneRow(page, ['solve-button', 'next-solve', 'reset-button', 'save-situation'], `after the reload at ${width} × ${height}`);
      await page.screenshot({ path: `/tmp/next_solve_cfr_${width}.png` }).catch(() => {});
    }
    await page.setViewportSize({ width: 1440, height: 900 });
    assert.deepEqual(problems, []);
  });

  it('opens the Settings screen on a click, where the method and preset it named are chosen', async () => {
    await chooseSolveMethod(page, 'discounted', 'pro');
    assert.equal(await nextText(page), 'Discounted · 0.3%');
    await page.getByTestId('next-solve').click();
    await page.getByTestId('screen-settings').waitFor();
    assert.equal(await page.getByTestId('method-discounted').getAttribute('class'), 'active');
    assert.equal(await page.getByTestId('quality-pro').getAttribute('class'), 'active');
    assert.match(await page.getByTestId('quality-text').textContent(), /0\.3% of the pot/);
    assert.deepEqual(problems, []);
  });
});
