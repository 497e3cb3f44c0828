// Background turn and flop solves through the page, against the real solver:
// the result arrives, the first street can be walked to its end, and the next
// street's card is dealt from the card panel and its strategy fetched.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { nodeEvReply, pageState, pageSuite, smallSpot, waitForCellEv } from './harness.mjs';

describe('solving turn and flop spots and walking across streets', () => {
  let page;
  let problems;

  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    // Small solve settings and one pair a side keep the spots tiny.
    await smallSpot(page, ['QQ'], ['77']);
  });

  const solve = async () => (await pageState(page)).solve;

  async function solveShown() {
    await page.waitForFunction(
      () => {
        const s = window.__tevloState().solve;
        return s && (s.resultShown || s.error);
      },
      null,
      { timeout: 240000 },
    );
    const s = await solve();
    assert.equal(s.error, null);
    assert.equal(s.resultShown, true);
    assert.equal(s.backgroundSolving, false);
    assert.deepEqual(s.path, ['Root']);
    assert.equal(s.level, 'root');
    assert.ok(s.rowsAtNode > 0, 'the root has the solver rows');
    return s;
  }

  async function waitFor(pred, what) {
    try {
      await page.waitForFunction(pred, null, { timeout: 60000 });
    } catch (e) {
      throw new Error(`${what}; state: ${JSON.stringify(await solve())}`);
    }
  }

  // Hero checks, villain checks behind: the street is over.
  async function checkThrough() {
    await page.getByTestId('tree-edge-check').click();
    assert.match(await page.getByTestId('tree-actor').textContent(), /Villain to act/);
    await page.getByTestId('tree-edge-check').click();
  }

  it('solves a turn spot and deals a river card', async () => {
    // The default board without its river: a turn spot.
    await page.getByTestId('board-river').click();
    await page.getByTestId('solve-button').click();
    const s0 = await solveShown();
    assert.equal(s0.kind, 'turn');

    await checkThrough();
    await page.getByTestId('pending-card').waitFor();
    let s = await solve();
    assert.equal(s.pending, 'river');
    assert.deepEqual(s.firstKeys, ['check', 'check']);

    // A board card cannot be dealt as the river.
    await page.getByTestId('open-card-Ts').click({ force: true });
    assert.equal((await solve()).pending, 'river');

    const nodeEv = nodeEvReply(page, 'get_local_node_ev_turn', '2c');
    await page.getByTestId('open-card-2c').click();
    await waitFor(() => window.__tevloState().solve.level === 'river', 'the river street is entered');
    const riverEv = (await nodeEv).hero_ev.QQ;
    assert.equal(typeof riverEv, 'number', 'the river root has a node EV for QQ');
    // At the dealt river's start the hero grid's EV view shows the street's node EV.
    await page.getByTestId('view-ev').click();
    await waitForCellEv(page, 'hero-cell-QQ', riverEv);
    s = await solve();
    assert.equal(s.pending, null);
    assert.equal(s.dealtRiver, '2c');
    assert.equal(s.path.at(-1), '▼ River 2c');
    assert.ok(s.rowsAtNode > 0, 'the river root has rows from the retained turn solve');

    // One action into the river street still finds rows.
    await page.getByTestId('tree-edge-check').click();
    s = await solve();
    assert.ok(s.rowsAtNode > 0, 'the villain after a river check has rows');

    // Back to the river start, then out of the river: the turn root awaits a card again.
    await page.getByTestId('tree-back').click();
    await page.getByTestId('tree-back').click();
    s = await solve();
    assert.equal(s.level, 'root');
    assert.equal(s.pending, 'river');
    assert.equal(s.dealtRiver, null);
    assert.deepEqual(s.path, ['Root', 'Hero: Check', 'Villain: Check']);

    // Clear the result before the next spot.
    await page.getByTestId('solve-button').click();
    assert.equal((await solve()).resultShown, false);
    assert.deepEqual(problems, []);
  });

  it('solves a flop spot and deals a turn and a river card', async () => {
    // The default board without turn and river: a flop spot.
    await page.getByTestId('board-turn').click();
    await page.getByTestId('solve-button').click();
    const s0 = await solveShown();
    assert.equal(s0.kind, 'flop');

    await checkThrough();
    await page.getByTestId('pending-card').waitFor();
    let s = await solve();
    assert.equal(s.pending, 'turn');

    await page.getByTestId('open-card-2c').click();
    await waitFor(() => window.__tevloState().solve.level === 'turn', 'the turn street is entered');
    s = await solve();
    assert.equal(s.dealtTurn, '2c');
    assert.equal(s.path.at(-1), '▼ Turn: 2c');
    assert.ok(s.rowsAtNode > 0, 'the turn root has rows from the bundle store');

    await checkThrough();
    await page.getByTestId('pending-card').waitFor();
    assert.equal((await solve()).pending, 'river');
    const nodeEv = nodeEvReply(page, 'get_local_node_ev', '9h');
    await page.getByTestId('open-card-9h').click();
    await waitFor(() => window.__tevloState().solve.level === 'river', 'the river street is entered');
    const ev = await nodeEv;
    assert.equal(typeof ev.hero_ev.QQ, 'number', 'the river root has a node EV for QQ');
    assert.equal(typeof ev.villain_ev['77'], 'number');
    await page.getByTestId('view-ev').click();
    await waitForCellEv(page, 'hero-cell-QQ', ev.hero_ev.QQ);
    s = await solve();
    assert.equal(s.dealtRiver, '9h');
    assert.equal(s.path.at(-1), '▼ River 9h');
    assert.deepEqual(s.turnKeys, ['check', 'check']);
    assert.ok(s.rowsAtNode > 0, 'the river root has rows');

    // Back at the river's start returns to the turn street's start, with its rows; Back there, to the root.
    await page.getByTestId('tree-back').click();
    await waitFor(() => window.__tevloState().solve.level === 'turn', 'the turn street is shown again');
    s = await solve();
    assert.deepEqual(s.path, ['Root', 'Hero: Check', 'Villain: Check', '▼ Turn 2c']);
    assert.deepEqual([s.pending, s.dealtTurn, s.dealtRiver, s.turnKeys], [null, '2c', null, []]);
    assert.ok(s.rowsAtNode > 0, 'the turn root has its rows again');
    await page.getByTestId('tree-back').click();
    await waitFor(() => window.__tevloState().solve.level === 'root', 'the flop root is shown again');
    s = await solve();
    assert.deepEqual(s.path, ['Root']);
    assert.deepEqual([s.pending, s.dealtTurn], [null, null]);

    await page.getByTestId('solve-button').click();
    assert.deepEqual(problems, []);
  });
});

describe('a background result that arrives only by status poll', () => {
  let page;

  pageSuite(
    async (opened) => {
      ({ page } = opened);
      await page.getByTestId('solve-button').waitFor();
    },
    // No event stream: the page has only its status poll to learn of the result.
    ({ server, context }) => context.route(`${server.origin}/events`, (route) => route.abort()),
  );

  it('applies the polled turn result and fetches a river card from it', async () => {
    await page.getByTestId('hero-cell-QQ').click();
    await page.getByTestId('villain-cell-77').click();
    await page.getByTestId('board-river').click();
    const polled = page.waitForResponse(async (r) => {
      if (!r.url().endsWith('/invoke/get_turn_solve_status')) return false;
      return (await r.json()).status === 'complete';
    }, { timeout: 240000 });
    await page.getByTestId('solve-button').click();
    await polled;
    await page.waitForFunction(() => window.__tevloState().solve.resultShown, null, { timeout: 30000 });
    let s = (await pageState(page)).solve;
    assert.equal(s.kind, 'turn');
    assert.equal(s.error, null);
    assert.ok(s.rowsAtNode > 0, 'the polled result has rows at the root');

    await page.getByTestId('tree-edge-check').click();
    await page.getByTestId('tree-edge-check').click();
    await page.getByTestId('open-card-2c').click();
    await page.waitForFunction(() => window.__tevloState().solve.level === 'river', null, { timeout: 60000 });
    s = (await pageState(page)).solve;
    assert.equal(s.dealtRiver, '2c');
    assert.ok(s.rowsAtNode > 0, 'the river root has rows');
  });
});
