// Every text of every range grid lies inside its cell, in each view of a
// solved river spot, at the smallest window (1200 × 750) and at 1440 × 900;
// a combo's action chips bracket an EV only where the solver's row has one
// that is not zero; each per-hand line stays one line inside the panel; and
// the small villain grid shows each class's EV.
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
 * kind of text (class name, figure or reach label), whether its grid is the
 * large one, and how far its box reaches past the inside of the cell (where
 * its overflow is cut), in px; ≤ 0 inside.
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
          large: cell.closest('.range-grid-lg') !== null,
          past: Math.max(left - b.left, b.right - right, top - b.top, b.bottom - bottom),
        });
      }
    }
    return out;
  });
}

/** A figure as the page prints it: its value's sign and two decimals (or `digits`). */
const signed = (x, digits = 2) => `${x < 0 ? '-' : '+'}${Math.abs(x).toFixed(digits)}`;

/**
 * A class's figures from the solver's rows, as the grids aggregate them where
 * every combo of the class reaches and weighs the same: per action its mean
 * frequency and its EV (weighed by frequency; where never taken, the plain
 * mean), and the class's EV, the mean of each combo's Σ freq × ev.
 */
function classFigures(rows, cls) {
  const mine = rows.filter((r) => classOf(r.combo) === cls);
  assert.ok(mine.length > 0, `the rows hold ${cls}`);
  const actions = {};
  for (const a of mine[0].actions) {
    const key = pageKey(a.action);
    const freq = mine.reduce((s, r) => s + r.actions.find((x) => pageKey(x.action) === key).frequency, 0);
    const weighed = mine.reduce((s, r) => {
      const x = r.actions.find((y) => pageKey(y.action) === key);
      return s + x.frequency * x.ev;
    }, 0);
    const plain = mine.reduce((s, r) => s + r.actions.find((x) => pageKey(x.action) === key).ev, 0) / mine.length;
    actions[key] = { freq: freq / mine.length, ev: freq > 1e-12 ? weighed / freq : plain };
  }
  const ev = mine.reduce((s, r) => s + r.actions.reduce((t, a) => t + a.frequency * a.ev, 0), 0) / mine.length;
  return { actions, ev };
}

/** The page key of an action's label, with one size a street: "Bet 80%" -> "bet_0". */
const keyOfLabel = (label) => ({ Check: 'check', Call: 'call', Fold: 'fold' })[label] ?? label.replace(/^(Bet|Raise) \d+%$/, (_, kind) => `${kind.toLowerCase()}_0`);

/**
 * Each per-hand line of a side's list: its texts, how many rows its texts
 * take, and how far the widest reaches past its column or the panel's inside
 * (≤ 0 inside).
 */
function handLineBoxes(page, side) {
  return page.evaluate((s) => {
    const panel = document.querySelector('[data-testid="strategy-views"]');
    const p = panel.getBoundingClientRect();
    const ps = getComputedStyle(panel);
    const inside = p.right - parseFloat(ps.borderRightWidth) - parseFloat(ps.paddingRight);
    const column = document.querySelector(`[data-testid="hand-detail-${s}"]`).getBoundingClientRect().right;
    return [...document.querySelectorAll(`[data-testid="hand-list-${s}"] .hand-line`)].map((line) => {
      const parts = [...line.children].map((c) => c.getBoundingClientRect());
      return {
        texts: [...line.children].map((c) => c.textContent),
        rows: new Set(parts.map((b) => Math.round(b.top))).size,
        past: Math.max(...parts.map((b) => b.right)) - Math.min(inside, column),
      };
    });
  }, side);
}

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
                  // What the large grid drew is counted; every grid's texts must fit.
                  if (t.large) seen[t.kind]++;
                  if (t.large && t.kind === 'figure' && t.text.length > widest.length) widest = t.text;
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
    // The large grid drew what is measured: figures, reach labels, and EVs as wide as "+25.0".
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
  it('keeps each per-hand line, its action, frequency, EV and equity, on one line inside the panel at every window from 1200 × 750', async () => {
    const hero = classFigures(reply.hero, 'AKs');
    const villain = classFigures(reply.villain_facing_bet_by_bet[0], 'JJ');
    const failures = [];
    // The lists show in every view but Equity.
    await showMode('strategy');
    try {
      for (const [node, side, cls, figures] of [
        [[], 'hero', 'AKs', hero],
        [['bet_0'], 'villain', 'JJ', villain],
      ]) {
        await goTo(node);
        await page.getByTestId(`${side === 'hero' ? 'hero' : 'villain'}-cell-${cls}`).click();
        await page.getByTestId(`hand-list-${side}`).getByText(cls, { exact: true }).waitFor();
        for (const size of [...SIZES, { width: 1280, height: 800 }, { width: 1920, height: 1080 }]) {
          await page.setViewportSize(size);
          const lines = await handLineBoxes(page, side);
          assert.equal(lines.length, Object.keys(figures.actions).length, `${side} ${cls}: a line per action`);
          for (const line of lines) {
            const where = `${size.width} × ${size.height}, ${side} ${cls} "${line.texts.join(' ')}"`;
            if (line.rows !== 1) failures.push(`${where} takes ${line.rows} rows`);
            if (line.past > SLACK) failures.push(`${where} reaches ${line.past.toFixed(2)} px past the panel`);
          }
          // The figures are the solver's: each action's frequency and EV, then the class's equity.
          for (const line of lines) {
            const [head, ev, eq] = line.texts;
            const [label, freq] = head.split(': ');
            const key = keyOfLabel(label);
            const want = figures.actions[key];
            assert.ok(want, `${side} ${cls}: "${label}" is an action of the rows`);
            assert.equal(freq, `${(want.freq * 100).toFixed(1)}%`, `${side} ${cls} ${key}: frequency ${want.freq}`);
            assert.ok(Math.abs(Number(ev.replace('EV: ', '')) - want.ev) <= 0.0051, `${side} ${cls} ${key}: "${ev}", the rows' ${want.ev}`);
            assert.match(eq, /^Eq: \d{1,3}\.\d%$/);
          }
        }
      }
    } finally {
      await page.setViewportSize({ width: 1440, height: 900 });
    }
    assert.deepEqual(failures, []);
    assert.deepEqual(problems, []);
  });

  it('shows on the small villain grid each class\'s EV with one decimal, its tooltip\'s and the solver\'s, inside its cell', async () => {
    await page.setViewportSize({ width: 1200, height: 750 });
    try {
      // The villain facing the hero's bet: his classes' EVs there.
      await goTo(['bet_0']);
      await showMode('ev');
      const rows = reply.villain_facing_bet_by_bet[0];
      const cells = await page.locator('.villain-panel .range-grid-xs .grid-cell').evaluateAll((list) =>
        list.map((c) => ({ id: c.dataset.testid, text: c.textContent, title: c.getAttribute('title'), out: c.classList.contains('solved-out') })),
      );
      let shown = 0;
      for (const cell of cells) {
        const cls = cell.id.replace('villain-cell-', '');
        if (cell.out) {
          assert.equal(cell.text, cls, `${cls} outside the range keeps its name`);
          continue;
        }
        const tip = cell.title.match(/^(\S+) • EV ([+-]\d+\.\d\d)bb/);
        assert.ok(tip && tip[1] === cls, `${cls}'s tooltip "${cell.title}"`);
        assert.match(cell.text, /^[+-]\d+\.\d$/, `${cls} shows "${cell.text}"`);
        assert.ok(Math.abs(Number(cell.text) - Number(tip[2])) <= 0.0501, `${cls} shows "${cell.text}", its tooltip ${tip[2]}`);
        const { ev } = classFigures(rows, cls);
        assert.equal(cell.text, signed(ev, 1), `${cls} shows "${cell.text}", the solver's rows ${ev}`);
        shown++;
      }
      assert.ok(shown > 20, `${shown} classes show an EV`);
      // And every one of them inside its cell, here and at 1440 × 900.
      for (const size of SIZES) {
        await page.setViewportSize(size);
        const out = (await gridTexts(page)).filter((t) => t.cell.startsWith('villain-cell-') && t.past > SLACK);
        assert.deepEqual(out, [], `${size.width} × ${size.height}`);
      }
    } finally {
      await page.setViewportSize({ width: 1440, height: 900 });
    }
    assert.deepEqual(problems, []);
  });
});
