// The page as a whole: loads cleanly under the security policy, every tab
// opens, and the "/help" address and history work.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pageState, pageSuite } from './harness.mjs';

const TABS = [
  ['workspace', 'WORKSPACE'],
  ['import', 'IMPORT'],
  ['ranges', 'RANGES'],
  ['saved', 'SAVED'],
  ['settings', 'SETTINGS'],
  ['help', 'GUIDE'],
];

describe('page shell', () => {
  let server;
  let page;
  let problems;

  pageSuite((opened) => {
    ({ server, page, problems } = opened);
  });

  const pathname = () => new URL(page.url()).pathname;

  async function expectTab(id) {
    await page.getByTestId(`screen-${id}`).waitFor();
    assert.equal((await pageState(page)).tab, id);
  }

  it('loads the workspace at "/" without console errors or policy violations', async () => {
    assert.equal(pathname(), '/');
    await expectTab('workspace');
    assert.equal(await page.title(), 'Tevlo Solver');
    assert.ok(await page.getByAltText('Tevlo Solver').isVisible(), 'logo missing');
    assert.deepEqual(problems, []);
  });

  it('opens every tab, marking it active, with only "/" and "/help" as addresses', async () => {
    const labels = await page.locator('[data-testid^="tab-"]').allInnerTexts();
    assert.deepEqual(labels, TABS.map(([, label]) => label));
    for (const [id] of TABS) {
      await page.getByTestId(`tab-${id}`).click();
      await expectTab(id);
      assert.match((await page.getByTestId(`tab-${id}`).getAttribute('class')) ?? '', /\bactive\b/);
      assert.equal(pathname(), id === 'help' ? '/help' : '/');
    }
    assert.deepEqual(problems, []);
  });

  it('opens the Guide at "/help" and goes back to the workspace', async () => {
    await page.goto(`${server.origin}/`);
    await expectTab('workspace');
    await page.goto(`${server.origin}/help`);
    await expectTab('help');

    // Tab changes replace the address rather than adding history entries.
    await page.getByTestId('tab-workspace').click();
    await expectTab('workspace');
    assert.equal(pathname(), '/');
    await page.getByTestId('tab-help').click();
    await expectTab('help');
    assert.equal(pathname(), '/help');

    await page.goBack();
    await expectTab('workspace');
    assert.equal(pathname(), '/');
  });

  it('follows back and forward within the page', async () => {
    await page.getByTestId('tab-workspace').click();
    await expectTab('workspace');
    await page.evaluate(() => history.pushState(null, '', '/help'));
    await page.evaluate(() => history.back());
    await expectTab('workspace');
    await page.evaluate(() => history.forward());
    await expectTab('help');
    assert.equal(pathname(), '/help');
  });

  it('stays free of console errors and policy violations throughout', () => {
    assert.deepEqual(problems, []);
  });
});
