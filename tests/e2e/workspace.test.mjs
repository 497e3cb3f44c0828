// The workspace as a player sees it at 1440 x 900: what the first open says
// and shows, and a solved river spot's strategy grid, tooltips, the other
// player's grid and the tree's stacks.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pageSuite, solveSettled } from './harness.mjs';

const VIEWPORT_HEIGHT = 900;

describe('the workspace at 1440 x 900', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  const text = (id) => page.getByTestId(id).textContent();

  async function inFirstScreen(testId) {
    const box = await page.getByTestId(testId).boundingBox();
    assert.ok(box, `${testId} is shown`);
    assert.ok(box.y >= 0 && box.y + box.height <= VIEWPORT_HEIGHT, `${testId} spans ${box.y}..${box.y + box.height}`);
  }

  // Every cell of a grid: its width, and whether any of its text runs outside it.
  function gridCells(prefix) {
    return page.evaluate((p) => {
      const cells = [...document.querySelectorAll(`[data-testid^="${p}-"]`)].filter((c) => c.classList.contains('grid-cell'));
      return cells.map((cell) => {
        const r = cell.getBoundingClientRect();
        const spans = [...cell.querySelectorAll('.grid-cell-text span, .grid-cell-text small')];
        const outside = spans.filter((s) => {
          const b = s.getBoundingClientRect();
          return b.left < r.left - 0.5 || b.right > r.right + 0.5 || b.top < r.top - 0.5 || b.bottom > r.bottom + 0.5;
        });
        return { cls: cell.dataset.testid.slice(p.length + 1), width: r.width, bottom: r.bottom, clipped: outside.map((s) => s.textContent), text: cell.textContent, title: cell.title };
      });
    }, prefix);
  }

  async function assertReadableGrid(prefix, what) {
    const cells = await gridCells(prefix);
    assert.equal(cells.length, 169, `${what}: 169 cells`);
    for (const c of cells) {
      assert.ok(c.width >= 40, `${what}: ${c.cls} is ${c.width} px wide`);
      assert.ok(c.bottom <= VIEWPORT_HEIGHT, `${what}: ${c.cls} ends at ${c.bottom}`);
      assert.deepEqual(c.clipped, [], `${what}: ${c.cls} has text outside its cell`);
      assert.ok(c.text.startsWith(c.cls), `${what}: ${c.cls} shows its class name ("${c.text}")`);
    }
    return cells;
  }

  it('first open says what to do first, shows "—" for missing figures, and the villain, composition and table state', async () => {
    assert.match(await text('first-steps'), /^Start here/);
    // Both ranges are empty: there is no equity and no composition share.
    await page.waitForTimeout(1200);
    assert.equal(await text('range-equity-left'), '—');
    assert.equal(await text('range-equity-right'), '—');
    assert.equal(await text('hero-range-equity'), '—');
    assert.equal(await text('villain-equity'), '— (Equity)');
    assert.equal(await text('composition-total-VALUE'), '— / —');
    assert.equal(await page.getByTestId('range-weight').inputValue(), '—');
    for (const id of ['villain-cell-grid', 'composition', 'table-state', 'hero-cell-grid']) await inFirstScreen(id);

    // With a hero range but an empty villain there is still no equity.
    for (const cls of ['AA', 'AKs', 'KQs', 'QQ', 'JTs', '98s']) await page.getByTestId(`hero-cell-${cls}`).click();
    await page.waitForTimeout(1200);
    assert.equal(await text('range-equity-left'), '—');
    for (const cls of ['KK', 'TT', 'A5s', '77', 'QJs']) await page.getByTestId(`villain-cell-${cls}`).click();
    await page.waitForFunction(() => /%$/.test(document.querySelector('[data-testid="range-equity-left"]')?.textContent ?? ''), null, { timeout: 30000 });
    assert.equal(await page.getByTestId('first-steps').count(), 0, 'the first steps are done');
    assert.deepEqual(problems, []);
  });

  it('shows a solved river spot on a large readable grid, the villain one click away, and the solve\'s stacks in the tree', async () => {
    await page.getByTestId('solve-button').click();
    assert.equal((await solveSettled(page)).error, null);

    // The grid is redrawn a moment after a view is chosen.
    const showView = async (view) => {
      await page.getByTestId(`view-${view}`).click();
      await page.locator(`[data-testid="hero-cell-AKs"].solved-${view}`).waitFor();
    };
    for (const view of ['strategy', 'ev', 'equity']) {
      await showView(view);
      await assertReadableGrid('hero-cell', `hero grid, ${view} view`);
    }
    // After a villain bet some of the villain's classes reach the node less often: their reach is labelled too.
    await page.getByTestId('tree-edge-check').click();
    await page.getByTestId('tree-edge-bet_1').click();
    await page.getByTestId('grid-side-villain').click();
    await page.getByTestId('view-reach').click();
    await page.locator('[data-testid^="main-villain-cell-"][data-reach]').first().waitFor();
    await assertReadableGrid('main-villain-cell', 'villain grid with reach');
    const reachColors = await page.$$eval('[data-testid^="main-villain-cell-"][data-reach] .reach-label', (labels) => [
      ...new Set(labels.map((l) => getComputedStyle(l).color)),
    ]);
    assert.deepEqual(reachColors, ['rgba(31, 230, 199, 0.85)'], 'reach labels in the reach colour');
    await page.getByTestId('view-reach').click();
    await page.getByTestId('tree-crumb-0').click();
    await showView('strategy');

    // Tooltips name actions as the page does, never by their wire keys.
    const cells = await gridCells('hero-cell');
    const aks = cells.find((c) => c.cls === 'AKs');
    assert.match(aks.title, /^AKs • Check \d+%, Bet 30% \d+%, Bet 80% \d+%$/);
    assert.ok(cells.every((c) => !/bet_|raise_/.test(c.title)), 'no wire keys in tooltips');

    // The other player's grid is one click away, in the same place.
    await page.getByTestId('grid-side-villain').click();
    await assertReadableGrid('main-villain-cell', 'villain grid');
    await page.getByTestId('grid-side-hero').click();

    // BTN sits with 120bb but the solve was sent CO's 100bb: the tree plays 100bb.
    await page.waitForFunction(() => document.querySelector('[data-testid="seat-stack-BTN"]')?.textContent === '100bb', null, { timeout: 10000 });
    await page.getByTestId('tree-edge-bet_0').click();
    assert.equal(await text('tree-stacks'), 'Pot: 28.6bbHero: 93.4bbVillain: 100.0bb');
    // The villain acts now: the large grid shows the villain's strategy.
    await page.getByTestId('main-villain-cell-KK').waitFor();
    await page.getByTestId('tree-edge-raise_0').click();
    // A raise of 30% over the bet: 6.6 to call plus 0.3 × (28.6 + 6.6).
    assert.equal(await text('tree-stacks'), 'Pot: 45.8bbHero: 93.4bbVillain: 82.8bb');
    assert.deepEqual(problems, []);
  });
});
