// What the page shows and saves between two solves, against the real solver:
// a Save made while a second spot is solved writes the first spot with its
// own result (and no hand entered since that holds a card of its board), and
// loads back as that spot; a solve stopped in its set-up
// leaves no result: the previous one stays shown and saved as before, and the
// kept one answers as before; Reset after a Stop whose result comes late
// drops that result.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { chooseSmallSolves, invoke, loadSaved, pageSuite, pickClasses, pickNamedRanges, saveAndRead, solveSettled, untilNoFlopJob, waitForState } from './harness.mjs';

const FLOP_A = ['Ts', '4d', '3c'];
const FLOP_B = ['Kd', '7h', '2c'];
const HERO_A = ['AA', 'AKs', 'KQs'];
const VILLAIN_A = ['QQ', 'JTs', 'A5s'];
const SIZES = [
  [1200, 750],
  [1440, 900],
];

const solveState = async (page) => (await page.evaluate(() => window.__tevloState('solve'))).solve;
const freqs = (row) => Object.fromEntries(row.actions.map((a) => [a.action, a.frequency]));

/** The rows are the same combos with the same frequencies (the event's and the status's floats may differ in their last digits). */
function assertSameRows(saved, solved, what) {
  const byCombo = new Map(solved.map((r) => [r.combo, freqs(r)]));
  assert.equal(saved.length, solved.length, `${what}: as many rows`);
  for (const r of saved) {
    const want = byCombo.get(r.combo);
    assert.ok(want, `${what}: ${r.combo} was solved`);
    for (const [action, f] of Object.entries(freqs(r))) assert.ok(Math.abs(f - want[action]) < 1e-6, `${what}: ${r.combo} ${action} ${f} against ${want[action]}`);
  }
}

async function enterFlop(page, flop) {
  await page.getByTestId('board-flop').click();
  for (const card of flop) await page.getByTestId(`open-card-${card}`).click();
  assert.deepEqual((await page.evaluate(() => window.__tevloState('workspace'))).workspace.enteredBoard, flop);
}

/** SOLVE on a spot that sets up for seconds, stopped as soon as the back end took it. */
async function stopInSetUp(page) {
  const taken = page.waitForResponse((r) => r.url().endsWith('/invoke/solve_flop'));
  await page.getByTestId('solve-button').click();
  await taken;
  await page.getByTestId('stop-solve').click();
  await waitForState(page, () => {
    const s = window.__tevloState('solve').solve;
    return (!s.backgroundSolving && (s.noResult || s.resultShown)) || s.error;
  }, null, 'the stopped solve ends', 120000);
}

describe('a previous result while another spot is solved', () => {
  let page;
  let problems;
  let server;
  pageSuite(
    async (opened) => {
      ({ page, problems, server } = opened);
      await chooseSmallSolves(page);
    },
    null,
    { cpus: 2 },
  );

  it('is saved with its own board, ranges and pot during the next solve, and loads back as that spot', async () => {
    await page.getByTestId('board-turn').click();
    assert.deepEqual((await page.evaluate(() => window.__tevloState('workspace'))).workspace.board, FLOP_A);
    await pickClasses(page, HERO_A, VILLAIN_A);
    await page.getByTestId('solve-button').click();
    const s = await solveSettled(page);
    assert.equal(s.error, null);
    const first = await invoke(page, 'get_flop_solve_status');
    assert.equal(first.status, 'complete');
    const heroCount = await page.getByTestId('hero-range-title').textContent();

    // Another flop, wide ranges and a hand holding a card of the first flop: a solve of some seconds.
    await enterFlop(page, FLOP_B);
    await pickNamedRanges(page, 'BTN RFI 50bb', 'SB RFI 50bb');
    await page.getByTestId('hero-hand').click();
    for (const card of ['Ts', '9s']) await page.getByTestId(`open-card-${card}`).click();
    assert.deepEqual((await page.evaluate(() => window.__tevloState('workspace'))).workspace.spot.heroCards, ['T-spades', '9-spades']);
    await page.getByTestId('solve-button').click();
    await waitForState(page, () => window.__tevloState('solve').solve.backgroundSolving, null, 'the second solve runs');
    assert.equal(await page.getByTestId('tree-stale').textContent(), 'The tree and its strategy are those of the previous spot (board Ts 4d 3c).');
    assert.equal((await solveState(page)).resultShown, true);
    // The range header says the grid shows the solved range, and what SOLVE sent.
    assert.match(await page.getByTestId('hero-range-title').textContent(), /^Solved range/);
    assert.match(await page.getByTestId('hero-range-solved-note').textContent(), /^The grid shows the solved range; SOLVE sends the range entered \(\d+ combos\)\.$/);

    await page.getByTestId('save-situation').click();
    const note = "The result shown is the previous spot's: Save writes that spot (board Ts 4d 3c) with its result, not the spot entered since.";
    assert.equal(await page.getByTestId('save-note').textContent(), note);
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: `/tmp/previous_result_save_${width}.png` }).catch(() => {});
    }
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.getByTestId('save-cancel').click();

    const { id, doc } = await saveAndRead(page, 'Saved during a second solve');
    assert.deepEqual(doc.game.board, FLOP_A);
    // The hand entered for the second flop holds Ts of the first: it is not written beside that board.
    assert.equal(doc.hero.hand, null);
    assert.equal(doc.solved, true);
    assertSameRows(doc.turnSolveBundle.turn_hero, first.result.turn_hero, 'the hero rows');
    assertSameRows(doc.turnSolveBundle.turn_villain_after_check, first.result.turn_villain_after_check, 'the villain rows');
    // The seats hold the ranges it was solved with, not the wide ones entered since.
    const co = doc.table.players.find((p) => p.position === 'CO');
    assert.deepEqual(Object.keys(co.range.hands).sort(), Object.keys(doc.frozenHeroRange.hands).sort());
    const villain = doc.table.players.find((p) => p.position === doc.activeVillainId);
    assert.deepEqual(Object.keys(villain.range.hands).sort(), Object.keys(doc.frozenVillainRange.hands).sort());
    assert.equal(Object.keys(co.range.hands).length, HERO_A.length);

    await page.getByTestId('stop-solve').click();
    await waitForState(page, () => !window.__tevloState('solve').solve.backgroundSolving, null, 'the second solve ends', 120000);
    // Loaded, it is that spot, solved: nothing in it differs from the result's.
    await loadSaved(page, id);
    const loaded = (await page.evaluate(() => window.__tevloState('workspace'))).workspace;
    assert.deepEqual(loaded.board, FLOP_A);
    assert.deepEqual(loaded.spot.heroCards, []);
    assert.deepEqual((await solveState(page)).stale, []);
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVED');
    assert.equal(await page.getByTestId('hero-range-title').textContent(), heroCount);
    assert.deepEqual(problems, []);
  });

  it('keeps showing the previous result over a solve stopped in its set-up, saves it as before, and the kept result answers as before', async () => {
    await page.getByTestId('reset-button').click();
    // Reset stops the solve the last test left running; the next press would be
    // refused until it has ended (the page then waits), which the browser logs.
    await untilNoFlopJob(page);
    await page.getByTestId('board-turn').click();
    assert.deepEqual((await page.evaluate(() => window.__tevloState('workspace'))).workspace.board, FLOP_A);
    await pickClasses(page, HERO_A, VILLAIN_A);
    await page.getByTestId('solve-button').click();
    assert.equal((await solveSettled(page)).error, null);
    const solved = await invoke(page, 'get_flop_solve_status');
    const kept = solved.solve_id;
    assert.equal((await invoke(page, 'get_retained_solves')).flop, kept);
    const query = { pathKeys: ['check', 'check'], turnCard: '2c', turnSubPathKeys: [] };
    const ev = await invoke(page, 'get_local_node_ev', query);
    assert.notEqual(ev, null);
    const heroCount = await page.getByTestId('hero-range-title').textContent();

    await pickNamedRanges(page, 'BTN RFI 50bb', 'SB RFI 50bb');
    await stopInSetUp(page);
    const s = await solveState(page);
    assert.equal(s.error, null);
    assert.equal(s.noResult, true, 'stopped before its first iteration');
    // What was shown before the solve stays: the previous spot's result, marked so.
    assert.equal(s.resultShown, true);
    assert.deepEqual(s.stale, ['ranges']);
    assert.equal(await page.getByTestId('solve-chip').textContent(), 'Stopped before the first iteration');
    assert.match(
      await page.getByTestId('solve-status-detail').textContent(),
      /^No result: it was stopped in its set-up • \d+\.\ds • the previous spot's result stays shown \(board Ts 4d 3c\)$/,
    );
    assert.equal(await page.getByTestId('tree-stale').textContent(), 'The tree and its strategy are those of the previous spot (board Ts 4d 3c).');
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVE');
    assert.equal(await page.getByTestId('tree-freq-check').count(), 1);
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: `/tmp/stopped_in_set_up_${width}.png` }).catch(() => {});
    }
    await page.setViewportSize({ width: 1440, height: 900 });

    const status = await invoke(page, 'get_flop_solve_status');
    assert.deepEqual([status.status, status.stopped, status.iteration, status.solve_id], ['complete', true, 0, undefined]);
    assert.deepEqual(status.result.turn_hero, []);
    // The kept result is the earlier solve's, and answers as it did.
    assert.equal((await invoke(page, 'get_retained_solves')).flop, kept);
    assert.deepEqual(await invoke(page, 'get_local_node_ev', query), ev);

    // Save writes what it wrote before that solve: the previous spot with its result, which loads back as that spot.
    const { id, doc } = await saveAndRead(page, 'Stopped in its set-up');
    assert.equal(doc.solved, true);
    assert.equal(doc.stoppedAt, null);
    assert.deepEqual(doc.game.board, FLOP_A);
    assertSameRows(doc.turnSolveBundle.turn_hero, solved.result.turn_hero, 'the hero rows');
    const co = doc.table.players.find((p) => p.position === 'CO');
    assert.equal(Object.keys(co.range.hands).length, HERO_A.length);
    await loadSaved(page, id);
    assert.deepEqual((await page.evaluate(() => window.__tevloState('workspace'))).workspace.board, FLOP_A);
    assert.deepEqual((await solveState(page)).stale, []);
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVED');
    assert.equal(await page.getByTestId('hero-range-title').textContent(), heroCount);
    assert.deepEqual(problems, []);
  });

  it('drops with Reset the late result of a solve stopped before Reset', async () => {
    // The wide spot entered again (the load above put the narrow one in place), solved until it iterates.
    await pickNamedRanges(page, 'BTN RFI 50bb', 'SB RFI 50bb');
    await page.getByTestId('solve-button').click();
    await waitForState(page, () => window.__tevloState('solve').solve.iteration?.current > 0, null, 'the solve iterates', 240000);
    const job = (await invoke(page, 'get_flop_solve_status')).job;
    // The back end answers nothing for a while: the Stop's end comes late.
    server.pause();
    const before = problems.length;
    try {
      await page.getByTestId('stop-solve').click();
      await waitForState(page, () => {
        const v = window.__tevloState('solve').solve;
        return !v.backgroundSolving && v.stopNote !== null;
      }, null, 'SOLVE is given back', 30000);
      await page.getByTestId('reset-button').click();
    } finally {
      server.resume();
    }
    for (;;) {
      const status = await invoke(page, 'get_flop_solve_status');
      if (status.status !== 'running') {
        assert.deepEqual([status.job, status.status, status.stopped], [job, 'complete', true]);
        break;
      }
      await page.waitForTimeout(250);
    }
    // Its event has had time to come: the reset workspace stays empty.
    await page.waitForTimeout(2000);
    const s = await solveState(page);
    assert.equal(s.resultShown, false);
    assert.equal(s.notice, null);
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVE');
    // A request sent while the back end was paused may have failed: nothing else.
    assert.ok(problems.slice(before).every((p) => /Failed to fetch|ERR_|network/i.test(String(p))), problems.slice(before).join('\n'));
  });
});
