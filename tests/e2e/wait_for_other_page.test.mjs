// Two pages open on one copy of the real program, both opened before either
// solves: SOLVE pressed on the second page while the first page's flop solve
// runs waits for that solve's end, says what it waits for, and then starts
// its own, without a refused request; Stop there calls off only its own wait.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseSmallSolves, invoke, launchBrowser, openPage, pickClasses, solveSettled, startServer, waitForState } from './harness.mjs';

// Some seconds of CFR+ on two cores: long enough to press SOLVE on the other page while it runs.
const HERO = ['AA', 'KK', 'QQ', 'JJ', 'TT', '99', 'AKs', 'AQs', 'KQs', 'AKo'];
const VILLAIN = ['88', '77', '66', 'KQs', 'QJs', 'JTs', 'T9s', 'A5s', 'KQo', 'AJo'];
const SIZES = [
  [1200, 750],
  [1440, 900],
];
const WAITING_DETAIL =
  "a solve this page did not start (another page's, or the command line's) is running, and the back end runs one at a time: this spot's solve starts once it has ended";

describe("a page opened before another page's solve", () => {
  let server;
  let browser;
  /** The page that solves first, and the one opened beside it. */
  let a;
  let b;
  /** The flop solves each page sent, and the answers they got. */
  const sent = new Map();

  before(async () => {
    server = await startServer({ cpus: 2 });
    browser = await launchBrowser();
    a = await openPage(browser.context, server);
    b = await openPage(browser.context, server, '/', { newTab: true });
    for (const p of [a, b]) {
      sent.set(p.page, []);
      p.page.on('response', (r) => {
        if (r.url().endsWith('/invoke/solve_flop')) sent.get(p.page).push(r.status());
      });
    }
    for (const p of [b, a]) {
      // Chromium slows the timers of a tab in the background: each page is brought to the front to be used.
      await p.page.bringToFront();
      await p.page.getByTestId('solve-button').waitFor();
      await chooseSmallSolves(p.page);
      await p.page.getByTestId('board-turn').click();
    }
    await pickClasses(a.page, HERO, VILLAIN);
    await b.page.bringToFront();
    await pickClasses(b.page, ['AA', 'AKs'], ['QQ', 'JTs']);
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });

  /** Presses SOLVE on page A; resolves once its job runs its iterations, with the job's number. */
  async function startOnA() {
    await a.page.bringToFront();
    await a.page.getByTestId('solve-button').click();
    await waitForState(a.page, () => window.__tevloState('solve').solve.iteration?.current > 0, null, 'the solve on A runs its iterations', 120000);
    const status = await invoke(a.page, 'get_flop_solve_status');
    assert.equal(status.status, 'running');
    return status.job;
  }

  /** Presses SOLVE on page B; resolves once B says it waits for the other solve. */
  async function waitOnB() {
    await b.page.bringToFront();
    await b.page.getByTestId('solve-button').click();
    await waitForState(b.page, () => window.__tevloState('solve').solve.waitingForOther, null, 'B waits for the other solve');
    assert.match(await b.page.getByTestId('solve-chip').textContent(), /^Waiting for another solve to end • \d+s$/);
    assert.equal(await b.page.getByTestId('solve-status-detail').textContent(), WAITING_DETAIL);
    assert.equal(await b.page.getByTestId('solve-error').count(), 0);
  }

  it('waits for that solve to end, says so, then solves its own spot', async () => {
    const job = await startOnA();
    await waitOnB();
    for (const [width, height] of SIZES) {
      await b.page.setViewportSize({ width, height });
      await b.page.screenshot({ path: `/tmp/waiting_for_other_${width}.png` }).catch(() => {});
    }
    await b.page.setViewportSize({ width: 1440, height: 900 });
    // Nothing was sent while it runs: no refusal to log.
    assert.deepEqual(sent.get(b.page), []);

    // A's solve ends (here stopped on A); B's own solve then starts and ends with its own result.
    await a.page.bringToFront();
    await a.page.getByTestId('stop-solve').click();
    await b.page.bringToFront();
    const s = await solveSettled(b.page);
    assert.equal(s.error, null);
    assert.equal(s.kind, 'flop');
    assert.deepEqual(s.stale, []);
    assert.deepEqual(sent.get(b.page), [200]);
    const status = await invoke(b.page, 'get_flop_solve_status');
    assert.equal(status.status, 'complete');
    assert.ok(status.job > job, `B's job ${status.job} came after A's ${job}`);
    assert.equal(await b.page.getByTestId('solve-button').textContent(), 'SOLVED');
    assert.deepEqual(b.problems, []);
    // A shows its own stopped result.
    await a.page.bringToFront();
    assert.equal((await solveSettled(a.page)).error, null);
    assert.deepEqual(a.problems, []);
  });

  it('Stop on the waiting page calls off its own solve and leaves the other running', async () => {
    await a.page.bringToFront();
    await a.page.getByTestId('solve-button').click();
    assert.equal((await a.page.evaluate(() => window.__tevloState('solve'))).solve.resultShown, false);
    const job = await startOnA();
    await b.page.bringToFront();
    await b.page.getByTestId('solve-button').click();
    assert.equal((await b.page.evaluate(() => window.__tevloState('solve'))).solve.resultShown, false);
    await waitOnB();
    await b.page.getByTestId('stop-solve').click();
    await waitForState(b.page, () => !window.__tevloState('solve').solve.backgroundSolving, null, 'B gives SOLVE back');
    assert.equal(await b.page.getByTestId('solve-button').textContent(), 'SOLVE');
    // A's job runs on.
    const status = await invoke(b.page, 'get_flop_solve_status');
    assert.deepEqual([status.job, status.status], [job, 'running']);
    await a.page.bringToFront();
    await a.page.getByTestId('stop-solve').click();
    assert.equal((await solveSettled(a.page)).error, null);
    assert.deepEqual(sent.get(b.page), [200]);
    assert.deepEqual(b.problems, []);
    assert.deepEqual(a.problems, []);
  });
});
