// A kept result let go to make room, against the real solver under an
// address-space limit (prlimit --as, as the README's memory figures are
// measured): the limit fits a second CFR+ flop solve in the first's place but
// not beside its kept result, derived from that solve's own [ESTIMATE] line. The page
// marks the shown result at once through the back end's event (its look at the
// kept solves is made to read the result as kept meanwhile), never says another
// solve replaced it, and Save says before it writes that it writes the flop alone.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { chooseSmallSolves, invoke, launchBrowser, openPage, pickClasses, saveAndRead, startServer, waitForState } from './harness.mjs';

// Ranges wide enough that half the kept result's room (the limit's margin either
// way) outweighs a thread's reserve of 40 MiB: how many of the bridge's threads have
// allocated by the second solve differs from run to run under load.
const HERO = ['AA', 'KK', 'QQ', 'JJ', 'TT', '99', '88', '77', '66', 'AKs', 'AQs', 'AJs', 'ATs', 'KQs', 'KJs', 'KTs', 'QJs', 'QTs', 'JTs', 'AKo', 'AQo', 'AJo', 'KQo'];
const VILLAIN = ['88', '77', '66', '55', '44', '33', '22', 'KQs', 'QJs', 'JTs', 'T9s', '98s', '87s', '76s', 'A5s', 'A4s', 'A3s', 'KQo', 'AJo', 'KJo', 'QJo', 'ATo'];
const ESTIMATE =
  /\[ESTIMATE\] flop solve: about ([\d.]+) MiB of memory(?: beyond the program's own [\d.]+ MiB)? \(([\d.]+) MiB available(?:, and ([\d.]+) MiB held by the kept flop result)?/g;
const SIZES = [
  [1200, 750],
  [1440, 900],
];

/**
 * The `count`-th flop estimate the server printed (waited for: the server's output
 * is read as it comes): what the solve needs, what was available beside the kept
 * result, and what that result holds (MiB).
 */
async function nthEstimate(server, count) {
  const until = Date.now() + 60000;
  let all = [...server.output().matchAll(ESTIMATE)];
  while (all.length < count) {
    assert.ok(Date.now() < until, `the server printed ${count} flop estimates`);
    await new Promise((resolve) => setTimeout(resolve, 100));
    all = [...server.output().matchAll(ESTIMATE)];
  }
  const m = all[count - 1];
  return { needs: Number(m[1]), available: Number(m[2]), kept: Number(m[3] ?? 0) };
}

/** Solves on the spot shown until the solve iterates, then stops it; resolves once its result is shown. */
async function solveAndStop(page) {
  await page.getByTestId('solve-button').click();
  await waitForState(page, () => window.__tevloState('solve').solve.iteration?.current > 0, null, 'the solve iterates', 240000);
  await page.getByTestId('stop-solve').click();
  await waitForState(page, () => {
    const s = window.__tevloState('solve').solve;
    return (!s.backgroundSolving && s.resultShown) || s.error;
  }, null, 'the stopped result is shown', 120000);
}

async function showFlop(page, flop) {
  await page.getByTestId('board-flop').click();
  for (const card of flop) await page.getByTestId(`open-card-${card}`).click();
}

async function enterSpot(page, flop) {
  await showFlop(page, flop);
  await pickClasses(page, HERO, VILLAIN);
}

/** Opens a page on `server` with small CFR+ solves and the spot on `flop`. */
async function pageOn(server, browser, flop) {
  const opened = await openPage(browser.context, server);
  await opened.page.getByTestId('solve-button').waitFor();
  await chooseSmallSolves(opened.page);
  await enterSpot(opened.page, flop);
  return opened;
}

describe('a kept result let go to make room for the next solve', () => {
  it('is marked on the page at once, and Save says it writes the flop alone', async () => {
    // ---- under a roomy limit, the second solve's own figures: what it needs, what the
    // program holds beside it, and what the first solve's kept result holds ----
    const probeLimit = 4000;
    let server = await startServer({ cpus: 2, addressSpaceMiB: probeLimit });
    let browser = await launchBrowser();
    let second;
    try {
      const { page } = await pageOn(server, browser, ['Ts', '4d', '3c']);
      await solveAndStop(page);
      await showFlop(page, ['Kd', '7h', '2c']);
      await page.getByTestId('solve-button').click();
      await waitForState(page, () => window.__tevloState('solve').solve.backgroundSolving, null, 'the second probe solve runs');
      second = await nthEstimate(server, 2);
      await page.getByTestId('stop-solve').click();
      await waitForState(page, () => !window.__tevloState('solve').solve.backgroundSolving, null, 'the probe solve ends', 120000);
    } finally {
      await browser.close();
      await server.stop();
    }
    assert.ok(second.kept > 0, 'the first solve left a kept result');
    // The second solve fits in the kept result's place but not beside it: the limit
    // leaves it half the kept result's room short beside it, and as much to spare in its place.
    const held = probeLimit - second.available;
    const limit = Math.ceil(held + second.needs - second.kept / 2);

    server = await startServer({ cpus: 2, addressSpaceMiB: limit });
    browser = await launchBrowser();
    try {
      const { page, problems } = await pageOn(server, browser, ['Ts', '4d', '3c']);
      // The first solve, stopped once it iterates: its partial result is kept.
      await solveAndStop(page);
      const first = await invoke(page, 'get_flop_solve_status');
      assert.equal(first.stopped, true);
      const keptReply = await invoke(page, 'get_retained_solves');
      assert.equal(keptReply.flop, first.solve_id);
      assert.equal(keptReply.released.flop, null);
      assert.equal(await page.getByTestId('result-released').count(), 0);

      // From here the page's look at the kept solves reads the first result as
      // kept, whatever the back end holds: only the event can mark it.
      const route = '**/invoke/get_retained_solves';
      await page.route(route, (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(keptReply) }));

      // Another flop: its solve needs the first result's room.
      await showFlop(page, ['Kd', '7h', '2c']);
      await page.getByTestId('solve-button').click();
      await waitForState(page, () => window.__tevloState('solve').solve.released === true, null, 'the page marks the result through the event', 120000);
      await page.unroute(route);
      assert.match(server.output(), /Let the kept flop result go/, `under ${limit} MiB the second solve let the first result go`);
      const after = await invoke(page, 'get_retained_solves');
      assert.equal(after.flop, null);
      // A page that missed the event reads the same from the kept solves.
      assert.equal(after.released.flop, first.solve_id);
      assert.ok(first.solve_id.startsWith(`${after.run}-`), `${first.solve_id} is of run ${after.run}`);
      assert.equal(
        await page.getByTestId('result-released').textContent(),
        "This result's turn and river were let go to make room for the next solve: only its flop strategies can be shown or saved.",
      );
      assert.equal(await page.getByText(/another solve has replaced/).count(), 0);
      assert.equal(await page.getByTestId('result-not-kept').count(), 0);
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        await page.getByTestId('result-released').scrollIntoViewIfNeeded();
        await page.screenshot({ path: `/tmp/released_mark_${width}.png` }).catch(() => {});
      }
      await page.setViewportSize({ width: 1440, height: 900 });

      await page.getByTestId('save-situation').click();
      const note = await page.getByTestId('save-note').textContent();
      assert.ok(note.endsWith("This result's turn and river were let go to make room for the next solve: Save writes its flop strategies only."), note);
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        await page.screenshot({ path: `/tmp/released_result_${width}.png` }).catch(() => {});
      }
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.getByTestId('save-cancel').click();
      const { doc } = await saveAndRead(page, 'Let go for room');
      assert.equal(doc.solved, true);
      assert.deepEqual(doc.game.board, ['Ts', '4d', '3c']);
      assert.ok(!doc.flopBundles, 'the file holds the flop alone');

      await page.getByTestId('stop-solve').click();
      await waitForState(page, () => !window.__tevloState('solve').solve.backgroundSolving, null, 'the second solve ends', 120000);
      assert.deepEqual(problems, []);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});
