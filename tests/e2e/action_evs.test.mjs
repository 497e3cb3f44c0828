// Each action's own EV on the EV view at nodes below the root: a river solve,
// a turn solve and the river street dealt from it, each checked against the
// solver's reply for that node, fetched through the bridge.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { classOf, invoke, pageState, pageSuite, smallSpot, solveSettled } from './harness.mjs';

// A polarised bettor against bluff-catchers: the hero bets, so the villain
// facing the bet has EVs, and its fold, call and raise are worth different amounts.
const HERO = ['KK', 'QQ', '65s', '97s'];
const VILLAIN = ['KQs', 'JTs', 'A5s', '99'];
// Two decimals are shown: a figure is within half a cent of the reply's, plus float noise.
const SHOWN = 0.0051;


/** "+1.23bb" -> 1.23, "-0.00bb" -> 0 (a figure keeps its sign however it rounds), "—" -> null. */
function figure(text) {
  if (text === '—') return null;
  const m = /^([+-])(\d+\.\d\d)bb$/.exec(text);
  assert.ok(m, `"${text}" is an EV figure`);
  return Number(m[2]) * (m[1] === '-' ? -1 : 1);
}

/** An EV cell's tooltip "KQs • EV +1.50bb • Fold +0.00bb, Call +3.00bb" read back. */
function readTooltip(title) {
  const parts = title.split(' • ');
  assert.equal(parts.length, 3, `"${title}" has the class EV and the actions' EVs`);
  const ev = /^EV (.+)$/.exec(parts[1]);
  assert.ok(ev, `"${title}" names the class EV`);
  const actions = parts[2].split(', ').map((p) => {
    const m = /^(.+) (\S+)$/.exec(p);
    assert.ok(m, `"${p}" is an action and its EV`);
    return { label: m[1], ev: figure(m[2]) };
  });
  return { ev: figure(ev[1]), actions };
}

/** Smallest and largest of the numbers; null when there are none. */
function bounds(values) {
  const known = values.filter((x) => x !== null);
  return known.length === 0 ? null : { lo: Math.min(...known), hi: Math.max(...known) };
}

/** A combo's EV under its strategy; null when it takes an action without an EV. */
function comboEv(row) {
  const taken = row.actions.filter((a) => a.frequency > 0);
  return taken.some((a) => a.ev === null) ? null : taken.reduce((s, a) => s + a.frequency * a.ev, 0);
}

/**
 * Per class of the reply's rows: the span of its combos' EVs for each action
 * and for the combo as a whole. Whatever weights the page gives the combos, a
 * class figure is an average of them, so it lies within that span.
 */
function classSpans(rows) {
  const byClass = new Map();
  for (const row of rows) {
    const cls = classOf(row.combo);
    byClass.set(cls, [...(byClass.get(cls) ?? []), row]);
  }
  const out = new Map();
  for (const [cls, list] of byClass) {
    const n = list[0].actions.length;
    assert.ok(list.every((r) => r.actions.length === n), `${cls}: every combo has the same actions`);
    out.set(cls, {
      actions: list[0].actions.map((_, g) => bounds(list.map((r) => r.actions[g].ev))),
      ev: bounds(list.map(comboEv)),
    });
  }
  return out;
}

describe('each action\'s EV on the EV view below the root', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await smallSpot(page, HERO, VILLAIN);
  });


  async function solveShown(kind) {
    const s = await solveSettled(page);
    assert.equal(s.error, null);
    assert.equal(s.resultShown, true);
    assert.equal(s.kind, kind);
  }

  async function press(key, actor) {
    await page.getByTestId(`tree-edge-${key}`).click();
    if (actor) assert.match(await page.getByTestId('tree-actor').textContent(), new RegExp(`${actor} to act`));
  }

  /** The EV tooltips of the villain's classes on the large grid, once the node's actions (the first called `first`) are drawn. */
  async function evTooltips(first) {
    await page.getByTestId('view-ev').click();
    await page.waitForFunction(
      ([id, label]) => (document.querySelector(`[data-testid="${id}"]`)?.title ?? '').split(' • ')[2]?.startsWith(`${label} `),
      [`main-villain-cell-${VILLAIN[0]}`, first],
      { timeout: 30000 },
    );
    return page.evaluate((list) => Object.fromEntries(list.map((c) => [c, document.querySelector(`[data-testid="main-villain-cell-${c}"]`).title])), VILLAIN);
  }

  /**
   * The grid shows every class's action EVs and class EV as the reply has
   * them; returns how many classes show actions worth different amounts.
   */
  function assertMatchesReply(tooltips, rows, what) {
    const spans = classSpans(rows);
    assert.deepEqual([...spans.keys()].sort(), Object.keys(tooltips).sort(), `${what}: the reply has rows for every class`);
    const within = (got, span, name) => {
      if (span === null) assert.equal(got, null, `${what}: ${name} has no EV`);
      else assert.ok(got !== null && got >= span.lo - SHOWN && got <= span.hi + SHOWN, `${what}: ${name} shows ${got}, the solver ${span.lo}..${span.hi}`);
    };
    let distinct = 0;
    for (const [cls, span] of spans) {
      const shown = readTooltip(tooltips[cls]);
      assert.equal(shown.actions.length, span.actions.length, `${what}: ${cls} lists every action ("${tooltips[cls]}")`);
      span.actions.forEach((a, g) => within(shown.actions[g].ev, a, `${cls} ${shown.actions[g].label}`));
      within(shown.ev, span.ev, `${cls}'s class EV`);
      const evs = shown.actions.map((a) => a.ev).filter((x) => x !== null);
      if (evs.some((x) => Math.abs(x - evs[0]) > 0.01)) distinct++;
    }
    return distinct;
  }

  /** Each combo of the selected class in the combos panel shows its row's action EVs and its EV. */
  async function assertCombosMatchReply(cls, rows, what) {
    await page.getByTestId(`main-villain-cell-${cls}`).click();
    const panel = page.getByTestId('combos-villain');
    await panel.getByText(`${cls} — Combos`).waitFor();
    const entries = await panel.locator('.combo-entry').evaluateAll((list) =>
      list.map((e) => ({
        combo: e.querySelector('strong').textContent,
        ev: e.querySelectorAll('span')[1].textContent,
        chips: [...e.querySelectorAll('.combo-action-chip')].map((c) => c.textContent),
      })),
    );
    const cards = (combo) => [combo.slice(0, 2), combo.slice(2)].sort().join('');
    const mine = rows.filter((r) => classOf(r.combo) === cls);
    assert.ok(mine.length > 0, `${what}: the reply has ${cls}`);
    for (const row of mine) {
      const entry = entries.find((e) => cards(e.combo) === cards(row.combo));
      assert.ok(entry, `${what}: the combos panel lists ${row.combo}`);
      // A chip brackets its action's EV only when there is one and it is not zero.
      const shown = entry.chips.map((c) => /^(.+): \d+%(?: \((\S+)\))?$/.exec(c));
      assert.equal(shown.length, row.actions.length, `${what}: ${row.combo} has a chip per action (${entry.chips})`);
      row.actions.forEach((a, g) => {
        assert.ok(shown[g], `"${entry.chips[g]}" is an action's chip`);
        const got = shown[g][2] === undefined ? null : Number(shown[g][2]);
        if (a.ev === null || a.ev === 0) assert.equal(got, null, `${what}: ${row.combo} ${shown[g][1]} shows no EV ("${entry.chips[g]}"), the solver ${a.ev}`);
        else assert.ok(got !== null && Math.abs(got - a.ev) <= SHOWN, `${what}: ${row.combo} ${shown[g][1]} shows ${got}, the solver ${a.ev}`);
      });
      const ev = comboEv(row);
      if (ev === null) assert.equal(entry.ev, '—');
      else assert.ok(Math.abs(Number(entry.ev) - ev) <= SHOWN, `${what}: ${row.combo} shows EV ${entry.ev}, the solver ${ev}`);
    }
  }

  it('shows the river villain\'s fold, call and raise EVs facing a bet as the solver has them', async () => {
    const sent = page.waitForRequest((r) => r.url().endsWith('/invoke/solve'));
    await page.getByTestId('solve-button').click();
    const input = (await sent).postDataJSON();
    await solveShown(null);

    await press('bet_0', 'Villain');
    const tooltips = await evTooltips('Fold');
    for (const cls of VILLAIN) assert.deepEqual(readTooltip(tooltips[cls]).actions.slice(0, 2).map((a) => a.label), ['Fold', 'Call']);

    const reply = await invoke(page, 'get_strategy_results', input);
    const rows = reply.villain_facing_bet_by_bet[0];
    assert.ok(assertMatchesReply(tooltips, rows, 'river, villain facing the bet') > 0, 'some class\'s actions are worth different amounts');
    await assertCombosMatchReply('99', rows, 'river, villain facing the bet');

    // SOLVE on a shown result clears it for the next spot.
    await page.getByTestId('solve-button').click();
    assert.equal((await pageState(page)).solve.resultShown, false);
    assert.deepEqual(problems, []);
  });

  it('shows the turn villain\'s EVs facing a bet, and a river node\'s own EVs below the dealt river\'s root', async () => {
    // The default board without its river: a turn spot.
    await page.getByTestId('board-river').click();
    await page.getByTestId('solve-button').click();
    await solveShown('turn');

    await press('bet_0', 'Villain');
    let tooltips = await evTooltips('Fold');
    const status = await invoke(page, 'get_turn_solve_status', {});
    assert.equal(status.status, 'complete');
    const facing = status.result.turn_villain_by_hero_bet_by_bet[0];
    assert.ok(assertMatchesReply(tooltips, facing, 'turn, villain facing the bet') > 0, 'some class\'s actions are worth different amounts');
    await assertCombosMatchReply('99', facing, 'turn, villain facing the bet');

    // Checked through to the river, dealt 2c; the hero checks: the villain acts below the river's root.
    await page.getByTestId('tree-back').click();
    await press('check', 'Villain');
    await press('check');
    await page.getByTestId('open-card-2c').click();
    await page.waitForFunction(() => window.__tevloState().solve.level === 'river', null, { timeout: 60000 });
    await press('check', 'Villain');
    tooltips = await evTooltips('Check');
    const bundle = await invoke(page, 'get_turn_river_bundle', { turnSubPathKeys: ['check', 'check'], riverCard: '2c' });
    assertMatchesReply(tooltips, bundle.villain, 'river 2c, villain after the check');
    await assertCombosMatchReply('99', bundle.villain, 'river 2c, villain after the check');

    await page.getByTestId('solve-button').click();
    assert.deepEqual(problems, []);
  });
});
