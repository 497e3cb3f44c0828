// A previous spot's result walked on its own board, against the real solver:
// while the next spot is entered and while it is solved, the table shows the
// result's flop, turn and river (never a card twice), the card panel offers
// only the result's own next cards, and the composition and the equity
// requests are those of the result's board; once the next result arrives, the
// cards entered return. For a flop result and for a turn result.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { chooseSmallSolves, invoke, pageSuite, pickClasses, solveSettled, waitForState } from './harness.mjs';

const HERO = ['AA', 'AKs', 'KQs'];
const VILLAIN = ['QQ', 'JTs', 'A5s'];
const DECK = [...'AKQJT98765432'].flatMap((r) => [...'shdc'].map((s) => r + s));
const SIZES = [
  [1200, 750],
  [1440, 900],
];

const workspaceState = async (page) => (await page.evaluate(() => window.__tevloState('workspace'))).workspace;
const solveState = async (page) => (await page.evaluate(() => window.__tevloState('solve'))).solve;
/** The cards on the table, flop, turn and river in order. */
const tableCards = (page) => page.locator('[data-testid="board"] [data-card]').evaluateAll((els) => els.map((e) => e.dataset.card));
/** The card panel's cards offered to the walk, and the disabled ones. */
const panel = (page) =>
  page.locator('[data-testid^="open-card-"]').evaluateAll((els) => ({
    offered: els.filter((e) => e.classList.contains('candidate')).map((e) => e.dataset.testid.slice('open-card-'.length)),
    disabled: els.filter((e) => e.disabled).map((e) => e.dataset.testid.slice('open-card-'.length)),
    titles: Object.fromEntries(els.map((e) => [e.dataset.testid.slice('open-card-'.length), e.title])),
  }));

const rank = (card) => card[0];
/**
 * A composition count recomputed from the solver's rows: the combos of the
 * rows that pair the board's card of rank `r` with one hole card, among those
 * no board card blocks. On these boards and ranges no row holding that rank
 * makes more than a pair, so this is the bucket of pairing that rank.
 */
function pairing(rows, board, r) {
  const on = new Set(board);
  return rows.filter((row) => {
    const hole = [row.combo.slice(0, 2), row.combo.slice(2)];
    return hole.every((c) => !on.has(c)) && hole.filter((c) => rank(c) === r).length === 1;
  }).length;
}

async function enterBoard(page, board) {
  await page.getByTestId('board-flop').click();
  for (const card of board.slice(0, 3)) await page.getByTestId(`open-card-${card}`).click();
  if (board[3]) {
    await page.getByTestId('board-turn').click();
    await page.getByTestId(`open-card-${board[3]}`).click();
  }
  assert.deepEqual((await workspaceState(page)).enteredBoard, board);
}

/** The composition in counts rather than shares (the choice outlives Reset). */
async function countsShown(page) {
  if ((await page.getByTestId('composition-mode').textContent()) === '%') await page.getByTestId('composition-mode').click();
}

/** The composition row of a bucket as shown in counts ("villain / hero"). */
const bucketCounts = (page, key) => page.getByTestId(`bucket-${key}`).locator('.composition-figures').textContent();

/** Waits until the table shows `want`, then asserts no card shows twice. */
async function tableShows(page, want, what) {
  try {
    await page.waitForFunction((w) => JSON.stringify([...document.querySelectorAll('[data-testid="board"] [data-card]')].map((e) => e.dataset.card)) === JSON.stringify(w), want, { timeout: 30000 });
  } catch {
    throw new Error(`${what}: the table shows ${(await tableCards(page)).join(' ')}, not ${want.join(' ')}`);
  }
  const shown = await tableCards(page);
  assert.equal(new Set(shown).size, shown.length, `${what}: a card shows twice (${shown.join(' ')})`);
}

/** Presses the navigator's check twice: the street's action ends. */
async function checkThrough(page) {
  for (let i = 0; i < 2; i++) {
    const n = (await solveState(page)).path.length;
    await page.getByTestId('tree-edge-check').click();
    await waitForState(page, (len) => window.__tevloState('solve').solve.path.length === len, n + 1, 'check is taken');
  }
}

/** Picks a card the walk awaits and waits until it is dealt. */
async function deal(page, card, street) {
  await page.getByTestId(`open-card-${card}`).click();
  await waitForState(
    page,
    ([c, s]) => window.__tevloState('solve').solve[s === 'turn' ? 'dealtTurn' : 'dealtRiver'] === c,
    [card, street],
    `${street} ${card} is dealt`,
  );
}

/** The page at both window sizes: from its top, and with the table in view. */
async function screenshots(page, name) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: `/tmp/result_board_${name}_${width}_top.png` }).catch(() => {});
    await page.getByTestId('table-panel').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `/tmp/result_board_${name}_${width}.png` }).catch(() => {});
  }
  await page.setViewportSize({ width: 1440, height: 900 });
}

describe("a previous spot's result walked on its own board", () => {
  let page;
  let problems;
  let server;
  /** Every equity request's board, in order. */
  const equityBoards = [];
  pageSuite(
    async (opened) => {
      ({ page, problems, server } = opened);
      page.on('request', (r) => {
        if (r.url().endsWith('/invoke/compute_range_equity')) equityBoards.push(r.postDataJSON().input.board);
      });
      await chooseSmallSolves(page);
    },
    null,
    { cpus: 2 },
  );

  /** Waits for an equity request on `board` among those sent since the `from`-th. */
  async function equityAsked(board, from, what) {
    const end = Date.now() + 30000;
    while (!equityBoards.slice(from).some((b) => JSON.stringify(b) === JSON.stringify(board))) {
      if (Date.now() > end) throw new Error(`${what}: no equity request on ${board.join(' ')}; sent ${JSON.stringify(equityBoards.slice(from))}`);
      await page.waitForTimeout(100);
    }
  }

  /**
   * SOLVE on the spot entered with the back end frozen (its request waits),
   * so `during` sees the page while its solve runs however fast the solve
   * would be; then the back end runs on.
   */
  async function solveFrozen(during) {
    server.pause();
    try {
      await page.getByTestId('solve-button').click();
      await waitForState(page, () => window.__tevloState('solve').solve.backgroundSolving, null, 'the next solve runs');
      await during();
    } finally {
      server.resume();
    }
  }

  it('a flop result: its flop, turn and river while the next flop is entered and solved; the flop entered once that result arrives', async () => {
    const oldFlop = ['Ts', '4d', '3c'];
    const newFlop = ['Kd', '7h', '2c'];
    await page.getByTestId('board-turn').click();
    await pickClasses(page, HERO, VILLAIN);
    await page.getByTestId('solve-button').click();
    assert.equal((await solveSettled(page)).error, null);
    const first = (await invoke(page, 'get_flop_solve_status')).result;
    const turns = first.river_cards;
    assert.ok(newFlop.every((c) => turns.includes(c)), 'the new flop is made of turn cards of the result');

    // Edited, not solved: the table keeps the result's flop and names the board SOLVE sends.
    await enterBoard(page, newFlop);
    await tableShows(page, oldFlop, 'the new flop entered');
    assert.equal(await page.getByTestId('table-entered-board').textContent(), 'The table shows the solved board; SOLVE sends the board entered (Kd 7h 2c).');
    await checkThrough(page);
    let p = await panel(page);
    assert.deepEqual(p.offered.sort(), [...turns].sort(), "the turn picker offers the result's turn cards");
    assert.deepEqual(p.disabled.sort(), [...oldFlop].sort(), 'only the flop of the result is in use');
    assert.equal(p.titles.Kd, 'Turn: Kd');
    const asked = equityBoards.length;
    await deal(page, 'Kd', 'turn');
    const walked = [...oldFlop, 'Kd'];
    await tableShows(page, walked, 'its turn Kd dealt');
    assert.deepEqual((await workspaceState(page)).board, walked);
    // The composition counts the result's board: JTs pairs the ten, AKs and KQs the king.
    await countsShown(page);
    const villainTens = pairing(first.turn_villain_after_check, walked, 'T');
    const heroKings = pairing(first.turn_hero, walked, 'K');
    assert.ok(villainTens > 0 && heroKings > 0);
    assert.equal(await bucketCounts(page, 'secondPair'), `${villainTens} / 0`);
    assert.equal(await bucketCounts(page, 'topPair'), `0 / ${heroKings}`);
    await equityAsked(walked, asked, 'the turn walked before the next solve');

    // The next flop solved meanwhile: the walk stays on the result's board, down to its river.
    await solveFrozen(async () => {
      assert.equal(await page.getByTestId('tree-stale').textContent(), 'The tree and its strategy are those of the previous spot (board Ts 4d 3c).');
      await tableShows(page, walked, 'during the next solve');
      await screenshots(page, 'flop');
      await checkThrough(page);
      p = await panel(page);
      const rivers = DECK.filter((c) => !walked.includes(c));
      assert.deepEqual(p.offered.sort(), rivers.sort(), 'the river picker offers every card off the board shown');
      assert.deepEqual(p.disabled.sort(), [...walked].sort());
      assert.equal(p.titles['7h'], 'River: 7h');
      await page.getByTestId('open-card-7h').click();
      await tableShows(page, [...walked, '7h'], 'its river 7h dealt during the next solve');
      assert.deepEqual((await workspaceState(page)).board, [...walked, '7h']);
      assert.equal(await bucketCounts(page, 'secondPair'), `${villainTens} / 0`);
    });

    // The next result: the flop entered returns, and the figures follow it.
    await waitForState(page, () => window.__tevloState('solve').solve.resultShown && !window.__tevloState('solve').solve.backgroundSolving && window.__tevloState('solve').solve.stale.length === 0, null, 'the next result is shown', 240000);
    const second = (await invoke(page, 'get_flop_solve_status')).result;
    await tableShows(page, newFlop, 'the next result shown');
    assert.deepEqual((await workspaceState(page)).board, newFlop);
    assert.equal(await page.getByTestId('table-entered-board').count(), 0);
    assert.equal(await bucketCounts(page, 'secondPair'), `${pairing(second.turn_villain_after_check, newFlop, '7')} / ${pairing(second.turn_hero, newFlop, '7')}`);
    assert.equal(await bucketCounts(page, 'topPair'), `${pairing(second.turn_villain_after_check, newFlop, 'K')} / ${pairing(second.turn_hero, newFlop, 'K')}`);
    for (const b of equityBoards) assert.equal(new Set(b).size, b.length, `an equity request on ${b.join(' ')}`);
    assert.deepEqual(problems, []);
  });

  it('a turn result: its flop and turn, and its river, while the next spot is entered and solved; the board entered once that result arrives', async () => {
    await page.getByTestId('reset-button').click();
    const oldBoard = ['Ts', '4d', '3c', '8h'];
    const newBoard = ['Kd', '7h', '2c', '9s'];
    await page.getByTestId('board-river').click();
    assert.deepEqual((await workspaceState(page)).enteredBoard, oldBoard);
    await pickClasses(page, HERO, VILLAIN);
    await page.getByTestId('solve-button').click();
    assert.equal((await solveSettled(page)).error, null);
    const first = (await invoke(page, 'get_turn_solve_status')).result;
    const rivers = first.river_cards;
    assert.ok(newBoard.every((c) => rivers.includes(c)), 'the new board is made of river cards of the result');

    await enterBoard(page, newBoard);
    await tableShows(page, oldBoard, 'the new board entered');
    assert.equal(await page.getByTestId('table-entered-board').textContent(), 'The table shows the solved board; SOLVE sends the board entered (Kd 7h 2c 9s).');
    await checkThrough(page);
    const p = await panel(page);
    assert.deepEqual(p.offered.sort(), [...rivers].sort(), "the river picker offers the result's river cards");
    assert.deepEqual(p.disabled.sort(), [...oldBoard].sort());
    assert.equal(p.titles.Kd, 'River: Kd');
    const asked = equityBoards.length;
    await deal(page, 'Kd', 'river');
    const walked = [...oldBoard, 'Kd'];
    await tableShows(page, walked, 'its river Kd dealt');
    assert.deepEqual((await workspaceState(page)).board, walked);
    await countsShown(page);
    const villainTens = pairing(first.turn_villain_after_check, walked, 'T');
    assert.ok(villainTens > 0);
    assert.equal(await bucketCounts(page, 'secondPair'), `${villainTens} / 0`);
    assert.equal(await bucketCounts(page, 'topPair'), `0 / ${pairing(first.turn_hero, walked, 'K')}`);
    await equityAsked(walked, asked, 'the river walked before the next solve');

    await solveFrozen(async () => {
      await tableShows(page, walked, 'during the next solve');
      assert.deepEqual((await workspaceState(page)).board, walked);
      assert.equal(await bucketCounts(page, 'secondPair'), `${villainTens} / 0`);
      await screenshots(page, 'turn');
    });

    await waitForState(page, () => window.__tevloState('solve').solve.resultShown && !window.__tevloState('solve').solve.backgroundSolving && window.__tevloState('solve').solve.stale.length === 0, null, 'the next result is shown', 240000);
    const second = (await invoke(page, 'get_turn_solve_status')).result;
    await tableShows(page, newBoard, 'the next result shown');
    assert.deepEqual((await workspaceState(page)).board, newBoard);
    assert.equal(await page.getByTestId('table-entered-board').count(), 0);
    assert.equal(await bucketCounts(page, 'topPair'), `${pairing(second.turn_villain_after_check, newBoard, 'K')} / ${pairing(second.turn_hero, newBoard, 'K')}`);
    for (const b of equityBoards) assert.equal(new Set(b).size, b.length, `an equity request on ${b.join(' ')}`);
    assert.deepEqual(problems, []);
  });
});
