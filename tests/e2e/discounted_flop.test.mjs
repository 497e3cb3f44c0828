// The discounted method on flop spots, against the real solver: a wide flop
// solve shows the iteration it is at, moving between two checks, and its last
// exploitability check against its target and its time, never a share of its
// cap, and Stop gives a partial result that says where it stopped and what it
// reached, beside Save; a
// weighted flop solved to its target shows the solver's rows at its root, on a
// dealt turn and river (node EVs too), is saved with its method and its later
// streets, and is loaded after a reload and walked Back across streets.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  assertShares,
  chooseSmallSolves,
  chooseSolveMethod,
  freqOf,
  invoke,
  nodeEvReply,
  pageState,
  pageSuite,
  pickClasses,
  pickWeighted,
  pressEdges,
  product,
  recordTexts,
  sentWeights,
  shownShares,
  solveSettled,
  stopRecording,
  textsSeen,
  waitForCellEv,
  waitForState,
  weightedShares,
} from './harness.mjs';
import { potShareVersus, saveAndLoadWithMethod, solveToTarget } from './discounted.mjs';
import { assertOneRow, textLines } from './layout.mjs';

// Wide ranges at the Pro preset (0.3 % of the pot): many seconds past its first check.
const HERO_WIDE = ['AA', 'KK', 'QQ', 'JJ', 'TT', '99', '88', '77', '66', '55', 'AKs', 'AQs', 'AJs', 'ATs', 'KQs', 'KJs', 'QJs', 'JTs', 'AKo', 'AQo'];
const VILLAIN_WIDE = ['KK', 'QQ', 'JJ', 'TT', '99', '88', '77', 'AKs', 'AQs', 'KQs', 'KJs', 'QJs', 'JTs', 'T9s', '98s', '87s', '76s', 'AKo', 'KQo', 'QJo'];
// Weighted, and small enough to reach 0.5 % of the pot in some tens of iterations.
const HERO = { AA: 1, KK: 1, QQ: 1, JJ: 1, TT: 1, 99: 1, AKs: 1, AQs: 1, KQs: 0.5, AKo: 1, AQo: 0.5, '65s': 0.25 };
const VILLAIN = { 88: 1, 77: 1, 66: 1, 55: 1, KQs: 1, QJs: 1, JTs: 1, T9s: 1, '98s': 0.5, A5s: 1, A4s: 1, KQo: 0.5 };

const solveState = async (page) => (await pageState(page)).solve;
const CHECKED = /^exploitability (\d+\.\d+)% of pot at iteration (\d+), target 0\.30%$/;
const RUNNING = /^Solving • iteration (\d+) • \d+s$/;
const SIZES = [
  [1440, 900],
  [1200, 750],
];

describe('a discounted flop solve while it runs, and Stop', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
    await chooseSmallSolves(page);
    await chooseSolveMethod(page, 'discounted', 'pro');
    // Two cores: checks come many seconds apart, as on a small machine.
  }, undefined, { cpus: 2 });

  it('says the iteration it is at, which moves between two checks, and the last check against the target, with no share of the cap; Stop gives the partial result, where it stopped and what it reached said beside Save', async () => {
    await page.getByTestId('board-turn').click();
    await pickClasses(page, HERO_WIDE, VILLAIN_WIDE);
    // Every convergence reply the page receives, in order.
    const replies = [];
    // Every iteration the back end told the page.
    const iterations = new Set();
    const onResponse = async (r) => {
      if (r.url().endsWith('/invoke/get_solve_convergence')) replies.push(await r.json().catch(() => undefined));
      if (r.url().endsWith('/invoke/get_solver_progress')) iterations.add((await r.json().catch(() => [null]))[0]);
    };
    page.on('response', onResponse);
    await recordTexts(page, ['solve-chip', 'solve-status-detail']);
    // The status as one text at each change: the chip's iteration and the detail's check side by side.
    await page.evaluate(() => {
      window.__statusSeen = [];
      const note = () => {
        const t = (id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? '';
        const now = `${t('solve-chip')}|${t('solve-status-detail')}`;
        if (window.__statusSeen[window.__statusSeen.length - 1] !== now) window.__statusSeen.push(now);
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const sent = page.waitForRequest((r) => r.url().endsWith('/invoke/solve_flop'));
    await page.getByTestId('solve-button').click();
    const input = (await sent).postDataJSON().input;
    assert.deepEqual([input.method, input.target_exploitability, input.iterations], ['discounted', 0.3, 2000]);

    await waitForState(
      page,
      (re) => new RegExp(re).test(document.querySelector('[data-testid="solve-status-detail"]')?.textContent ?? '') || window.__tevloState('solve').solve.resultShown,
      CHECKED.source,
      'the first check is shown',
      240000,
    );
    const s = await solveState(page);
    assert.equal(s.resultShown, false, 'the solve still runs after its first check');
    assert.match(await page.getByTestId('solve-chip').textContent(), RUNNING);
    // The bar says that it runs, not how much of the cap is done.
    assert.equal(await page.locator('.solve-progress-bar.indeterminate').count(), 1);
    const detail = await page.getByTestId('solve-status-detail').textContent();
    const [, shownPct, shownAt] = CHECKED.exec(detail);
    // The figures said are those of a reply the back end gave.
    const said = replies.filter((r) => r && r.exploitability_pct !== null && r.checked_at === Number(shownAt));
    assert.ok(said.length > 0, `a convergence reply at iteration ${shownAt}: ${JSON.stringify(replies)}`);
    assert.equal(potShareVersus(said[0].exploitability_pct, 0.3), `${shownPct}%`);
    assert.equal(said[0].target_exploitability, 0.3);

    // Between two checks the iteration said moves while the check said stays.
    await waitForState(
      page,
      (re) =>
        window.__statusSeen.some((now, i) => {
          const before = window.__statusSeen[i - 1]?.split('|');
          const [chip, check] = now.split('|');
          return before !== undefined && new RegExp(re).test(check) && before[1] === check && before[0] !== chip && /iteration \d+/.test(before[0]) && /iteration \d+/.test(chip);
        }),
      CHECKED.source,
      'the iteration said moves between two checks',
      120000,
    );
    const statusSeen = await page.evaluate(() => window.__statusSeen);
    for (const now of statusSeen) {
      const m = RUNNING.exec(now.split('|')[0]);
      if (m) assert.ok(iterations.has(Number(m[1])), `iteration ${m[1]} said is one the back end told: ${[...iterations].join(', ')}`);
    }

    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      // The chip and the check each on one line, inside the column.
      await waitForState(page, (re) => new RegExp(re).test(document.querySelector('[data-testid="solve-chip"]')?.textContent ?? ''), RUNNING.source, 'it still runs');
      assert.equal(await textLines(page, 'solve-chip'), 1, `the running chip at ${width} × ${height} is one line`);
      assert.equal(await textLines(page, 'solve-status-detail'), 1, `the check at ${width} × ${height} is one line`);
      await assertOneRow(page, ['solve-status-detail'], `the check at ${width} × ${height}`);
      await assertOneRow(page, ['solve-chip'], `the running chip at ${width} × ${height}`);
      await page.screenshot({ path: `/tmp/discounted_progress_${width}.png` }).catch(() => {});
    }
    await page.setViewportSize({ width: 1440, height: 900 });

    await page.getByTestId('stop-solve').click();
    const stopped = await solveSettled(page);
    await stopRecording(page);
    page.off('response', onResponse);
    assert.equal(stopped.error, null);
    const status = await invoke(page, 'get_flop_solve_status');
    assert.deepEqual([status.status, status.stopped], ['complete', true]);
    const result = status.result;
    assert.deepEqual([result.method, result.target_exploitability], ['discounted', 0.3]);
    assert.ok(result.exploitability_pct > 0.3, `stopped before the target: ${result.exploitability_pct}`);
    // Where it stopped, with no share of its cap, and what it reached.
    assert.equal(await page.getByTestId('solve-button').textContent(), `Stopped at iteration ${status.iteration}`);
    assert.equal(await page.getByTestId('solve-chip').textContent(), `Exploitability ${potShareVersus(result.exploitability_pct, 0.3)} of pot, target 0.30%`);
    assert.match(await page.getByTestId('solve-status-detail').textContent(), /^Discounted method, partial result • \d+\.\ds$/);
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      // Beside Save on one row, each text on one line.
      await assertOneRow(page, ['solve-button', 'reset-button', 'save-situation'], `the stopped result at ${width} × ${height}`);
      await assertOneRow(page, ['solve-chip'], `what it reached at ${width} × ${height}`);
      for (const id of ['solve-button', 'solve-chip']) assert.equal(await textLines(page, id), 1, `${id} at ${width} × ${height} is one line`);
      await page.screenshot({ path: `/tmp/discounted_stopped_${width}.png` }).catch(() => {});
      // The longest such label a preset allows (Pro stops by iteration 2000) keeps the row too.
      // (Its text node is rewritten and put back as it was: the page's own node stays in place.)
      const setLabel = (t) => page.evaluate((text) => (document.querySelector('[data-testid="solve-button"]').firstChild.nodeValue = text), t);
      const label = await page.getByTestId('solve-button').textContent();
      await setLabel('Stopped at iteration 2000');
      await assertOneRow(page, ['solve-button', 'reset-button', 'save-situation'], `the longest stopped label at ${width} × ${height}`);
      await setLabel(label);
    }
    await page.setViewportSize({ width: 1440, height: 900 });
    // The partial result's figures are the solver's rows.
    const root = weightedShares(result.turn_hero, sentWeights(input.hero_range, input.hero_range_weights));
    assertShares(await shownShares(page, Object.keys(root)), root, 'stopped flop root');

    // While it ran the page never said a share of its cap.
    const seen = await textsSeen(page);
    // (After Stop, a loaded machine may take long enough to end the solve that the
    // page says it is still finishing.)
    const running = seen['solve-chip'].filter(
      (t) => !t.startsWith('Stop') && !t.startsWith('Exploitability') && !t.startsWith('The stopped solve is still finishing'),
    );
    assert.ok(running.every((t) => /^(Building the tree…|Solving • iteration \d+|Finishing the result…) • \d+s$/.test(t)), `status texts: ${running.join(' | ')}`);
    assert.ok(running.some((t) => RUNNING.test(t)), `status texts: ${running.join(' | ')}`);
    const details = seen['solve-status-detail'].filter((t) => !t.startsWith('of ') && !t.startsWith('Discounted'));
    assert.ok(
      details.every((t) => t === 'setting up before the first iteration' || CHECKED.test(t) || /^exploitability not measured yet(, target 0\.30%)?$/.test(t)),
      `details: ${details.join(' | ')}`,
    );
    assert.deepEqual(problems, []);
  });
});

describe('a weighted flop solved with the discounted method to its target', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
    await chooseSmallSolves(page);
    await chooseSolveMethod(page, 'discounted', 'normal');
  });

  let input;
  let result;
  let method;
  let turnRows;
  let riverRows;
  let hero;

  /** Deals the awaited card; resolves once its street is shown with nothing loading. */
  async function deal(card, level) {
    await page.getByTestId('pending-card').waitFor();
    await page.getByTestId(`open-card-${card}`).click();
    await waitForState(
      page,
      ([c, l]) => {
        const s = window.__tevloState('solve').solve;
        return s.level === l && !s.loading && s.pending === null && (s.dealtRiver === c || s.dealtTurn === c);
      },
      [card, level],
      `${card} is dealt`,
    );
    return solveState(page);
  }

  const shares = {
    root: () => weightedShares(result.turn_hero, hero),
    // The hero at the turn's root: reached by his flop check, weighed by what he was sent with.
    turn: () => weightedShares(turnRows.hero, product(hero, freqOf(result.turn_hero, 'check'))),
    river: () => weightedShares(riverRows.hero, product(hero, freqOf(result.turn_hero, 'check'), freqOf(turnRows.hero, 'check'))),
  };
  const assertShown = async (which, what) => {
    const expected = shares[which]();
    assertShares(await shownShares(page, Object.keys(expected)), expected, what);
  };

  /** Walks check, check to the turn 2c and check, check to the river 7s, checking each street's root and the river's node EV. */
  async function walkToRiver(where) {
    await pressEdges(page, 'check', 'check');
    await deal('2c', 'turn');
    await assertShown('turn', `${where}: turn 2c root`);
    await pressEdges(page, 'check', 'check');
    const nodeEv = nodeEvReply(page, 'get_local_node_ev', '7s');
    const s = await deal('7s', 'river');
    assert.equal(s.notKept, null);
    await assertShown('river', `${where}: river 7s root`);
    const ev = await nodeEv;
    assert.equal(typeof ev.hero_ev.QQ, 'number');
    await page.getByTestId('view-ev').click();
    await waitForCellEv(page, 'hero-cell-QQ', ev.hero_ev.QQ);
    await page.getByTestId('view-strategy').click();
  }

  /** Back from the river's start to the turn's start, then to the flop root, with each one's rows. */
  async function backToRoot(where) {
    for (const [code, which] of [
      ['H.CH_V.CH_TU', 'turn'],
      ['ROOT', 'root'],
    ]) {
      await page.getByTestId('tree-back').click();
      await waitForState(page, (c) => document.querySelector('[data-testid="tree-path-code"]')?.textContent === c, code, `Back reaches ${code}`);
      await assertShown(which, `${where}: Back at ${code}`);
    }
  }

  it('reaches its target, says so, and shows the solver\'s rows at the root, the turn and the river', async () => {
    await page.getByTestId('board-turn').click();
    await pickWeighted(page, 'hero', HERO);
    await pickWeighted(page, 'villain', VILLAIN);
    await recordTexts(page, ['solve-chip']);
    ({ input, result, method } = await solveToTarget(page, 'flop', 0.5, 1000));
    await stopRecording(page);
    hero = sentWeights(input.hero_range, input.hero_range_weights);
    assert.deepEqual([...new Set(hero.values())].sort(), [0.25, 0.5, 1]);
    const chips = (await textsSeen(page))['solve-chip'];
    assert.ok(chips.every((t) => !/Solving \d+%/.test(t)), `status texts: ${chips.join(' | ')}`);
    await page.screenshot({ path: '/tmp/discounted_flop_solved.png' }).catch(() => {});

    await assertShown('root', 'flop root');
    turnRows = await invoke(page, 'get_flop_river_bundle', { pathKeys: ['check', 'check'], turnCard: '2c' });
    riverRows = await invoke(page, 'get_flop_river_card_bundle', { pathKeys: ['check', 'check'], turnCard: '2c', turnSubPathKeys: ['check', 'check'], riverCard: '7s' });
    await walkToRiver('solved');
    await backToRoot('solved');
    assert.deepEqual(problems, []);
  });

  it('is saved with its method and later streets, and after a reload loads and walks as solved', async () => {
    await saveAndLoadWithMethod(page, 'Discounted flop', method, async (doc) => {
      assert.equal(typeof doc.flopBundles, 'string');
      // Settings do not outlive the page; the load needs none.
      await page.reload();
      await page.waitForFunction(() => document.documentElement.dataset.tevloReady === 'true');
    });
    await page.setViewportSize({ width: 1200, height: 750 });
    await page.screenshot({ path: '/tmp/discounted_flop_loaded_1200.png' }).catch(() => {});
    await page.setViewportSize({ width: 1440, height: 900 });

    await assertShown('root', 'loaded flop root');
    await walkToRiver('loaded');
    await backToRoot('loaded');

    // Reset clears it like any result.
    await page.getByTestId('reset-button').click();
    const s = await solveState(page);
    assert.deepEqual([s.resultShown, s.resultMethod], [false, null]);
    assert.equal(await page.getByTestId('solve-status').count(), 0);
    assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVE');
    assert.deepEqual(problems, []);
  });
});
