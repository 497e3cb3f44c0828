// Two pages open on one copy of the real program: Reset stops only a solve
// the page itself started. On the page that is idle it leaves the other
// page's solve running to its end; on a page that found the solve running
// (opened meanwhile) and took it over, it leaves it running too (only Stop
// stops it there); on the page that started it, it stops it, as it always
// has.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseSmallSolves, invoke, launchBrowser, openPage, pickClasses, solveSettled, startServer, waitForState } from './harness.mjs';

// Some seconds of CFR+ on two cores: long enough to press Reset on the other page while it runs.
const HERO = ['AA', 'KK', 'QQ', 'JJ', 'TT', '99', 'AKs', 'AQs', 'KQs', 'AKo'];
const VILLAIN = ['88', '77', '66', 'KQs', 'QJs', 'JTs', 'T9s', 'A5s', 'KQo', 'AJo'];

const ready = () => document.documentElement.dataset.tevloReady === 'true';

describe('Reset with two pages open on one copy', () => {
  let server;
  let browser;
  /** The page that solves, and the other one. */
  let a;
  let b;
  /** cancel_solve requests each page sent. */
  const cancels = new Map();

  before(async () => {
    server = await startServer({ cpus: 2 });
    browser = await launchBrowser();
    a = await openPage(browser.context, server);
    b = await openPage(browser.context, server, '/', { newTab: true });
    for (const p of [a, b]) {
      cancels.set(p.page, 0);
      p.page.on('request', (r) => {
        if (r.url().endsWith('/invoke/cancel_solve')) cancels.set(p.page, cancels.get(p.page) + 1);
      });
    }
    // Chromium slows the timers of a tab in the background: each page is brought to the front to be used.
    await a.page.bringToFront();
    await a.page.getByTestId('solve-button').waitFor();
    await chooseSmallSolves(a.page);
    await a.page.getByTestId('board-turn').click();
    await pickClasses(a.page, HERO, VILLAIN);
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });

  /** Presses SOLVE on page A; resolves once the job has run some iterations, with the job's number. */
  async function startOnA() {
    await a.page.bringToFront();
    await a.page.getByTestId('solve-button').click();
    await waitForState(a.page, () => window.__tevloState('solve').solve.iteration?.current > 0, null, 'the solve runs its iterations', 120000);
    const status = await invoke(a.page, 'get_flop_solve_status');
    assert.equal(status.status, 'running');
    return status.job;
  }

  /** Polls the flop status (from `page`) until job `job` has stored its outcome. */
  async function outcomeOf(page, job) {
    for (;;) {
      const s = await invoke(page, 'get_flop_solve_status');
      if (s.status !== 'running') {
        assert.equal(s.job, job);
        return s;
      }
      await new Promise((r) => setTimeout(r, 500));
    }
  }

  /** Waits until the back end's iteration count has moved past `from`. */
  async function iterationsMove(page, from) {
    for (let i = 0; i < 120; i++) {
      const [current] = await invoke(page, 'get_solver_progress');
      if (current > from) return current;
      await new Promise((r) => setTimeout(r, 250));
    }
    throw new Error(`the iterations stayed at ${from}`);
  }

  it('on the idle page leaves the other page\'s solve running to its end', async () => {
    const job = await startOnA();
    await b.page.bringToFront();
    const [before] = await invoke(b.page, 'get_solver_progress');
    await b.page.getByTestId('reset-button').click();
    assert.equal(await b.page.getByTestId('solve-button').textContent(), 'SOLVE');
    // The solve goes on past a cancel's reach (it would stop within its iteration) and ends as solved.
    await iterationsMove(b.page, before + 1);
    const end = await outcomeOf(b.page, job);
    assert.equal(end.status, 'complete');
    assert.equal(end.stopped, undefined, 'the job was not stopped');
    // The idle page sent no cancel.
    assert.equal(cancels.get(b.page), 0);
    await a.page.bringToFront();
    const s = await solveSettled(a.page);
    assert.equal(s.error, null);
    assert.equal(await a.page.getByTestId('solve-button').textContent(), 'SOLVED');
    assert.equal(cancels.get(a.page), 0);
    assert.deepEqual([...a.problems, ...b.problems], []);
  });

  it('on a page opened while the solve runs, which took it over, leaves it running to its end', async () => {
    await a.page.getByTestId('solve-button').click(); // clears the result
    const job = await startOnA();
    await b.page.bringToFront();
    await b.page.reload();
    await b.page.waitForFunction(ready);
    await waitForState(b.page, () => window.__tevloState('solve').solve.earlier === true, null, 'the page shows the solve found running');
    assert.match(await b.page.getByTestId('solve-chip').textContent(), /^A solve started earlier is running/);
    const sentBefore = cancels.get(b.page);
    const [before] = await invoke(b.page, 'get_solver_progress');
    await b.page.getByTestId('reset-button').click();
    // Another page's work: it goes on past a cancel's reach and ends as solved; the page still shows it running meanwhile.
    await iterationsMove(b.page, before + 1);
    assert.match(await b.page.getByTestId('solve-chip').textContent(), /^A solve started earlier is running/);
    const end = await outcomeOf(b.page, job);
    assert.equal(end.status, 'complete');
    assert.equal(end.stopped, undefined, 'the job was not stopped');
    assert.equal(cancels.get(b.page), sentBefore, 'Reset sent no cancel');
    // The page that started it shows its whole result.
    await a.page.bringToFront();
    const s = await solveSettled(a.page);
    assert.equal(s.error, null);
    assert.equal(await a.page.getByTestId('solve-button').textContent(), 'SOLVED');
    assert.deepEqual([...a.problems, ...b.problems], []);
  });

  it('on the page that started the solve stops it', async () => {
    await a.page.getByTestId('solve-button').click(); // clears the partial result
    const job = await startOnA();
    const cancel = a.page.waitForRequest((r) => r.url().endsWith('/invoke/cancel_solve'));
    await a.page.getByTestId('reset-button').click();
    await cancel;
    const end = await outcomeOf(a.page, job);
    assert.deepEqual([end.status, end.stopped], ['complete', true]);
    // Its result is dropped with the Reset.
    assert.equal(await a.page.getByTestId('solve-button').textContent(), 'SOLVE');
    assert.equal((await a.page.evaluate(() => window.__tevloState('solve').solve)).resultShown, false);
    assert.deepEqual([...a.problems, ...b.problems], []);
  });
});
