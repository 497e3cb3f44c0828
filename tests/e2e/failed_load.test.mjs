// A load that fails changes nothing, against the real solver: a flop spot is
// solved and walked to its turn and river; then a saved file whose text is not
// JSON (its flop bundles at the end intact) and one whose board cannot be (a
// card that is not a card, a card twice) are loaded. Each is refused with a
// "Load failed" alert, and the spot's turn and river, walked again from the
// root, show its own figures, recomputed from the solver's own replies.
// A file whose later streets alone do not import loads with its flop, and
// its turn says it is not available.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { assertShares, chooseSmallSolves, dealRiver, freqOf, invoke, pageSuite, pressEdges, product, saveSituation, solveFlopSpot, solverPath, waitForState, weightedShares } from './harness.mjs';

const FLOP = ['Ts', '4d', '3c'];
const HERO = ['AA', 'KK', '99', 'AKs', 'KQs', 'JTs', '87s', 'A5s'];
const VILLAIN = ['AKo', 'QQ', 'JJ', '98s', '65s', 'A4s', 'K9s'];
const LINE = ['check', 'check'];
const TURN = '2c';
const RIVER = '7s';

/** The rows of combos no card of `dealt` blocks: the solver answers a dealt street with its flop's combos. */
const live = (rows, dealt) => rows.filter((r) => !dealt.includes(r.combo.slice(0, 2)) && !dealt.includes(r.combo.slice(2)));

describe('a load that fails', () => {
  let page;
  let problems;
  let server;
  let context;
  let status;
  const alerts = [];
  const warnings = [];
  pageSuite(async (opened) => {
    ({ page, problems, server, context } = opened);
    page.on('dialog', (d) => {
      alerts.push(d.message());
      void d.dismiss();
    });
    page.on('console', (msg) => {
      if (msg.type() === 'warning') warnings.push(msg.text());
    });
    await chooseSmallSolves(page);
  });

  const solveState = () => page.evaluate(() => window.__tevloState('solve').solve);
  const folder = path.join(path.dirname(solverPath), 'saved_situations');
  const tab = async () => (await page.evaluate(() => window.__tevloState('tab'))).tab;
  const waitFor = (pred, arg, what, timeout) => waitForState(page, pred, arg, what, timeout);

  /** The navigator's range-weighted figures as shown, by edge key, as fractions. */
  const figuresShown = () =>
    page.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll('[data-testid^="tree-freq-"]')].map((el) => [
          el.dataset.testid.slice('tree-freq-'.length),
          Number((el.querySelectorAll('span')[1]?.textContent ?? '').replace('%', '')) / 100,
        ]),
      ),
    );

  /** Walks check-check from the root to the turn card; resolves once that turn is shown with nothing loading. */
  async function toTurn() {
    await pressEdges(page, ...LINE);
    await page.getByTestId('pending-card').waitFor();
    await page.getByTestId(`open-card-${TURN}`).click();
    await waitFor(
      (c) => {
        const s = window.__tevloState('solve').solve;
        return s.level === 'turn' && s.dealtTurn === c && !s.loading && s.pending === null;
      },
      TURN,
      `the turn ${TURN} is dealt`,
    );
  }

  /** Walks check-check to the turn card, and on to the river card; resolves with the figures of each street's root. */
  async function walk() {
    await toTurn();
    const turn = { state: await solveState(), figures: await figuresShown() };
    await pressEdges(page, ...LINE);
    await page.getByTestId('pending-card').waitFor();
    await dealRiver(page, RIVER);
    const river = { state: await solveState(), figures: await figuresShown() };
    return { turn, river };
  }

  it('leaves the solved spot, its stores and its later streets as they were, and says why', async () => {
    const ids = [];
    try {
      status = await solveFlopSpot(page, HERO, VILLAIN);

      // The figures a player reads, from the solver's own replies: the hero at
      // the turn's root reached by his flop check, at the river's by his flop
      // and turn checks.
      const heroFlop = freqOf(status.result.turn_hero, 'check');
      const turnRows = await invoke(page, 'get_flop_river_bundle', { pathKeys: LINE, turnCard: TURN });
      const riverRows = await invoke(page, 'get_flop_river_card_bundle', { pathKeys: LINE, turnCard: TURN, turnSubPathKeys: LINE, riverCard: RIVER });
      const turnExpected = weightedShares(live(turnRows.hero, [TURN]), heroFlop);
      const riverExpected = weightedShares(live(riverRows.hero, [TURN, RIVER]), product(heroFlop, freqOf(turnRows.hero, 'check')));

      const first = await walk();
      assert.ok(first.turn.state.rowsAtNode > 0 && first.river.state.rowsAtNode > 0, 'both streets have rows');
      assertShares(first.turn.figures, turnExpected, `turn ${TURN} as solved`);
      assertShares(first.river.figures, riverExpected, `river ${RIVER} as solved`);
      const held = await invoke(page, 'get_retained_solves');
      assert.equal(held.flop_bundles, status.solve_id, "the stores hold the solve's own later streets");

      // Files as a page would have saved them, with the spot's bundles at their
      // end: one whose text lost a quote near its start, two whose board is
      // impossible (damaged on disk, or written by another program).
      const bundles = await invoke(page, 'export_flop_bundles');
      assert.equal(typeof bundles, 'string');
      const documentOf = (id, name, board) =>
        JSON.stringify({
          version: 1,
          id,
          name,
          createdAt: Date.now(),
          activeVillainId: null,
          table: { players: [], heroPosition: 'CO', maxPlayers: 8 },
          game: { street: 'flop', board, pot: 20, stackUnit: 'bb' },
          hero: { hand: null },
          stoppedAt: null,
          solved: true,
          solverComboBundle: null,
          turnSolveBundle: status.result,
          frozenHeroRange: null,
          frozenVillainRange: null,
          frozenBetFractions: [1],
          frozenTurnBetFractions: [1],
          frozenFlopTurnBetFractions: [1],
          solveId: null,
          flopBundles: bundles,
        });
      const stamp = Date.now();
      const files = [
        { id: `sit-${stamp}-notjson`, text: documentOf(`sit-${stamp}-notjson`, 'Not JSON', ['Kh', '9c', '5d']).replace('"name":', '"name:'), alert: /^Load failed: .*JSON/ },
        { id: `sit-${stamp}-notacard`, text: documentOf(`sit-${stamp}-notacard`, 'Not a card', ['Kh', '9c', 'Zz']), alert: /^Load failed: The board card "Zz" is not a card$/ },
        { id: `sit-${stamp}-twice`, text: documentOf(`sit-${stamp}-twice`, 'Twice', ['Kh', 'Kh', '5d']), alert: /^Load failed: The card Kh is on the board twice$/ },
      ];
      mkdirSync(folder, { recursive: true });
      for (const f of files) {
        writeFileSync(path.join(folder, `${f.id}.json`), f.text);
        ids.push(f.id);
      }

      for (const f of files) {
        const before = alerts.length;
        await page.getByTestId('tab-saved').click();
        await page.getByTestId(`saved-load-${f.id}`).click();
        // The load ends with an alert, or with the situation in the workspace.
        for (let waited = 0; alerts.length === before && (await tab()) === 'saved' && waited < 60000; waited += 100) await page.waitForTimeout(100);
        assert.equal(alerts.length, before + 1, `one alert for ${f.id}: ${alerts.slice(before).join(' | ')}`);
        assert.match(alerts[before], f.alert);
        assert.equal(await tab(), 'saved', 'the page stays on SAVED');
        const now = await invoke(page, 'get_retained_solves');
        assert.equal(now.flop_bundles, status.solve_id, `after ${f.id} the stores still hold the solve's own fill`);
        assert.equal(now.flop_bundle_fills, held.flop_bundle_fills, `after ${f.id} no fill was made`);
      }

      // The spot is still on screen where it was left, and walked again from
      // its root, its turn and river show its own figures.
      await page.getByTestId('tab-workspace').click();
      const kept = await solveState();
      assert.equal(kept.resultShown, true);
      assert.equal(kept.level, 'river');
      assert.equal(kept.dealtRiver, RIVER);
      assert.deepEqual((await page.evaluate(() => window.__tevloState('workspace'))).workspace.board, [...FLOP, TURN, RIVER]);
      await page.getByTestId('tree-crumb-0').click();
      await waitFor(() => window.__tevloState('solve').solve.level === 'root', null, 'back at the root');
      const again = await walk();
      assert.equal(again.turn.state.notKept, null, `turn ${TURN} is kept`);
      assert.equal(again.river.state.notKept, null, `river ${RIVER} is kept`);
      assertShares(again.turn.figures, turnExpected, `turn ${TURN} after the failed loads`);
      assertShares(again.river.figures, riverExpected, `river ${RIVER} after the failed loads`);
      assert.deepEqual(again.turn.figures, first.turn.figures);
      assert.deepEqual(again.river.figures, first.river.figures);
      // The failed loads are logged as failures; nothing else went wrong.
      assert.deepEqual(problems.filter((p) => !p.includes('[LOAD] Failed:')), []);
    } finally {
      await page.screenshot({ path: '/tmp/failed_load.png', fullPage: true }).catch(() => {});
      for (const id of ids) await invoke(page, 'delete_situation', { id }).catch(() => {});
    }
  });

  // Another page's load puts its own later streets in the back end's stores,
  // and the solved spot here cannot put its turn back: the turn says a load
  // replaced it, and the river, whose figures its turn's would weigh, is not
  // shown with the flop's weights alone.
  it("says a load replaced the solved spot's turn, and shows no river rows without that turn", async () => {
    let id = null;
    let other = null;
    try {
      id = await saveSituation(page, `Spot ${Date.now()}`);
      other = await context.newPage();
      await other.goto(server.url);
      await other.waitForFunction(() => document.documentElement.dataset.tevloReady === 'true');
      await other.getByTestId('tab-saved').click();
      await other.getByTestId(`saved-load-${id}`).click();
      await other.waitForFunction(() => window.__tevloState('tab').tab === 'workspace' && window.__tevloState('solve').solve.resultShown);
      const held = await invoke(page, 'get_retained_solves');
      assert.notEqual(held.flop_bundles, held.flop, "the other page's load filled the stores");

      await page.getByTestId('tree-crumb-0').click();
      await waitFor(() => window.__tevloState('solve').solve.level === 'root', null, 'back at the root');
      const { turn, river } = await walk();
      assert.equal(turn.state.notKept, TURN);
      assert.equal(turn.state.rowsAtNode, 0);
      assert.deepEqual(turn.figures, {});
      assert.equal(river.state.notKept, RIVER);
      assert.equal(river.state.rowsAtNode, 0);
      assert.deepEqual(river.figures, {}, 'no river figures weighed by the flop alone');
      await page.getByTestId('street-not-kept').waitFor();
      assert.equal(
        await page.getByTestId('street-not-kept').textContent(),
        'The river strategies are not shown: the turn strategies they are weighed by are not kept. Solve the spot again to see them.',
      );
      await page.getByTestId('tree-back').click();
      await waitFor(() => window.__tevloState('solve').solve.level === 'turn', null, 'back on the turn');
      assert.equal(
        await page.getByTestId('street-not-kept').textContent(),
        'The turn strategies of this result are no longer kept: a situation loaded since has replaced them. Solve the spot again to see them.',
      );
      await page.screenshot({ path: '/tmp/failed_load_turn_replaced.png', fullPage: true }).catch(() => {});
    } finally {
      if (other) await other.close().catch(() => {});
      if (id) await invoke(page, 'delete_situation', { id }).catch(() => {});
    }
  });

  // A file whose document is whole but whose later streets do not import (a
  // number in them that is not a number): the load only logs that, and the
  // situation is put in place with its flop, its own rows, as one saved
  // without later streets; the stores keep the fill they held.
  it('loads a situation whose later streets do not import with its flop, and its turn says it is not available', async () => {
    let id = null;
    let broken = null;
    try {
      // The solved spot as the page saves it, then its later streets put in
      // with a number that is not one; the hero's flop figures are the
      // solve's turned round (check's for bet's), so that the flop shown can
      // only be this file's.
      id = await saveSituation(page, `Spot ${Date.now()}`);
      const doc = JSON.parse(readFileSync(path.join(folder, `${id}.json`), 'utf8'));
      const bundles = await invoke(page, 'export_flop_bundles');
      assert.match(bundles, /"frequency":\d/);
      const turned = (rows) => rows.map((r) => ({ ...r, actions: r.actions.map((a, i, all) => ({ ...a, frequency: all[all.length - 1 - i].frequency })) }));
      const hero = turned(status.result.turn_hero);
      broken = `${id}-broken`;
      const name = 'Later streets that do not import';
      const { flopBundles: _dropped, ...rest } = doc;
      const text = JSON.stringify({
        ...rest,
        id: broken,
        name,
        turnSolveBundle: { ...rest.turnSolveBundle, turn_hero: hero },
        solverComboBundle: rest.solverComboBundle ? { ...rest.solverComboBundle, hero } : null,
        flopBundles: bundles.replace(/"frequency":(\d)/, '"frequency":x$1'),
      });
      writeFileSync(path.join(folder, `${broken}.json`), text);
      const before = await invoke(page, 'get_retained_solves');
      assert.notEqual(before.flop_bundles, doc.solveId ?? null, "the stores do not hold the saved solve's own fill");

      const alertsBefore = alerts.length;
      const warningsBefore = warnings.length;
      const problemsBefore = problems.length;
      await page.getByTestId('tab-saved').click();
      await page.getByTestId(`saved-load-${broken}`).click();
      for (let waited = 0; alerts.length === alertsBefore && (await tab()) === 'saved' && waited < 60000; waited += 100) await page.waitForTimeout(100);
      assert.deepEqual(alerts.slice(alertsBefore), [], 'no alert');
      assert.equal(await tab(), 'workspace');
      const logged = warnings.slice(warningsBefore).filter((w) => w.startsWith('[LOAD] Failed to import flop bundles:'));
      assert.equal(logged.length, 1, `the failed import is logged: ${warnings.slice(warningsBefore).join(' | ')}`);
      assert.match(logged[0], /Parse error/);
      const after = await invoke(page, 'get_retained_solves');
      assert.equal(after.flop_bundles, before.flop_bundles, 'the stores hold the fill they held');
      assert.equal(after.flop_bundle_fills, before.flop_bundle_fills, 'no fill was made');

      // The situation's flop, with its own rows.
      await waitFor(() => window.__tevloState('solve').solve.resultShown, null, 'the loaded situation is shown');
      assert.equal(await page.getByTestId('solve-status').textContent().then((t) => t.includes(`Loaded “${name}”`)), true);
      assert.deepEqual((await page.evaluate(() => window.__tevloState('workspace'))).workspace.board, FLOP);
      const own = weightedShares(hero, null);
      const solved = weightedShares(status.result.turn_hero, null);
      assert.ok(Math.abs(own.check - solved.check) > 0.002, "the file's flop figures are not the solve's");
      assertShares(await figuresShown(), own, 'the loaded flop');

      // Its turn is not available, as for a situation saved without later streets.
      await toTurn();
      const turn = await solveState();
      assert.equal(turn.notKept, TURN);
      assert.equal(turn.rowsAtNode, 0);
      assert.deepEqual(await figuresShown(), {});
      assert.equal(
        await page.getByTestId('street-not-kept').textContent(),
        'The turn strategies of a loaded situation are not kept. Solve the spot again to see them.',
      );
      await page.screenshot({ path: '/tmp/failed_load_later_streets.png', fullPage: true }).catch(() => {});
      // Nothing went wrong but the refused import, whose reply the browser reports.
      assert.deepEqual(problems.slice(problemsBefore), ['console error: Failed to load resource: the server responded with a status of 422 (Unprocessable Entity)']);
    } finally {
      for (const x of [id, broken]) if (x) await invoke(page, 'delete_situation', { id: x }).catch(() => {});
    }
  });
});
