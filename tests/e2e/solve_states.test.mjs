// What the page says while a solve runs is true of that solve, against the
// real solver: a second flop solve sets up from the moment SOLVE is pressed,
// however long its start takes; the equity shown during a solve started just
// after a click is the solved spot's (or none until it is read); a job found
// running counts its seconds from its launch; and a second page that stops
// that job says it stopped, without calling it an earlier spot of its own.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { invoke, openPage, pageState, pageSuite, pickClasses, recordTexts, stopRecording, textsSeen, untilNoFlopJob } from './harness.mjs';

// A flop spot at the Normal preset: far from done at its first iteration.
const HERO_NARROW = ['QQ', 'AKs', 'T9s'];
const VILLAIN_NARROW = ['77', 'KQs'];
// Wide ranges at the Normal preset: a flop solve that runs for many seconds.
const HERO_WIDE = ['KK', 'QQ', 'JJ', 'TT', '99', '88', '77', '66', '55', 'AKs', 'AQs', 'AJs', 'ATs', 'KQs', 'KJs', 'QJs', 'JTs', 'AKo', 'AQo'];
const VILLAIN_WIDE = ['KK', 'QQ', 'JJ', 'TT', '99', '88', '77', 'AKs', 'AQs', 'KQs', 'KJs', 'QJs', 'JTs', 'T9s', '98s', '87s', '76s', 'AKo', 'KQo', 'QJo'];

const solveState = async (page) => (await pageState(page)).solve;

/** Resolves once the page's solve iterates (or has ended). */
function untilIterating(page) {
  return page.waitForFunction(
    () => {
      const s = window.__tevloState('solve').solve;
      return (s.iteration && s.iteration.current > 0) || s.resultShown || s.error;
    },
    null,
    { timeout: 240000 },
  );
}

describe('the first moment of a second flop solve', () => {
  let page;
  let problems;
  let server;
  pageSuite(async (opened) => {
    ({ page, problems, server } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  it('sets up from the moment SOLVE is pressed, never with the stopped solve\'s progress, however long its start takes', async () => {
    await page.getByTestId('board-turn').click();
    await pickClasses(page, HERO_NARROW, VILLAIN_NARROW);
    await page.getByTestId('solve-button').click();
    await untilIterating(page);
    let s = await solveState(page);
    assert.equal(s.error, null);
    assert.equal(s.resultShown, false, 'the first solve still runs at its first iteration');
    await page.getByTestId('stop-solve').click();
    await page.waitForFunction(() => window.__tevloState('solve').solve.resultShown, null, { timeout: 240000 });
    assert.match(await page.getByTestId('solve-button').textContent(), /^Stopped at iteration \d+ of 4000$/);
    await page.getByTestId('solve-button').click(); // clears the stopped result
    assert.equal((await solveState(page)).resultShown, false);

    // The back end takes its time with the start, as a busy one does.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const route = `${server.origin}/invoke/solve_flop`;
    await page.route(route, async (r) => {
      await held;
      await r.continue();
    });
    await recordTexts(page, ['solve-chip']);
    let whileHeld;
    try {
      await page.getByTestId('solve-button').click();
      await page.waitForTimeout(1000);
      whileHeld = await page.getByTestId('solve-chip').textContent();
      await page.screenshot({ path: '/tmp/second_flop_first_moment.png' }).catch(() => {});
    } finally {
      release();
    }
    await untilIterating(page);
    await page.unroute(route);
    await stopRecording(page);
    assert.match(whileHeld, /^Building the tree… • \d+s$/);
    const chips = (await textsSeen(page))['solve-chip'].map((t) => t.replace(/ • .*$/, '').replace(/\d+%/, 'N%'));
    const firstSolving = chips.indexOf('Solving N%');
    const before = firstSolving < 0 ? chips : chips.slice(0, firstSolving);
    assert.ok(before.length > 0 && before.every((t) => t === 'Building the tree…'), `status texts: ${chips.join(' | ')}`);

    await page.getByTestId('reset-button').click();
    await untilNoFlopJob(page);
    assert.deepEqual(problems, []);
  });
});

describe('the equity shown while a solve runs', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  const EQUITY_IDS = ['hero-range-equity', 'villain-equity', 'range-equity-left'];

  it('is the solved spot\'s, or none until it is read, for a solve started 100 ms after a click', async () => {
    await page.evaluate(() => performance.setResourceTimingBufferSize(100000));
    const isEquity = (r) => r.url().endsWith('/invoke/compute_range_equity');
    let asking = 0;
    let lastAsked = 0;
    page.on('request', (r) => {
      if (!isEquity(r)) return;
      asking++;
      lastAsked = Date.now();
    });
    const answered = (r) => {
      if (isEquity(r)) asking--;
    };
    page.on('requestfinished', answered);
    page.on('requestfailed', answered);
    await page.getByTestId('board-turn').click();
    await pickClasses(page, HERO_WIDE, VILLAIN_WIDE);
    // The spot's figures read: the poll has asked, been answered and asks no more.
    while (lastAsked === 0 || asking > 0 || Date.now() - lastAsked < 1500) await page.waitForTimeout(100);
    const before = await page.getByTestId('hero-range-equity').textContent();
    assert.match(before, /^\d+\.\d% \(Equity\)$/);

    // AA clicked into the hero's range 60 ms after a tick of the poll, SOLVE
    // 100 ms later: both before its next tick, which finds the solve running.
    const sent = page.waitForRequest((r) => r.url().endsWith('/invoke/solve_flop'));
    await recordTexts(page, EQUITY_IDS, { frames: true, later: true });
    await page.evaluate(async () => {
      const asked = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/invoke/compute_range_equity'));
      const tick = Math.max(...asked.map((e) => e.startTime));
      const next = tick + Math.ceil((performance.now() - tick) / 500) * 500;
      const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));
      await sleep(next + 60 - performance.now());
      document.querySelector('[data-testid="hero-cell-AA"]').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true }));
      await sleep(100);
      document.querySelector('[data-testid="solve-button"]').click();
      // What each frame shows from SOLVE on.
      window.__startRecording();
    });
    const args = (await sent).postDataJSON().input;
    assert.ok(args.hero_range.some((c) => c[0] === 'A' && c[2] === 'A'), 'the solve was sent with AA');

    // The figure of the solved lists, asked of the back end apart from the page.
    const measured = await invoke(page, 'compute_range_equity', {
      input: { hero_range: args.hero_range, villain_ranges: [args.villain_range], board: args.board },
    });
    const hero = measured.hero_range_equity;
    const want = {
      'hero-range-equity': [`${hero.toFixed(1)}% (Equity)`, '—'],
      'villain-equity': [`${(100 - hero).toFixed(1)}% (Equity)`, '— (Equity)'],
      'range-equity-left': [`${hero.toFixed(1)}%`, '—'],
    };
    assert.notEqual(want['hero-range-equity'][0], before, 'AA changes the figure');

    // Until the solved spot has been read, or the solve has ended.
    let read = true;
    try {
      await page.waitForFunction(
        (figure) => {
          const s = window.__tevloState('solve').solve;
          return document.querySelector('[data-testid="hero-range-equity"]')?.textContent === figure || s.resultShown || s.error;
        },
        want['hero-range-equity'][0],
        { timeout: 60000 },
      );
    } catch {
      read = false;
    }
    const s = await solveState(page);
    assert.equal(s.error, null);
    assert.equal(s.backgroundSolving && !s.resultShown, true, 'the solve still runs');
    await page.waitForTimeout(1500);
    await page.screenshot({ path: '/tmp/equity_while_solving.png' }).catch(() => {});
    await stopRecording(page);
    const seen = await textsSeen(page);
    console.log(`before the click ${before}; from SOLVE on: ${seen['hero-range-equity'].join(' | ')}`);
    for (const id of EQUITY_IDS) {
      const wrong = seen[id].filter((t) => !want[id].includes(t));
      assert.deepEqual(wrong, [], `${id} showed ${JSON.stringify(seen[id])} while solving; the solved spot's is ${want[id][0]}`);
    }
    assert.ok(read, `the solved spot's ${want['hero-range-equity'][0]} was never shown while it ran`);

    await page.getByTestId('reset-button').click();
    await untilNoFlopJob(page);
    assert.deepEqual(problems, []);
  });
});

describe('a flop solve another page started', () => {
  let page;
  let problems;
  let server;
  let context;
  let second = null;
  pageSuite(async (opened) => {
    ({ page, problems, server, context } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  it('counts its seconds from its launch on a page that finds it running', async () => {
    await page.getByTestId('board-turn').click();
    await pickClasses(page, HERO_WIDE, VILLAIN_WIDE);
    const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/solve_flop'));
    const asked = Date.now();
    await page.getByTestId('solve-button').click();
    assert.equal(await (await answered).text(), '"started"');
    const launched = Date.now();
    await page.waitForTimeout(4500);
    assert.equal((await invoke(page, 'get_flop_solve_status')).status, 'running');

    const opening = Date.now();
    second = await openPage(context, server, '/', { newTab: true });
    const chip = second.page.getByTestId('solve-chip');
    await second.page.waitForFunction(() => /^A solve started earlier is running/.test(document.querySelector('[data-testid="solve-chip"]')?.textContent ?? ''), null, {
      timeout: 60000,
    });
    const shown = await chip.textContent();
    const read = Date.now();
    await second.page.screenshot({ path: '/tmp/adopted_seconds.png' }).catch(() => {});
    const m = /^A solve started earlier is running • (\d+)s$/.exec(shown);
    assert.ok(m, `the second page reads "${shown}"`);
    // Launched after SOLVE was sent and before its answer came.
    const seconds = Number(m[1]);
    assert.ok(seconds >= Math.floor((opening - launched) / 1000), `"${shown}", ${((opening - launched) / 1000).toFixed(1)} s after the launch`);
    assert.ok(seconds <= Math.ceil((read - asked) / 1000), `"${shown}", read ${((read - asked) / 1000).toFixed(1)} s after SOLVE`);
    assert.equal((await solveState(second.page)).earlier, true);
  });

  it('says it stopped, and not as an earlier spot of its own, once that page stops it', async () => {
    assert.ok(second, 'the second page of the test before');
    // Stopped once it iterates (stopped in its set-up it would leave no result).
    await second.page.waitForFunction(() => window.__tevloState('solve').solve.iteration?.current > 0, null, { timeout: 240000 });
    await second.page.getByTestId('stop-solve').click();
    await second.page.waitForFunction(
      () => {
        const s = window.__tevloState('solve').solve;
        return (!s.backgroundSolving && s.notice !== null) || s.error;
      },
      null,
      { timeout: 240000 },
    );
    const s = await solveState(second.page);
    assert.equal(s.error, null);
    const notice = "The solve started earlier has stopped; its result is not this page's.";
    assert.equal(s.notice, notice);
    assert.equal(await second.page.getByTestId('solve-notice-text').textContent(), notice);
    assert.equal(await second.page.getByTestId('solve-button').textContent(), 'SOLVE');
    assert.equal(s.resultShown, false);
    await second.page.screenshot({ path: '/tmp/second_page_stopped.png' }).catch(() => {});

    // The page that started it shows its own stopped result.
    await page.waitForFunction(() => window.__tevloState('solve').solve.resultShown, null, { timeout: 240000 });
    assert.match(await page.getByTestId('solve-button').textContent(), /^Stopped at iteration \d+ of 4000$/);
    const status = await invoke(page, 'get_flop_solve_status');
    assert.equal(status.stopped, true);
    assert.deepEqual(problems, []);
    assert.deepEqual(second.problems, []);
  });
});
