// Progress and Stop Solve on real solves: a flop solve shows its set-up, then
// its iterations, and a stopped one is shown as stopped; a river solve's
// progress rises while it runs and Stop Solve ends it with a partial result.
// Each solve is stopped at its first reported iteration, so the spots only
// need to be big enough not to finish first.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pageState, pageSuite, pickNamedRanges, solveSettled } from './harness.mjs';

describe('solve progress and Stop Solve', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  const solve = async () => (await pageState(page)).solve;

  // Every text the status chip shows from now on, in order.
  async function recordStatus() {
    await page.evaluate(() => {
      const seen = [];
      window.__statusSeen = seen;
      const note = () => {
        const t = document.querySelector('[data-testid="solve-chip"]')?.textContent ?? null;
        if (t !== null && seen[seen.length - 1] !== t) seen.push(t);
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  }
  const statusSeen = () => page.evaluate(() => window.__statusSeen);
  const phase = (text) => text.replace(/ • .*$/, '').replace(/\d+%/, 'N%');

  async function stopAtFirstIteration(solving) {
    await page.waitForFunction(
      (flag) => {
        const s = window.__tevloState().solve;
        return (s[flag] && s.iteration && s.iteration.current > 0) || s.resultShown || s.error;
      },
      solving,
      { timeout: 240000 },
    );
    let s = await solve();
    assert.equal(s.error, null);
    assert.equal(s.resultShown, false, 'the solve was still running when its first iteration was reported');
    // One status block while solving, not one per panel.
    assert.equal(await page.getByTestId('solve-status').count(), 1);
    assert.equal(await page.getByText(/^Solving/).count(), 2, 'the SOLVE button and the one status chip');
    await page.getByTestId('stop-solve').click();
    s = await solveSettled(page);
    assert.equal(s.error, null);
    return s;
  }

  async function stoppedAt(total) {
    const label = await page.getByTestId('solve-button').textContent();
    const m = /^Stopped at iteration (\d+) of (\d+)$/.exec(label);
    assert.ok(m, `the SOLVE button reads "${label}"`);
    assert.equal(Number(m[2]), total);
    const n = Number(m[1]);
    assert.ok(n > 0 && n < total, `stopped at iteration ${n}`);
    assert.equal(await page.getByTestId('solve-chip').textContent(), `${label} (partial result)`);
    return n;
  }

  it('shows a flop solve setting up, then iterating, and stopped where it was stopped', async () => {
    await page.getByTestId('board-turn').click();
    for (const cls of ['QQ', 'AKs', 'T9s']) await page.getByTestId(`hero-cell-${cls}`).click();
    for (const cls of ['77', 'KQs']) await page.getByTestId(`villain-cell-${cls}`).click();
    await recordStatus();
    await page.getByTestId('solve-button').click();
    await stopAtFirstIteration('backgroundSolving');
    await stoppedAt(4000);

    const phases = (await statusSeen()).map(phase);
    assert.equal(phases[0], 'Building the tree…', `status texts: ${phases.join(' | ')}`);
    const firstSolving = phases.indexOf('Solving N%');
    assert.ok(firstSolving > 0, `status texts: ${phases.join(' | ')}`);
    // Nothing but the set-up before the first iteration (no previous solve's 100%).
    assert.ok(phases.slice(0, firstSolving).every((p) => p === 'Building the tree…'), `status texts: ${phases.join(' | ')}`);

    // The partial result is a result: its tree can be walked into the turn,
    // on the stacks the solve was sent (CO's 100bb, not BTN's 120bb) after a
    // bet of 80% and a call, and every deeper strategy of the turn finds its node.
    assert.ok((await solve()).rowsAtNode > 0);
    const attachFailures = [];
    page.on('console', (msg) => {
      if (msg.text().includes('[PATH_ATTACH] ❌')) attachFailures.push(msg.text());
    });
    await page.getByTestId('tree-edge-bet_1').click();
    await page.getByTestId('tree-edge-call').click();
    await page.getByTestId('open-card-2c').click();
    await page.waitForFunction(() => window.__tevloState().solve.level === 'turn', null, { timeout: 60000 });
    assert.ok((await solve()).rowsAtNode > 0, 'the turn root has rows');
    assert.equal(await page.getByTestId('tree-stacks').textContent(), 'Pot: 57.2bbHero: 82.4bbVillain: 82.4bb');
    assert.deepEqual(attachFailures, []);
    await page.getByTestId('solve-button').click();
    assert.equal((await solve()).resultShown, false);
    assert.deepEqual(problems, []);
  });

  it('shows a river solve\'s progress rising before it finishes, and Stop Solve ends it', async () => {
    // A wide river spot at the Pro preset with a third river size runs long
    // enough to be caught mid-way on any machine.
    await page.getByTestId('tab-settings').click();
    await page.getByTestId('quality-pro').click();
    await page.getByTestId('add-size-river').click();
    await page.getByTestId('add-size-value-river').fill('50');
    await page.getByTestId('add-size-confirm-river').click();
    await page.getByTestId('tab-workspace').click();
    // The workspace kept the flop of the test before: the river board again.
    await page.getByTestId('board-turn').click();
    await page.getByTestId('open-card-8h').click();
    await page.getByTestId('board-river').click();
    await page.getByTestId('open-card-Kd').click();
    assert.deepEqual((await page.evaluate(() => window.__tevloState('workspace'))).workspace.board, ['Ts', '4d', '3c', '8h', 'Kd']);
    await pickNamedRanges(page, 'BTN RFI 50bb', 'SB RFI 50bb');
    await recordStatus();
    await page.getByTestId('solve-button').click();
    const s = await stopAtFirstIteration('riverSolving');
    const n = await stoppedAt(11000);
    assert.ok(s.rowsAtNode > 0, 'the partial river result has rows at the root');

    const phases = await statusSeen();
    const solving = phases.filter((t) => /^Solving \d+%/.test(t));
    assert.ok(solving.length > 0, `the progress was shown: ${phases.join(' | ')}`);
    assert.ok(n >= 1);
    assert.deepEqual(problems, []);
  });
});
