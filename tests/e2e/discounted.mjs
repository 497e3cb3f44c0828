// Shared steps of the discounted method's browser tests: a solve to its
// target with the request, the back end's reply and the page's words checked
// against each other, and a save and load that keep its method.
import assert from 'node:assert/strict';
import { invoke, loadSaved, saveAndRead, solveSettled } from './harness.mjs';

/** A share of the pot in percent as the page writes it: two decimals, two significant digits below 0.1. */
export const potShare = (v) => `${Math.abs(v) >= 0.1 ? v.toFixed(2) : v.toPrecision(2)}%`;

/**
 * A figure said beside its target: as `potShare` at or under it; above it,
 * with as many more digits (up to six decimals) as it takes to read above the
 * target and to differ from the target as written.
 */
export function potShareVersus(v, target) {
  if (!(v > target)) return potShare(v);
  for (let more = 0; more <= 4; more++) {
    const t = Math.abs(v) >= 0.1 ? v.toFixed(2 + more) : v.toPrecision(2 + more);
    if (Number(t) > target && `${t}%` !== potShare(target)) return `${t}%`;
  }
  throw new Error(`${v} lies closer to ${target} than six decimals tell`);
}

/** The page's line on a discounted result solved to its target: its exploitability and the target. */
export const reachedLine = (pct, target) => `Discounted method: exploitability ${potShare(pct)} of pot, target ${potShare(target)} reached`;

/**
 * Presses SOLVE on a flop or turn spot with the discounted method chosen and
 * waits for its result: the request carries the target and the cap, the
 * reply's exploitability is at or under the target, and the page says so.
 * Resolves with the request's input, the result and its method.
 */
export async function solveToTarget(page, kind, target, cap) {
  const sent = page.waitForRequest((r) => r.url().endsWith(`/invoke/solve_${kind}`));
  await page.getByTestId('solve-button').click();
  const input = (await sent).postDataJSON().input;
  assert.deepEqual([input.method, input.target_exploitability, input.iterations], ['discounted', target, cap]);
  const s = await solveSettled(page);
  assert.equal(s.error, null);
  assert.equal(s.kind, kind);
  const status = await invoke(page, `get_${kind}_solve_status`);
  assert.equal(status.status, 'complete');
  assert.notEqual(status.stopped, true);
  const result = status.result;
  assert.deepEqual([result.method, result.target_exploitability], ['discounted', target]);
  assert.ok(result.exploitability_pct <= target, `the solve reached ${result.exploitability_pct}% of the pot`);
  console.log(`${kind} solved to ${result.exploitability_pct}% of the pot`);
  const method = { method: 'discounted', target_exploitability: target, exploitability_pct: result.exploitability_pct };
  assert.deepEqual(s.resultMethod, method);
  assert.equal(await page.getByTestId('solve-button').textContent(), 'SOLVED');
  assert.match(await page.getByTestId('solve-chip').textContent(), /^✓ Solved • \d+\.\ds$/);
  assert.equal(await page.getByTestId('solve-status-detail').textContent(), reachedLine(result.exploitability_pct, target));
  return { input, result, method };
}

/**
 * Saves the shown result, checks that the stored document records `method`,
 * runs `beforeLoad` with that document, loads it from the SAVED screen and
 * checks that the page says how it was solved; the saved file is deleted
 * again. Resolves with the document.
 */
export async function saveAndLoadWithMethod(page, prefix, method, beforeLoad = async () => {}) {
  const { id, name, doc } = await saveAndRead(page, prefix);
  try {
    assert.deepEqual(doc.solveMethod, method);
    await beforeLoad(doc);
    const s = await loadSaved(page, id);
    assert.deepEqual(s.resultMethod, method);
    assert.equal(await page.getByTestId('solve-chip').textContent(), `Loaded “${name}”`);
    const detail = await page.getByTestId('solve-status-detail').textContent();
    assert.ok(detail.startsWith(`${reachedLine(method.exploitability_pct, method.target_exploitability)} • saved `), detail);
  } finally {
    await invoke(page, 'delete_situation', { id });
  }
  return doc;
}
