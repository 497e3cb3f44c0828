// A solved flop saved as a situation and loaded back through the page, in
// Debian's Chromium against the real `tevlo_solver serve`, as a user does it:
// the seconds from pressing Save to the saved entry, and from pressing Load to
// the loaded result with its later streets ready. Both ranges hold at least
// 100 live combos; the bet sizes are the defaults, the quality Quick.
//
// Run: node bench/page_saved_flop.mjs   (TEVLO_SOLVER / TEVLO_CHROMIUM as for the browser tests)
import { existsSync, rmSync, statSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, openPage, pickClasses, solverPath, solveSettled, startServer } from '../tests/e2e/harness.mjs';

// On the default flop Ts 4d 3c: pairs 22+ and suited aces A6s+ give the hero
// 100 live combos; pairs 22+ and suited kings K5s+ the villain 100.
const PAIRS = ['AA', 'KK', 'QQ', 'JJ', 'TT', '99', '88', '77', '66', '55', '44', '33', '22'];
const HERO = [...PAIRS, 'AKs', 'AQs', 'AJs', 'ATs', 'A9s', 'A8s', 'A7s', 'A6s'];
const VILLAIN = [...PAIRS, 'KQs', 'KJs', 'KTs', 'K9s', 'K8s', 'K7s', 'K6s', 'K5s'];

const seconds = (t0) => (performance.now() - t0) / 1000;

async function main() {
  if (!existsSync(solverPath)) {
    console.log(`page save/load: skipped, ${solverPath} is not built`);
    return;
  }
  const server = await startServer();
  let browser;
  try {
    browser = await launchBrowser();
    const { page, problems } = await openPage(browser.context, server);
    await page.getByTestId('solve-button').waitFor();
    await page.getByTestId('tab-settings').click();
    await page.getByTestId('quality-quick').click();
    await page.getByTestId('tab-workspace').click();
    await page.getByTestId('board-turn').click();
    await pickClasses(page, HERO, VILLAIN);

    const request = page.waitForRequest((r) => r.url().endsWith('/invoke/solve_flop'));
    const t0 = performance.now();
    await page.getByTestId('solve-button').click();
    const input = (await request).postDataJSON().input;
    if (input.hero_range.length < 100 || input.villain_range.length < 100)
      throw new Error(`the spot has ${input.hero_range.length} x ${input.villain_range.length} combos, fewer than 100 x 100`);
    const solved = await solveSettled(page, 3600000);
    if (solved.error) throw new Error(`the flop solve failed: ${solved.error}`);
    const solveSeconds = seconds(t0);

    // Save: from the press to the entry in the saved list.
    const name = `Bench flop ${Date.now()}`;
    await page.getByTestId('save-situation').click();
    await page.getByTestId('save-name').fill(name);
    const t1 = performance.now();
    await page.getByTestId('save-confirm').click();
    await page.waitForFunction((n) => window.__tevloState('app').app.savedSituations.some((e) => e.name === n), name, {
      timeout: 1200000,
    });
    const saveSeconds = seconds(t1);
    const { id } = (await page.evaluate(() => window.__tevloState('app'))).app.savedSituations.find((e) => e.name === name);
    const file = path.join(path.dirname(solverPath), 'saved_situations', `${id}.json`);
    const size = existsSync(file) ? statSync(file).size : 0;

    // Load: from the press to the loaded result on the workspace, its bundles imported.
    await page.getByTestId('solve-button').click(); // clears the shown result
    await page.getByTestId('tab-saved').click();
    await page.getByTestId(`saved-load-${id}`).waitFor();
    const t2 = performance.now();
    await page.getByTestId(`saved-load-${id}`).click();
    await page.waitForFunction(
      () => window.__tevloState('tab').tab === 'workspace' && window.__tevloState('solve').solve?.resultShown,
      null,
      { timeout: 1200000 },
    );
    const loadSeconds = seconds(t2);

    // The later streets read the imported stores: the turn below check-check.
    await page.getByTestId('tree-edge-check').click();
    await page.getByTestId('tree-edge-check').click();
    await page.getByTestId('open-card-2c').click();
    await page.waitForFunction(() => {
      const s = window.__tevloState('solve').solve;
      return s.level === 'turn' && !s.loading && s.rowsAtNode > 0;
    }, null, { timeout: 60000 });

    console.log(
      `page flop situation (${input.hero_range.length} x ${input.villain_range.length} combos, default sizes, solved in ${solveSeconds.toFixed(1)} s): ` +
        `save ${saveSeconds.toFixed(2)} s, load ${loadSeconds.toFixed(2)} s, document ${(size / 1e6).toFixed(1)} MB`,
    );
    if (problems.length > 0) console.log(`page problems: ${problems.join(' | ')}`);
    rmSync(file, { force: true });
  } finally {
    if (browser) await browser.close();
    await server.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
