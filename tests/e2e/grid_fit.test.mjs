// Every text of every range grid lies inside its cell, in each view of a
// solved river spot, at the smallest window (1200 × 750) and at 1440 × 900;
// and a combo's action chips bracket an EV only where the solver's row has
// one that is not zero.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { cards, chooseSmallSolves, classOf, pageKey, pageState, pageSuite, pickNamedRanges, solveRiverShown } from './harness.mjs';

const SIZES = [
  { width: 1200, height: 750 },
  { width: 1440, height: 900 },
];
const MODES = ['strategy', 'ev', 'equity'];
// A box this far past its cell is layout rounding, not a cut glyph.
const SLACK = 0.01;

/**
 * Each text shown in a grid cell on the page: which cell, which text, what
 * kind of text (class name, figure or reach label) and how far its box reaches
 * past the inside of the cell (where its overflow is cut), in px; ≤ 0 inside.
 */
function gridTexts(page) {
  return page.evaluate(() => {
    const out = [];
    for (const cell of document.querySelectorAll('.range-grid .grid-cell')) {
      // The box inside the borders, unrounded (clientWidth rounds to whole px).
      const c = cell.getBoundingClientRect();
      const border = getComputedStyle(cell);
      const left = c.left + parseFloat(border.borderLeftWidth);
      const top = c.top + parseFloat(border.borderTopWidth);
      const right = c.right - parseFloat(border.borderRightWidth);
      const bottom = c.bottom - parseFloat(border.borderBottomWidth);
      const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (n.textContent.trim() === '') continue;
        const range = document.createRange();
        range.selectNodeContents(n);
        const b = range.getBoundingClientRect();
        // Texts not drawn (a grid's hidden labels) have no box.
        if (b.width === 0 && b.height === 0) continue;
        const kind = n.parentElement.closest('.reach-label') ? 'reach' : n.parentElement.closest('.cell-figure') ? 'figure' : 'class';
        out.push({
          cell: cell.dataset.testid,
          text: n.textContent,
          kind,
          past: Math.max(left - b.left, b.right - right, top - b.top, b.bottom - bottom),
        });
      }
    }
    return out;
  });
}

/** A figure as the chips print an EV: its value's sign and two decimals. */
const signed = (x) => `${x < 0 ? '-' : '+'}${Math.abs(x).toFixed(2)}`;

describe('grid figures and combo chips of a solved river spot', () => {
  let page;
  let problems;
  let reply;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
    await chooseSmallSolves(page);
    // Wide ranges, so the hero's EVs run to two digits before the point ("+25.0").
    await pickNamedRanges(page, 'BTN RFI 50bb', 'SB RFI 50bb');
    ({ reply } = await solveRiverShown(page));
  });

  async function goTo(keys) {
    while ((await pageState(page)).solve.path.length > 1) await page.getByTestId('tree-back').click();
    for (const key of keys) await page.getByTestId(`tree-edge-${key}`).click();
    await page.waitForFunction((n) => window.__tevloState().solve.path.length === n, keys.length + 1);
  }

  /** Shows the view on the large grid and waits until every solved cell there draws it. */
  async function showMode(mode) {
    await page.getByTestId(`view-${mode}`).click();
    await page.waitForFunction((m) => {
      const cells = [...document.querySelectorAll('.range-grid-lg .solved-cell:not(.solved-out)')];
      return cells.length > 0 && cells.every((c) => c.classList.contains(`solved-${m}`));
    }, mode);
  }

  async function setReach(on) {
    const button = page.getByTestId('view-reach');
    if ((await button.getAttribute('aria-pressed')) !== String(on)) await button.click();
    await page.waitForFunction((want) => document.querySelector('[data-testid="view-reach"]').getAttribute('aria-pressed') === String(want), on);
  }

  async function showSide(side) {
    await page.getByTestId(`grid-side-${side}`).click();
    const prefix = side === 'hero' ? 'hero-cell' : 'main-villain-cell';
    await page.waitForFunction((p) => document.querySelector(`.range-grid-lg [data-testid^="${p}-"]`) !== null, prefix);
  }

  it('keeps every text of every grid inside its cell, in each view, on both players\' grids, at 1200 × 750 and 1440 × 900', async () => {
    const failures = [];
    const seen = { figure: 0, reach: 0, class: 0 };
    let widest = '';
    try {
      for (const size of SIZES) {
        await page.setViewportSize(size);
        let closest = null;
        // The root (the hero to act) and below the hero's check, where his reach is partial.
        for (const node of [[], ['check']]) {
          await goTo(node);
          for (const side of ['hero', 'villain']) {
            await showSide(side);
            for (const reach of [false, true]) {
              await setReach(reach);
              for (const mode of MODES) {
                await showMode(mode);
                const texts = await gridTexts(page);
                const where = `${size.width} × ${size.height}, ${['Root', ...node].join(' › ')}, ${side}'s large grid, ${mode}${reach ? ' + reach' : ''}`;
                for (const t of texts) {
                  seen[t.kind]++;
                  if (t.kind === 'figure' && t.text.length > widest.length) widest = t.text;
                  if (closest === null || t.past > closest.past) closest = t;
                }
                const out = texts.filter((t) => t.past > SLACK);
                if (out.length > 0) {
                  const worst = out.reduce((a, b) => (b.past > a.past ? b : a));
                  failures.push(`${where}: ${out.length} of ${texts.length} texts reach past their cells, the worst ${worst.cell} "${worst.text}" by ${worst.past.toFixed(2)} px`);
                }
              }
            }
          }
        }
        console.log(`${size.width} × ${size.height}: the text nearest its cell's edge is ${closest.cell} "${closest.text}", ${closest.past.toFixed(2)} px past it`);
      }
    } finally {
      await setReach(false);
      await page.setViewportSize({ width: 1440, height: 900 });
    }
    // The views drew what is measured: figures, reach labels, and EVs as wide as "+25.0".
    assert.ok(seen.figure > 1000 && seen.reach > 0 && seen.class > 1000, JSON.stringify(seen));
    assert.equal(widest.length, 5, `the widest figure "${widest}"`);
    assert.deepEqual(failures, []);
    assert.deepEqual(problems, []);
  });

  it('brackets a combo chip\'s EV only when the solver\'s row has one that is not zero, so a fold reads "Fold: 5%"', async () => {
    await page.setViewportSize({ width: 1200, height: 750 });
    try {
      // Checked to, the villain bets: the hero folds, calls or raises.
      await goTo(['check', 'bet_0']);
      const rows = reply.hero_facing_bet_by_bet[0];
      const foldAt = rows[0].actions.findIndex((a) => a.action === 'fold');
      assert.ok(foldAt >= 0, 'the hero can fold');
      // A class with a combo that folds a whole percent or more, at an EV of 0.
      const folding = rows.find((r) => r.actions[foldAt].frequency >= 0.005 && r.actions[foldAt].ev === 0);
      assert.ok(folding, 'some combo folds with an EV of 0');
      const cls = classOf(folding.combo);

      await page.getByTestId(`hero-cell-${cls}`).click();
      const panel = page.getByTestId('combos-hero');
      await panel.getByText(`${cls} — Combos`).waitFor();
      const entries = await panel.locator('.combo-entry').evaluateAll((list) =>
        list.map((e) => ({ combo: e.querySelector('strong').textContent, chips: [...e.querySelectorAll('.combo-action-chip')].map((c) => c.textContent) })),
      );
      const mine = rows.filter((r) => classOf(r.combo) === cls);
      let zeroFolds = 0;
      let bracketed = 0;
      for (const row of mine) {
        const entry = entries.find((e) => cards(e.combo) === cards(row.combo));
        assert.ok(entry, `the combos panel lists ${row.combo}`);
        if (row.actions.every((a) => a.frequency === 0)) continue;
        assert.equal(entry.chips.length, row.actions.length, `${row.combo}: a chip per action (${entry.chips})`);
        row.actions.forEach((a, g) => {
          const label = entry.chips[g].slice(0, entry.chips[g].indexOf(': '));
          const named = { fold: 'Fold', call: 'Call' }[pageKey(a.action)];
          if (named) assert.equal(label, named, `${row.combo}: chip ${g} is the ${a.action}`);
          const ev = a.ev !== null && a.ev !== 0 ? ` (${signed(a.ev)})` : '';
          assert.equal(entry.chips[g], `${label}: ${Math.round(a.frequency * 100)}%${ev}`, `${row.combo} ${a.action}: frequency ${a.frequency}, EV ${a.ev}`);
          if (g === foldAt && a.ev === 0 && a.frequency >= 0.005) zeroFolds++;
          if (ev) bracketed++;
        });
      }
      assert.ok(zeroFolds > 0 && bracketed > 0, `${cls}: ${zeroFolds} folds at 0 without brackets, ${bracketed} chips with an EV`);
    } finally {
      await page.setViewportSize({ width: 1440, height: 900 });
    }
    assert.deepEqual(problems, []);
  });
});
