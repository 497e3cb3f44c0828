// A flop result loaded from SAVED while another spot's flop solve still runs,
// against the real solver on two cores: once that solve ends, the loaded
// result still shows its own turn figures (recomputed from the solver's replies
// taken before the other solve ran), never the other spot's rows; its river says
// it is not kept rather than read the other solve; and the page tells that the
// earlier spot's solve ended without its result being shown.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { assertShares, chooseSmallSolves, dealRiver, freqOf, invoke, pageSuite, pressEdges, product, saveSituation, solveFlopSpot, waitForState, weightedShares } from './harness.mjs';

const FLOP = ['Ts', '4d', '3c'];
const HERO_A = ['AA', 'KK', '99', 'AKs', 'KQs', 'JTs', '87s', 'A5s'];
const VILLAIN_A = ['AKo', 'QQ', 'JJ', '98s', '65s', 'A4s', 'K9s'];
// Spot B's ranges: about 18 classes a side, whose 1500 iterations take some
// 20 s on two cores, most of them still ahead once A is loaded (a second or
// two after B's first iteration); B then ends by itself.
const OTHER_HERO = ['TT', '88', '77', '66', '55', '44', '33', '22', 'AQs', 'AJs', 'ATs', 'A9s', 'A8s', 'A7s', 'A6s', 'A3s', 'A2s', 'KJs'];
const OTHER_VILLAIN = ['AA', 'KK', 'TT', '99', '88', '77', '66', '55', 'AKs', 'AQs', 'AJs', 'ATs', 'A9s', 'KQs', 'KJs', 'KTs', 'QJs', 'QTs'];

const NOT_KEPT = 'The river strategies of a loaded situation are not kept. Solve the spot again to see them.';
const NOTICE = "The earlier spot's solve has finished; its result was not shown. The situation on screen stays: solve that spot again to see its result.";
const LINE = ['check', 'check'];
const RIVER = '7s';

// B on A's flop with classes none of A's, whose rows A's ranges do not weigh;
// and B on another flop with A's classes among its own, whose turn Kh rows
// A's ranges do weigh (A's turn 2c is one of B's flop cards there).
const VARIANTS = [
  { id: 'same_flop', title: 'B on the same flop with other ranges', flopB: null, heroB: OTHER_HERO, villainB: OTHER_VILLAIN, turns: ['2c'] },
  {
    id: 'other_flop',
    title: 'B on Ah 7d 2c with A\'s classes among its own',
    flopB: ['Ah', '7d', '2c'],
    heroB: [...HERO_A, ...OTHER_HERO.slice(0, 10)],
    villainB: [...VILLAIN_A, ...OTHER_VILLAIN.slice(2, 13)],
    turns: ['Kh', '2c'],
  },
];

/** The rows of combos no card of `dealt` blocks: the solver answers a dealt street with its flop's combos. */
const live = (rows, dealt) => rows.filter((r) => !dealt.includes(r.combo.slice(0, 2)) && !dealt.includes(r.combo.slice(2)));
const replyKey = (args) => `${args.turnCard}|${args.riverCard ?? ''}`;

const solveState = (page) => page.evaluate(() => window.__tevloState('solve').solve);

describe('a flop result loaded while another spot\'s flop solve runs', () => {
  let page;
  let problems;
  pageSuite(
    async (opened) => {
      ({ page, problems } = opened);
      await chooseSmallSolves(page);
    },
    null,
    { cpus: 2 },
  );

  const waitFor = (pred, arg, what, timeout) => waitForState(page, pred, arg, what, timeout);
  const press = (...keys) => pressEdges(page, ...keys);

  /**
   * Picks a turn card, awaited or switched to; resolves with the solve state
   * once that turn is shown with nothing loading, or with null when the page
   * stays elsewhere.
   */
  async function dealTurn(card) {
    await page.getByTestId(`open-card-${card}`).click();
    try {
      await page.waitForFunction(
        (c) => {
          const s = window.__tevloState('solve').solve;
          return s.level === 'turn' && s.dealtTurn === c && !s.loading && s.pending === null;
        },
        card,
        { timeout: 15000 },
      );
    } catch {
      return null;
    }
    return solveState(page);
  }

  /** The navigator's range-weighted figures as shown, by edge key ("70.3%"). */
  const figuresShown = () =>
    page.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll('[data-testid^="tree-freq-"]')].map((el) => [el.dataset.testid.slice('tree-freq-'.length), el.querySelectorAll('span')[1]?.textContent ?? '']),
      ),
    );
  const asFractions = (texts) => Object.fromEntries(Object.entries(texts).map(([k, t]) => [k, Number(t.replace('%', '')) / 100]));
  const describeFigures = (texts) => Object.entries(texts).map(([k, t]) => `${k} ${t}`).join(' / ') || 'no figures';

  const save = (name) => saveSituation(page, name);

  /** Asks the back end for its flop job's status until it reports `status`. */
  async function flopStatus(status, timeout) {
    const until = Date.now() + timeout;
    for (;;) {
      const now = (await invoke(page, 'get_flop_solve_status')).status;
      if (now === status) return;
      if (Date.now() > until) throw new Error(`the flop job still reports ${now}, not ${status}`);
      await page.waitForTimeout(500);
    }
  }

  /**
   * The combos of a bundle's rows that `own` (A's reply for the same cards)
   * has none of, those naming a card of A's flop first: another solve's rows.
   */
  const foreignRows = (bundle, own) => {
    const rows = ['hero', 'villain'].flatMap((side) => {
      const known = new Set((own?.[side] ?? []).map((r) => r.combo));
      return (bundle?.[side] ?? []).map((r) => r.combo).filter((c) => !known.has(c));
    });
    const onFlop = (c) => FLOP.includes(c.slice(0, 2)) || FLOP.includes(c.slice(2));
    return [...new Set([...rows.filter(onFlop), ...rows])];
  };

  for (const variant of VARIANTS) {
    it(`shows the loaded result's own turn figures once the earlier spot's solve ends (${variant.title})`, async () => {
      let id = null;
      try {
        // ---- spot A: solved, its turns read from the page and from the solver ----
        await page.getByTestId('reset-button').click();
        const flopA = await solveFlopSpot(page, HERO_A, VILLAIN_A);
        const heroFlop = freqOf(flopA.result.turn_hero, 'check');

        await press(...LINE);
        await page.getByTestId('pending-card').waitFor();
        const before = {};
        const turnRows = {};
        // A's own replies, by the cards they were asked for.
        const ownReplies = new Map();
        for (const card of variant.turns) {
          const s = await dealTurn(card);
          assert.ok(s && s.rowsAtNode > 0, `A's turn ${card} is dealt with rows`);
          turnRows[card] = await invoke(page, 'get_flop_river_bundle', { pathKeys: LINE, turnCard: card });
          ownReplies.set(replyKey({ turnCard: card }), turnRows[card]);
          // The hero at the turn's root: reached by his flop check.
          const expected = weightedShares(live(turnRows[card].hero, [card]), heroFlop);
          before[card] = await figuresShown();
          assert.deepEqual(Object.keys(before[card]).sort(), Object.keys(expected).sort(), `A's turn ${card} edges`);
          assertShares(asFractions(before[card]), expected, `A's turn ${card} as solved`);
        }
        const riverRows = await invoke(page, 'get_flop_river_card_bundle', { pathKeys: LINE, turnCard: '2c', turnSubPathKeys: LINE, riverCard: RIVER });
        ownReplies.set(replyKey({ turnCard: '2c', riverCard: RIVER }), riverRows);
        const riverExpected = weightedShares(live(riverRows.hero, ['2c', RIVER]), product(heroFlop, freqOf(turnRows['2c'].hero, 'check')));
        const name = `A over ${variant.id} ${Date.now()}`;
        id = await save(name);

        // ---- spot B solving, A loaded meanwhile ----
        await page.getByTestId('reset-button').click();
        if (variant.flopB) {
          await page.getByTestId('board-flop').click();
          for (const card of variant.flopB) await page.getByTestId(`open-card-${card}`).click();
        } else {
          await page.getByTestId('board-turn').click();
        }
        assert.deepEqual((await page.evaluate(() => window.__tevloState('workspace'))).workspace.board, variant.flopB ?? FLOP);
        for (const cls of variant.heroB) await page.getByTestId(`hero-cell-${cls}`).click();
        for (const cls of variant.villainB) await page.getByTestId(`villain-cell-${cls}`).click();
        await page.getByTestId('solve-button').click();
        await waitFor(
          () => {
            const s = window.__tevloState('solve').solve;
            return (s.iteration && s.iteration.current > 0) || s.resultShown || s.error;
          },
          null,
          'B iterates',
          120000,
        );
        assert.equal((await solveState(page)).resultShown, false, 'B is still running');

        await page.getByTestId('tab-saved').click();
        await page.getByTestId(`saved-load-${id}`).click();
        await waitFor(() => window.__tevloState('tab').tab === 'workspace' && window.__tevloState('solve').solve.resultShown, null, 'A is loaded');
        assert.match(await page.getByTestId('solve-chip').textContent(), /^A solve started earlier is running • \d+s$/);
        assert.equal((await invoke(page, 'get_flop_solve_status')).status, 'running', 'B was running when A was loaded');

        // ---- B ends ----
        await flopStatus('complete', 240000);
        await waitFor(() => !window.__tevloState('solve').solve.backgroundSolving, null, 'the page sees B end');
        const faults = [];
        let notice = null;
        try {
          await page.getByTestId('solve-notice').waitFor({ timeout: 10000 });
          notice = await page.getByTestId('solve-notice-text').textContent();
        } catch {
          // Told below with the other faults.
        }
        if (notice !== NOTICE) faults.push(`the notice of B's end reads ${JSON.stringify(notice)}`);
        const chip = await page.getByTestId('solve-chip').textContent();
        if (chip !== `Loaded “${name}”`) faults.push(`the status reads "${chip}"`);

        // ---- A's line walked again: its own figures, never B's ----
        const replies = [];
        const record = (r) => {
          const m = /\/invoke\/(get_flop_river_bundle|get_flop_river_card_bundle)$/.exec(r.url());
          if (m) replies.push(r.json().then((body) => ({ args: r.request().postDataJSON(), body }), () => null));
        };
        page.on('response', record);
        try {
          assert.deepEqual((await solveState(page)).path, ['Root']);
          await press(...LINE);
          await page.getByTestId('pending-card').waitFor();
          for (const card of variant.turns) {
            const s = await dealTurn(card);
            const shown = await figuresShown();
            if (!s) {
              const now = await solveState(page);
              faults.push(`turn ${card} is not dealt (level ${now.level}, turn ${now.dealtTurn}, awaiting ${now.pending}); shown: ${describeFigures(shown)}`);
              continue;
            }
            if (JSON.stringify(shown) !== JSON.stringify(before[card])) {
              faults.push(`turn ${card} shows ${describeFigures(shown)} where A showed ${describeFigures(before[card])}`);
            }
          }
          for (const reply of await Promise.all(replies.splice(0))) {
            if (!reply) continue;
            const bad = foreignRows(reply.body, ownReplies.get(replyKey(reply.args)));
            if (bad.length > 0) faults.push(`the page read turn ${reply.args.turnCard} rows A's solve never had: ${bad.slice(0, 6).join(', ')}${bad.length > 6 ? ` and ${bad.length - 6} more` : ''}`);
          }
          const board = (await page.evaluate(() => window.__tevloState('workspace'))).workspace.board;
          if (JSON.stringify(board.slice(0, 3)) !== JSON.stringify(FLOP)) faults.push(`the board reads ${board.join(' ')}`);
          assert.deepEqual(faults, [], 'the loaded A after B ended');

          // ---- A's river: its own figures, or said not to be kept ----
          await press(...LINE);
          await page.getByTestId('pending-card').waitFor();
          await dealRiver(page, RIVER);
          const river = await solveState(page);
          if (river.notKept !== null) {
            assert.equal(river.notKept, RIVER);
            assert.equal(river.rowsAtNode, 0);
            assert.equal(await page.getByTestId('street-not-kept').textContent(), NOT_KEPT);
            assert.equal(await page.getByTestId('strategy-views-not-kept').textContent(), NOT_KEPT);
            assert.deepEqual(await figuresShown(), {}, 'no figures on a river not kept');
          } else {
            const shown = await figuresShown();
            assert.deepEqual(Object.keys(shown).sort(), Object.keys(riverExpected).sort(), `river ${RIVER} edges`);
            assertShares(asFractions(shown), riverExpected, `river ${RIVER} of A`);
          }
          for (const reply of await Promise.all(replies.splice(0))) {
            if (reply) assert.deepEqual(foreignRows(reply.body, ownReplies.get(replyKey(reply.args))), [], `rows read for ${replyKey(reply.args)}`);
          }
        } finally {
          page.off('response', record);
        }

        // The situation on screen stays A.
        assert.equal(await page.getByTestId('solve-chip').textContent(), `Loaded “${name}”`);
        assert.deepEqual((await page.evaluate(() => window.__tevloState('workspace'))).workspace.board, [...FLOP, '2c', RIVER]);
        assert.deepEqual(problems, []);
      } finally {
        // Whatever state it ended in, to be looked at; a failure here hides no earlier one.
        await page.screenshot({ path: `/tmp/loaded_over_solve_${variant.id}.png`, fullPage: true }).catch(() => {});
        if (id) await invoke(page, 'delete_situation', { id }).catch(() => {});
      }
    });
  }
});
