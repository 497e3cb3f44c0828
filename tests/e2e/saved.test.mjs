// Delete on the Saved screen asks first, then removes the situation's file,
// so it does not come back when the screen is opened again; a situation of
// the older read-only folder is told by what the back end lists, not by its
// name.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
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

describe('a situation of the older read-only folder', () => {
  // The older folder lives in the user's data folder: a fresh one here.
  const data = mkdtempSync(path.join(tmpdir(), 'tevlo-e2e-data-'));
  const older = path.join(data, 'TevloSolver', 'saved_situations');
  let page;
  let problems;
  pageSuite(
    async (opened) => {
      ({ page, problems } = opened);
      await page.getByTestId('solve-button').waitFor();
    },
    null,
    { env: { XDG_DATA_HOME: data } },
  );
  after(() => rmSync(data, { recursive: true, force: true }));

  it('cannot be deleted, while a situation whose name only looks like one can', async () => {
    mkdirSync(older, { recursive: true });
    const oldId = `old-${Date.now()}`;
    writeFileSync(path.join(older, `${oldId}.json`), JSON.stringify({ name: 'Older spot', createdAt: 1 }));
    const name = `(legacy) mine ${Date.now()}`;
    await page.getByTestId('save-situation').click();
    await page.getByTestId('save-name').fill(name);
    await page.getByTestId('save-confirm').click();
    await page.waitForFunction((n) => window.__tevloState().app.savedSituations.some((e) => e.name === n), name);
    const { id } = (await pageState(page)).app.savedSituations.find((e) => e.name === name);
    const file = path.join(path.dirname(solverPath), 'saved_situations', `${id}.json`);

    const listed = page.waitForResponse((r) => r.url().endsWith('/invoke/list_saved_situations'));
    await page.getByTestId('tab-saved').click();
    const entries = await (await listed).json();
    assert.deepEqual(
      entries.filter((e) => e.id === oldId || e.id === id).map((e) => [e.name, e.legacy]),
      [
        [name, false],
        ['(legacy) Older spot', true],
      ],
    );

    // The older folder's: said to stay, without a question.
    const questions = [];
    page.on('dialog', (d) => {
      questions.push(d.message());
      void d.accept();
    });
    assert.equal(await page.getByTestId(`saved-delete-${oldId}`).getAttribute('title'), 'In the older read-only folder: cannot be deleted');
    await page.getByTestId(`saved-delete-${oldId}`).click();
    assert.equal(
      await page.getByTestId('saved-delete-error-text').textContent(),
      '“(legacy) Older spot” is in the older read-only folder and cannot be deleted from here; its file stays where it is.',
    );
    assert.deepEqual(questions, []);
    assert.ok(existsSync(path.join(older, `${oldId}.json`)));

    // The user's own, named like one: asked, then deleted.
    assert.equal(await page.getByTestId(`saved-delete-${id}`).getAttribute('title'), 'Delete saved situation');
    await page.getByTestId(`saved-delete-${id}`).click();
    await page.getByTestId(`saved-row-${id}`).waitFor({ state: 'detached' });
    assert.deepEqual(questions, [`Delete the saved situation "${name}"? Its file is removed from disk.`]);
    assert.equal(existsSync(file), false);
    assert.deepEqual(problems, []);
  });
});
