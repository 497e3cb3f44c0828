// A stopped solve on two cores, where the back end does not answer within
// the page's 5 s wait (it is frozen meanwhile, as a machine too busy to run
// it would leave it): SOLVE pressed then is refused while the stopped flop job
// still builds its result, waits for that result and shows it; the stopped result keeps saying where it stopped
// once saved and loaded, also after a reload, and the Saved list says so; and
// a river solve stopped beside a background turn solve is labelled by its own
// iteration and count, not the other solve's; Reset during a flop solve logs
// its own line alone, and SOLVE pressed while the dropped job still builds
// says it waits from the first moment.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { invoke, pageState, pageSuite, pickClasses, pickNamedRanges, solveSettled } from './harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// Two flop and turn sizes, one river size: the stopped job takes long
// enough building its result that a SOLVE sent with the cancel finds it still
// running.
const HERO = ['AA', 'KK', 'QQ', 'JJ', 'TT', '99', '88', '77', '66', '55', 'AKs', 'AQs', 'AJs', 'ATs', 'KQs', 'KJs', 'QJs', 'JTs', 'AKo', 'AQo'];
const VILLAIN = ['KK', 'QQ', 'JJ', 'TT', '99', '88', '77', 'AKs', 'AQs', 'KQs', 'KJs', 'QJs', 'JTs', 'T9s', '98s', '87s', '76s', 'AKo', 'KQo', 'QJo'];

const STOPPED = /^Stopped at iteration (\d+) of (\d+)$/;

describe('a stopped solve on two cores', () => {
  let page;
  let problems;
  let server;
  pageSuite(
    async (opened) => {
      ({ page, problems, server } = opened);
      await page.getByTestId('solve-button').waitFor();
    },
    null,
    { cpus: 2 },
  );

  const solve = async () => (await pageState(page)).solve;
  // A predicate that asks the back end is polled from here: a page-side wait
  // takes the promise an async predicate returns as its answer at once.
  async function until(predicate, what, timeout = 120000) {
    const end = Date.now() + timeout;
    while (!(await predicate())) {
      if (Date.now() > end) throw new Error(`${what}: not within ${timeout / 1000} s`);
      await page.waitForTimeout(500);
    }
  }
  const label = () => page.getByTestId('solve-button').textContent();
  let stoppedAt = null;

  /** The wide flop spot entered on the default board. */
  async function enterWideFlop() {
    await page.getByTestId('board-turn').click();
    await pickClasses(page, HERO, VILLAIN);
  }

  /** Presses SOLVE; resolves once the solve iterates (or has ended). */
  async function solveUntilIterating() {
    await page.getByTestId('solve-button').click();
    await page.waitForFunction(() => {
      const s = window.__tevloState('solve').solve;
      return (s.iteration && s.iteration.current > 0) || s.resultShown || s.error;
    }, null, { timeout: 180000 });
  }

  it('waits for the stopped flop job when SOLVE is pressed while it still builds its result, and shows that result', async () => {
    await page.getByTestId('tab-settings').click();
    await page.getByTestId('bet-chip-river-0').click();
    await page.getByTestId('quality-quick').click();
    await page.getByTestId('tab-workspace').click();
    await enterWideFlop();
    await solveUntilIterating();
    let s = await solve();
    assert.equal(s.error, null);
    assert.equal(s.resultShown, false);
    // The back end answers nothing from here on, the cancel and the status
    // request after it included: SOLVE still comes back at 5 s.
    server.pause();
    let reply;
    const before = problems.length;
    try {
      await page.getByTestId('stop-solve').click();
      await page.waitForFunction(() => {
        const t = window.__tevloState('solve').solve;
        return (!t.backgroundSolving && t.stopNote !== null) || t.resultShown || t.error;
      }, null, { timeout: 30000 });
      s = await solve();
      assert.equal(s.resultShown, false);
      assert.equal(s.error, null);
      // Nothing failed: the stopped job is still building its partial result.
      assert.equal(await page.getByTestId('solve-chip').textContent(), 'The stopped solve is still finishing');
      assert.match(await page.getByTestId('solve-status-detail').textContent(), /SOLVE is free again; its partial result is shown when it comes\.$/);
      assert.equal(await label(), 'SOLVE');

      // SOLVE reaches the back end with the cancel: the stopped job is still
      // building its result then, so the start is refused.
      const refused = page.waitForResponse((r) => r.url().endsWith('/invoke/solve_flop'));
      await page.getByTestId('solve-button').click();
      await page.waitForTimeout(300);
      server.resume();
      reply = await refused;
    } finally {
      server.resume();
    }
    await page.waitForFunction(() => {
      const t = window.__tevloState('solve').solve;
      return t.finishing || t.resultShown || t.error;
    }, null, { timeout: 60000 });
    s = await solve();
    assert.equal(s.error, null, 'SOLVE is not shown as failed');
    // The refusal itself, which the browser logs as a failed request.
    assert.equal(await reply.text(), 'A solve is already running; stop it first');
    await page.waitForTimeout(200);
    const logged = problems.splice(before);
    assert.ok(logged.every((p) => p.includes('status of 422')), `logged: ${logged.join(' | ')}`);
    if (!s.resultShown) {
      assert.equal(s.finishing, true);
      assert.match(await page.getByTestId('solve-chip').textContent(), /^The stopped solve is still finishing • \d+s$/);
      assert.equal(await page.getByTestId('solve-button').isDisabled(), true);
    }
    s = await solveSettled(page);
    assert.equal(s.error, null);
    const m = STOPPED.exec(await label());
    assert.ok(m, `the button reads "${await label()}"`);
    assert.equal(Number(m[2]), 1500);
    const status = await invoke(page, 'get_flop_solve_status');
    assert.equal(status.stopped, true);
    assert.equal(Number(m[1]), status.iteration, 'the iteration the job says it stopped at');
    stoppedAt = { iteration: status.iteration, total: 1500 };
  });

  it('keeps saying where a stopped flop stopped once saved and loaded, also after a reload, and the Saved list says so', async () => {
    assert.ok(stoppedAt, 'the stopped result of the test before');
    const words = `Stopped at iteration ${stoppedAt.iteration} of ${stoppedAt.total}`;
    const name = `Stopped flop ${Date.now()}`;
    await page.getByTestId('save-situation').click();
    await page.getByTestId('save-name').fill(name);
    await page.getByTestId('save-confirm').click();
    await page.getByTestId('save-dialog').waitFor({ state: 'detached', timeout: 120000 });
    const { id } = (await pageState(page)).app.savedSituations.find((e) => e.name === name);

    const loadFromSaved = async () => {
      const listed = page.waitForResponse((r) => r.url().endsWith('/invoke/list_saved_situations'));
      await page.getByTestId('tab-saved').click();
      const entry = (await (await listed).json()).find((e) => e.id === id);
      assert.deepEqual(entry.stoppedAt, stoppedAt);
      assert.equal(entry.legacy, false);
      assert.equal(await page.getByTestId(`saved-stopped-${id}`).textContent(), `${words} (partial result)`);
      await page.getByTestId(`saved-load-${id}`).click();
      await page.waitForFunction(() => window.__tevloState('tab').tab === 'workspace' && window.__tevloState('solve').solve.resultShown, null, { timeout: 120000 });
      assert.equal(await label(), words);
      assert.equal(await page.getByTestId('solve-chip').textContent(), `Loaded “${name}”`);
      assert.match(await page.getByTestId('solve-status-detail').textContent(), new RegExp(`^${words} \\(partial result\\) • saved `));
    };
    await loadFromSaved();
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.tevloReady === 'true');
    await loadFromSaved();
    assert.equal(await invoke(page, 'delete_situation', { id }), null);
  });

  it('labels a river solve stopped beside a background turn solve by its own iteration and count', async () => {
    // A turn solve started elsewhere (through the bridge), with a count of its own.
    const turn = JSON.parse(readFileSync(path.join(root, 'bench/spots/turn_small.json'), 'utf8'));
    turn.iterations = 60000;
    assert.equal(await invoke(page, 'solve_turn', { input: turn }), 'started');
    await until(async () => {
      const [current, total] = await invoke(page, 'get_solver_progress');
      return total === 60000 && current > 0;
    }, 'the turn solve iterates');

    // The loaded result cleared, a wide river spot at Pro (11000 iterations) with a second river size, from the page.
    if ((await solve()).resultShown) await page.getByTestId('solve-button').click();
    assert.equal((await solve()).resultShown, false);
    await page.getByTestId('tab-settings').click();
    await page.getByTestId('quality-pro').click();
    await page.getByTestId('add-size-river').click();
    await page.getByTestId('add-size-value-river').fill('50');
    await page.getByTestId('add-size-confirm-river').click();
    await page.getByTestId('tab-workspace').click();
    await pickNamedRanges(page, 'BTN RFI 50bb', 'SB RFI 50bb');
    await page.getByTestId('board-turn').click();
    await page.getByTestId('open-card-8h').click();
    await page.getByTestId('board-river').click();
    await page.getByTestId('open-card-Kd').click();
    const details = [];
    await page.exposeFunction('__noteDetail', (t) => details.push(t));
    await page.evaluate(() => {
      new MutationObserver(() => {
        const t = document.querySelector('[data-testid="solve-status-detail"]')?.textContent;
        if (t) window.__noteDetail(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.getByTestId('solve-button').click();
    await page.waitForFunction(() => {
      const s = window.__tevloState('solve').solve;
      return (s.riverSolving && s.iteration && s.iteration.current > 0) || s.resultShown || s.error;
    }, null, { timeout: 120000 });
    assert.equal((await solve()).resultShown, false);
    // Both solves count on one shared pair meanwhile: let the page read it a few times.
    await page.waitForTimeout(4500);
    await page.getByTestId('stop-solve').click();
    const s = await solveSettled(page);
    assert.equal(s.error, null);
    // The counters paired the turn's iterations with the river's count: no
    // reading there is surely the river's, and none is taken for it.
    const shown = await label();
    assert.match(shown, /^Stopped (early|at iteration \d+ of 11000)$/, 'a stopped river, of its own count');
    const m = STOPPED.exec(shown);
    if (m) assert.ok(Number(m[1]) < 11000);
    assert.ok(details.length > 0 && details.every((t) => !t.includes('of 60000')), `the progress shown: ${[...new Set(details)].join(' | ')}`);

    // The shared cancel stopped the turn job too; it says where it stopped, which is not what the page says of the river.
    await until(async () => (await invoke(page, 'get_turn_solve_status')).status !== 'running', 'the turn job ends');
    const turnStatus = await invoke(page, 'get_turn_solve_status');
    assert.equal(turnStatus.stopped, true);
    console.log(`the river reads "${shown}"; the turn job stopped at ${turnStatus.iteration} of 60000; progress shown: ${[...new Set(details)].join(' | ')}`);
    assert.deepEqual(problems, []);
  });

  it('Reset during a flop solve says only its own line; SOLVE pressed while the dropped job still builds says it waits from the first moment', async () => {
    await page.getByTestId('reset-button').click();
    await page.getByTestId('tab-settings').click();
    await page.getByTestId('quality-quick').click();
    await page.getByTestId('tab-workspace').click();
    await enterWideFlop();
    await solveUntilIterating();
    assert.equal((await solve()).resultShown, false);

    const logged = [];
    const onConsole = (msg) => logged.push(msg.text());
    page.on('console', onConsole);
    // Frozen, the back end takes neither the cancel nor the next start: the
    // dropped job is still running when SOLVE is pressed.
    server.pause();
    let chip;
    try {
      await page.getByTestId('reset-button').click();
      assert.equal(await label(), 'SOLVE', 'SOLVE is back at once');
      // The spot entered again: Reset restored the default one.
      await enterWideFlop();
      await page.getByTestId('solve-button').click();
      chip = await page.getByTestId('solve-chip').textContent();
      await page.screenshot({ path: '/tmp/reset_then_solve.png' }).catch(() => {});
    } finally {
      server.resume();
    }
    assert.match(chip, /^The stopped solve is still finishing • \d+s$/);
    // The new solve is sent (again) once the dropped job has ended, and runs.
    await page.waitForFunction(() => {
      const s = window.__tevloState('solve').solve;
      return !s.waitingToStart || s.resultShown || s.error;
    }, null, { timeout: 120000 });
    page.off('console', onConsole);
    assert.equal((await solve()).error, null);
    assert.deepEqual(
      logged.filter((t) => /^\[(RESET|STOP SOLVE)\]/.test(t)),
      ['[RESET] Full workspace reset — solver stopped, memory freed'],
    );

    await page.getByTestId('reset-button').click();
    await until(async () => (await invoke(page, 'get_flop_solve_status')).status !== 'running', 'the flop job ends');
  });
});
