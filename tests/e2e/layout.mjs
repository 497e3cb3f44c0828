// What a player sees of a text's layout: on how many lines it is set, and
// whether elements share one row and lie inside their column.
import assert from 'node:assert/strict';

/** The number of lines the element's text is set on (distinct tops of its line boxes). */
export function textLines(page, testId) {
  return page.evaluate((id) => {
    const el = document.querySelector(`[data-testid="${id}"]`);
    if (!el) throw new Error(`no element ${id}`);
    const range = document.createRange();
    range.selectNodeContents(el);
    return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  }, testId);
}

/** The boxes (and font sizes) of the elements with the given test ids, and of the middle column. */
export function boxes(page, targets) {
  return page.evaluate((list) => {
    const pick = (t) => document.querySelector(`[data-testid="${t}"]`);
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, height: r.height, fontSize: parseFloat(getComputedStyle(el).fontSize) };
    };
    const out = {};
    for (const t of list) {
      const el = pick(t);
      if (!el) throw new Error(`no element ${t}`);
      out[t] = box(el);
    }
    out.column = box(document.querySelector('.column-spot'));
    return out;
  }, targets);
}

/** Asserts that the targets sit on one row (same vertical middle, within 2 px) inside the middle column. */
export async function assertOneRow(page, targets, what) {
  const b = await boxes(page, targets);
  const mid = (x) => (x.top + x.bottom) / 2;
  for (const t of targets) {
    assert.ok(Math.abs(mid(b[t]) - mid(b[targets[0]])) <= 2, `${what}: ${t} is on the row of ${targets[0]} (${JSON.stringify(b)})`);
    assert.ok(b[t].left >= b.column.left - 0.5 && b[t].right <= b.column.right + 0.5, `${what}: ${t} lies inside its column (${JSON.stringify(b)})`);
  }
  return b;
}
