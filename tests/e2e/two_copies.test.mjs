// Two copies of the program served at once, their pages open side by side in
// one browser: cookies belong to the host, not the port, so the second copy's
// token visit must not lock the first page out, nor a plain token cookie an
// older copy left behind.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventStreamState, launchBrowser, openPage, startServer } from './harness.mjs';

const ready = () => document.documentElement.dataset.tevloReady === 'true';

/** get_solver_progress sent from the page: its status and reply. */
function progress(page) {
  return page.evaluate(async () => {
    const r = await fetch('/invoke/get_solver_progress', { method: 'POST', body: '{}' });
    return { status: r.status, body: r.status === 200 ? await r.json() : await r.text() };
  });
}

describe('two copies open in one browser', () => {
  let servers = [];
  let browser;
  const tabs = [];

  before(async () => {
    servers = await Promise.all([startServer(), startServer()]);
    browser = await launchBrowser();
    await browser.context.addCookies([{ name: 'tevlo_token', value: '0'.repeat(64), url: 'http://127.0.0.1' }]);
    // One after the other: the second token visit comes once the first page is up.
    for (const [i, server] of servers.entries()) {
      tabs.push({ server, ...(await openPage(browser.context, server, '/', { newTab: i > 0 })) });
    }
  });

  after(async () => {
    if (browser) await browser.close();
    await Promise.all(servers.map((s) => s.stop()));
  });

  it('answers a command from each page once both are open', async () => {
    for (const { server, page } of tabs) {
      assert.equal(new URL(page.url()).port, String(server.port));
      assert.deepEqual(await progress(page), { status: 200, body: [0, 0] }, server.origin);
    }
  });

  it('lists the saved situations when each page opens SAVED', async () => {
    for (const { server, page } of tabs) {
      const listed = page.waitForResponse((r) => r.url().endsWith('/invoke/list_saved_situations'));
      await page.getByTestId('tab-saved').click();
      assert.equal((await listed).status(), 200, server.origin);
      await page.getByTestId('saved-panel').waitFor();
      await page.getByTestId('tab-workspace').click();
      await page.getByTestId('solve-button').waitFor();
    }
  });

  it('opens each page its event stream', async () => {
    for (const { server, page } of tabs) assert.equal(await eventStreamState(page), 'open', server.origin);
  });

  it('serves the first page again on a reload, and both still answer', async () => {
    const first = tabs[0].page;
    const reloaded = await first.reload();
    assert.equal(reloaded.status(), 200);
    await first.waitForFunction(ready);
    for (const { server, page } of tabs) {
      assert.deepEqual(await progress(page), { status: 200, body: [0, 0] }, server.origin);
    }
  });

  it('stays free of console errors and policy violations', () => {
    for (const { problems } of tabs) assert.deepEqual(problems, []);
  });
});
