// Delete on the Saved screen asks first, then removes the situation's file,
// so it does not come back when the screen is opened again.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { pageState, pageSuite, solverPath } from './harness.mjs';

describe('deleting a saved situation', () => {
  let page;
  let problems;
  pageSuite(async (opened) => {
    ({ page, problems } = opened);
    await page.getByTestId('solve-button').waitFor();
  });

  /** Opens SAVED; resolves with the ids the back end listed from disk. */
  async function openSaved() {
    const listed = page.waitForResponse((r) => r.url().endsWith('/invoke/list_saved_situations'));
    await page.getByTestId('tab-saved').click();
    const reply = await (await listed).json();
    await page.getByTestId('saved-panel').waitFor();
    return reply.map((e) => e.id);
  }

  it('removes the file after a confirmation, and keeps it when the question is declined', async () => {
    const name = `Delete me ${Date.now()}`;
    await page.getByTestId('save-situation').click();
    await page.getByTestId('save-name').fill(name);
    await page.getByTestId('save-confirm').click();
    await page.waitForFunction((n) => window.__tevloState().app.savedSituations.some((e) => e.name === n), name);
    const { id } = (await pageState(page)).app.savedSituations.find((e) => e.name === name);
    const file = path.join(path.dirname(solverPath), 'saved_situations', `${id}.json`);
    assert.ok(existsSync(file), `${file} was written`);

    assert.ok((await openSaved()).includes(id));
    const row = page.getByTestId(`saved-row-${id}`);
    await row.waitFor();

    const questions = [];
    page.once('dialog', (d) => {
      questions.push(d.message());
      void d.dismiss();
    });
    await page.getByTestId(`saved-delete-${id}`).click();
    assert.deepEqual(questions, [`Delete the saved situation "${name}"? Its file is removed from disk.`]);
    assert.ok(existsSync(file), 'a declined delete keeps the file');
    assert.equal(await row.count(), 1);

    page.once('dialog', (d) => void d.accept());
    await page.getByTestId(`saved-delete-${id}`).click();
    await row.waitFor({ state: 'detached' });
    assert.equal(existsSync(file), false, 'the file is gone');

    // Opening the screen again lists it no more.
    await page.getByTestId('tab-workspace').click();
    assert.equal((await openSaved()).includes(id), false);
    assert.equal(await page.getByTestId(`saved-row-${id}`).count(), 0);
    assert.deepEqual(problems, []);
  });
});
