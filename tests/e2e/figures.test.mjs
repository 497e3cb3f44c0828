// The page's reach and range-weighted figures against the solver's own
// replies, fetched through the bridge: each combo's reach is the product of
// its player's frequencies along the line, and every range-wide figure weighs
// each combo by what of it reaches the node.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  assertShares,
  cards,
  classMeans,
  classOf,
  freqOf,
  invoke,
  pageKey,
  pageState,
  pageSuite,
  product,
  shownShares,
  smallSpot,
  solveRiverShown,
  solveSettled,
  weightedShares,
} from './harness.mjs';

// Classes of different sizes (pairs 6 combos, suited 4, offsuit 12), so an
// average over classes and one over combos differ.
const HERO = ['KK', 'QQ', '65s', '97s', 'AKo', 'T8o'];
const VILLAIN = ['KQs', 'JTs', 'A5s', '99', 'QJo'];

/**
 * Turns the Reach view on or off, and waits until the grids show it: they
 * follow the toggle a render later. (At every node these tests visit, some
 * class has less than full reach, which the view labels.)
 */
async function reachView(page, on) {
  const button = page.getByTestId('view-reach');
  if ((await button.getAttribute('aria-pressed')) !== String(on)) await button.click();
  await page.waitForFunction(
    (want) => (document.querySelector("[data-reach]") !== null) === want,
    on,
  );
}

describe('reach and range-weighted figures at nodes below the root', () => {
  let page;
  let problems;
  let input;
  let reply;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await smallSpot(page, HERO, VILLAIN);
    ({ args: input, reply } = await solveRiverShown(page));
  });

  /** The rows of the deeper node at these keys. */
  function nodeRows(keys) {
    const entry = reply.river_node_strategies.find((e) => e.path_keys.map(pageKey).join('/') === keys.join('/'));
    assert.ok(entry, `the reply has the node ${keys.join(' › ')}`);
    return entry;
  }

  async function goTo(keys) {
    while ((await pageState(page)).solve.path.length > 1) await page.getByTestId('tree-back').click();
    for (const key of keys) await page.getByTestId(`tree-edge-${key}`).click();
    await page.waitForFunction((n) => window.__tevloState().solve.path.length === n, keys.length + 1);
  }


  /** The combos panel's weights of a hero class, combo -> fraction. */
  async function heroComboWeights(cls) {
    await page.getByTestId('grid-side-hero').click();
    await page.getByTestId(`hero-cell-${cls}`).click();
    const panel = page.getByTestId('combos-hero');
    await panel.getByText(`${cls} — Combos`).waitFor();
    const entries = await panel.locator('.combo-entry').evaluateAll((list) =>
      list.map((e) => ({ combo: e.querySelector('strong').textContent, weight: e.querySelectorAll('span')[0].textContent })),
    );
    return new Map(entries.map((e) => [cards(e.combo), Number(e.weight.replace('%', '')) / 100]));
  }

  /** The Reach view's label of each class on a grid, as a fraction; 1 where none is drawn (full reach). */
  async function reachLabels(prefix, classes) {
    return page.evaluate(
      ([p, list]) =>
        Object.fromEntries(
          list.map((c) => {
            const label = document.querySelector(`[data-testid="${p}-${c}"]`)?.dataset.reach;
            return [c, label === undefined ? 1 : Number(label.replace('%', '')) / 100];
          }),
        ),
      [prefix, classes],
    );
  }

  function assertClassReach(shown, expected, what) {
    for (const [cls, r] of expected) {
      // Whole percentages are drawn, and none at all from 99.5 % up.
      const want = r >= 0.995 ? 1 : Math.round(r * 100) / 100;
      assert.ok(Math.abs(shown[cls] - want) <= 0.0051, `${what}: ${cls} reach shows ${shown[cls]}, the solver's product ${r}`);
    }
  }

  it('weighs the root\'s range-wide frequencies by combos', async () => {
    const expected = weightedShares(reply.hero, null);
    assertShares(await shownShares(page, Object.keys(expected)), expected, 'root');
  });

  it('shows reach and per-combo weights two actions deep as the products of each player\'s own frequencies', async () => {
    assert.equal(input.input.bet_sizes.length, 1, 'one river size');
    const bet = 'bet_0';
    const facing = reply.villain_facing_bet_by_bet[0];
    const raise = 'raise_0';
    assert.ok(facing[0].actions.some((a) => pageKey(a.action) === raise), 'the villain can raise the bet');
    await goTo([bet, raise]);
    await reachView(page, true);

    const heroReach = freqOf(reply.hero, bet);
    const villainReach = freqOf(facing, raise);
    assertClassReach(await reachLabels('hero-cell', HERO), classMeans(heroReach), 'hero at bet › raise');
    assertClassReach(await reachLabels('villain-cell', VILLAIN), classMeans(villainReach), 'villain at bet › raise');
    for (const cls of HERO) {
      const shown = await heroComboWeights(cls);
      for (const [combo, r] of heroReach) {
        if (classOf(combo) !== cls) continue;
        assert.ok(shown.has(combo), `${cls}: the combos panel lists ${combo}`);
        assert.ok(Math.abs(shown.get(combo) - r) <= 0.00051, `${combo} shows weight ${shown.get(combo)}, the solver's ${r}`);
      }
    }

    // The range-weighted strategy of the hero facing the raise: each combo by its reach.
    const here = nodeRows([bet, raise]);
    assert.equal(here.is_hero, true);
    const expected = weightedShares(here.combos, heroReach);
    assertShares(await shownShares(page, Object.keys(expected)), expected, 'hero facing the raise');
    const unweighted = weightedShares(here.combos, null);
    assert.ok(Object.keys(expected).some((k) => Math.abs(expected[k] - unweighted[k]) > 0.002), 'reach changes the figures at this node');
    await reachView(page, false);
  });

  it('multiplies two of the hero\'s own frequencies three actions deep, and weighs the MDF continue by them', async () => {
    const check = 'check';
    const villainBet = 'bet_0';
    const facingBet = reply.hero_facing_bet_by_bet[0];
    const raise = 'raise_0';
    assert.ok(facingBet[0].actions.some((a) => pageKey(a.action) === raise), 'the hero can raise the villain\'s bet');
    await goTo([check, villainBet, raise]);
    await reachView(page, true);
    const heroReach = product(freqOf(reply.hero, check), freqOf(facingBet, raise));
    for (const cls of ['KK', '65s', 'AKo']) {
      const shown = await heroComboWeights(cls);
      for (const [combo, r] of heroReach) {
        if (classOf(combo) === cls) assert.ok(Math.abs(shown.get(combo) - r) <= 0.00051, `${combo} shows weight ${shown.get(combo)}, the solver's product ${r}`);
      }
    }
    const villainReach = freqOf(reply.villain, villainBet);
    assertClassReach(await reachLabels('villain-cell', VILLAIN), classMeans(villainReach), 'villain at check › bet › raise');

    // The villain facing the raise: frequencies and the MDF's continue weighed by his reach.
    const here = nodeRows([check, villainBet, raise]);
    assert.equal(here.is_hero, false);
    const expected = weightedShares(here.combos, villainReach);
    assertShares(await shownShares(page, Object.keys(expected)), expected, 'villain facing the raise');
    const mdf = await page.getByTestId('tree-mdf').textContent();
    const actual = Number(/Actual continue: ([\d.]+)%/.exec(mdf)[1]) / 100;
    const cont = Object.entries(expected).filter(([k]) => k !== 'fold').reduce((s, [, f]) => s + f, 0);
    assert.ok(Math.abs(actual - cont) <= 0.00051, `Actual continue ${actual}, the weighted call + raises ${cont}`);
    // The deviation is the continue less the MDF (both shown rounded), always with its sign.
    const floor = Number(/MDF: ([\d.]+)%/.exec(mdf)[1]);
    const deviation = /Deviation: ([-+])([\d.]+)%/.exec(mdf);
    assert.ok(deviation, mdf);
    assert.ok(Math.abs(Number(deviation[1] + deviation[2]) - (actual * 100 - floor)) <= 0.11, mdf);
    await reachView(page, false);
    assert.deepEqual(problems, []);
  });

  it('keeps the tree\'s actions on the first screen at 1200 × 750, and opens the villain\'s grid large in one click', async () => {
    await page.setViewportSize({ width: 1200, height: 750 });
    try {
      await goTo(['bet_0', 'raise_0']);
      for (const key of ['fold', 'call']) {
        const box = await page.getByTestId(`tree-edge-${key}`).boundingBox();
        assert.ok(box && box.y >= 0 && box.y + box.height <= 750, `${key} lies at ${JSON.stringify(box)}`);
      }
      await page.getByTestId('villain-show-large').click();
      await page.getByTestId('main-villain-cell-KQs').waitFor();
      const cell = await page.getByTestId('main-villain-cell-KQs').boundingBox();
      assert.ok(cell.width >= 25, `a large villain cell is ${cell.width} px wide`);
    } finally {
      await page.setViewportSize({ width: 1440, height: 900 });
    }
    assert.deepEqual(problems, []);
  });
});

describe('reach carried across a street change of a flop solve', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await smallSpot(page, ['QQ', '65s', 'AKo'], ['77', 'KQs']);
  });

  it('shows at the turn root after Bet – Call the hero\'s flop bet frequency and the villain\'s call frequency', async () => {
    // The default board without turn and river: a flop spot.
    await page.getByTestId('board-turn').click();
    await page.getByTestId('solve-button').click();
    const s = await solveSettled(page);
    assert.equal(s.error, null);
    assert.equal(s.kind, 'flop');
    const status = await invoke(page, 'get_flop_solve_status');
    assert.equal(status.status, 'complete');
    const heroReach = freqOf(status.result.turn_hero, 'bet_0');
    const villainReach = freqOf(status.result.turn_villain_by_hero_bet_by_bet[0], 'call');

    await page.getByTestId('tree-edge-bet_0').click();
    await page.getByTestId('tree-edge-call').click();
    await page.getByTestId('pending-card').waitFor();
    await page.getByTestId('open-card-2c').click();
    await page.waitForFunction(() => window.__tevloState().solve.level === 'turn', null, { timeout: 60000 });
    await reachView(page, true);
    await page.getByTestId('grid-side-hero').click();
    for (const cls of ['QQ', '65s', 'AKo']) {
      await page.getByTestId(`hero-cell-${cls}`).click();
      const panel = page.getByTestId('combos-hero');
      await panel.getByText(`${cls} — Combos`).waitFor();
      const entries = await panel.locator('.combo-entry').evaluateAll((list) =>
        list.map((e) => ({ combo: e.querySelector('strong').textContent, weight: e.querySelectorAll('span')[0].textContent })),
      );
      for (const e of entries) {
        // The 2c dealt on the turn leaves no combo holding it.
        const want = heroReach.get(cards(e.combo)) ?? 0;
        assert.ok(Math.abs(Number(e.weight.replace('%', '')) / 100 - want) <= 0.00051, `${e.combo} shows ${e.weight}, the hero's flop bet frequency ${want}`);
      }
    }
    const shown = await page.evaluate(() =>
      Object.fromEntries(['77', 'KQs'].map((c) => [c, document.querySelector(`[data-testid="villain-cell-${c}"]`)?.dataset.reach ?? '100%'])),
    );
    for (const [cls, r] of classMeans(villainReach)) {
      const want = r >= 0.995 ? 100 : Math.round(r * 100);
      assert.equal(Number(shown[cls].replace('%', '')), want, `villain ${cls} reach ${shown[cls]}, his call frequency ${r}`);
    }
    await reachView(page, false);
    assert.deepEqual(problems, []);
  });
});
