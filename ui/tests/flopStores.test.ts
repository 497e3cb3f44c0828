import { afterEach, describe, expect, it, vi } from 'vitest';
import { commands } from '../src/bridge/commands';
import {
  fromFlopStores,
  holdStores,
  importBundlesText,
  loadedSituationOf,
  saveFromStores,
  resultStores,
  STORES_HOLD_ANOTHER,
  textDigest,
  type FlopStoresLink,
} from '../src/streets/flopStores';

/**
 * A back end's flop bundle stores: what they hold (a tag standing for the
 * records) under the name of the fill that put it there, and the saved files.
 */
function backEnd() {
  const b = {
    fill: null as string | null,
    fills: 0,
    holds: null as string | null,
    files: {} as Record<string, { document: string; bundles: string }>,
    /** The bundles text a load holds for its import. */
    held: null as { name: string; bundles: string } | null,
    lastSolve: null as string | null,
    /** A fill made from elsewhere (another solve ending) the next time `at` is reached. */
    intrude: [] as string[],
    put(holds: string, name: string | null) {
      b.fills += 1;
      b.fill = name;
      b.holds = holds;
      if (name?.startsWith('solve-')) b.lastSolve = name;
    },
  };
  const intrude = () => {
    const tag = b.intrude.shift();
    if (tag !== undefined) b.put(tag, `solve-${tag}`);
  };
  // The retained flop solve is the one whose fill's name the stores took last from a solve.
  const flop = () => (b.fill !== null && b.fill.startsWith('solve-') ? b.fill : b.lastSolve);
  vi.spyOn(commands, 'get_retained_solves').mockImplementation(async () => ({ flop: flop(), turn: null, flop_bundles: b.fill, flop_bundle_fills: b.fills }));
  vi.spyOn(commands, 'import_flop_bundles').mockImplementation(async (text: string) => {
    b.put(text, `import-${b.fills + 1}`);
    intrude();
    return null;
  });
  vi.spyOn(commands, 'load_situation_holding_flop_bundles').mockImplementation(async (id: string) => {
    const f = b.files[id];
    if (!f) throw new Error(`Situation not found: ${id}`);
    b.held = { name: `held-${id}`, bundles: f.bundles };
    return { document: f.document, flopBundlesHeld: b.held.name, fileTextLength: f.document.length + f.bundles.length };
  });
  vi.spyOn(commands, 'import_held_flop_bundles').mockImplementation(async (name: string) => {
    if (b.held?.name !== name) throw new Error('no longer at hand');
    b.put(b.held.bundles, `import-${b.fills + 1}`);
    b.held = null;
    return { flopBundlesId: b.fill! };
  });
  vi.spyOn(commands, 'release_held_flop_bundles').mockImplementation(async (name: string) => {
    if (b.held?.name === name) b.held = null;
    return null;
  });
  vi.spyOn(commands, 'get_flop_river_bundle').mockImplementation(async () => {
    const read = b.holds;
    intrude();
    return { tag: read } as never;
  });
  return b;
}

afterEach(() => vi.restoreAllMocks());

const fileLink = (fill: string | null, fileId = 'sit-a', document = 'DOC-A'): FlopStoresLink => ({
  fill,
  refill: { from: 'file', fileId, digest: textDigest(document) },
});

describe('reading a result\'s turn rows from the stores', () => {
  it.each([
    // [what, the link, what the stores hold, fills made elsewhere during reads, kept (or who replaced the rows), rows read, files read again]
    ['a solve\'s own fill', () => resultStores(null, 'solve-A'), ['A', 'solve-A'], [], true, 'A', 0],
    ['a solve\'s fill replaced by another solve', () => resultStores(null, 'solve-A'), ['B', 'solve-B'], [], 'solve', null, 0],
    ['a solve\'s fill replaced by a load', () => resultStores(null, 'solve-A'), ['X', 'import-9'], [], 'load', null, 0],
    ['a solve\'s fill replaced by a fill of no name', () => resultStores(null, 'solve-A'), ['X', null], [], null, null, 0],
    ['a solve known by no name', () => resultStores(null, null), ['B', 'solve-B'], [], 'solve', null, 0],
    ['a load\'s own fill', () => fileLink('import-1'), ['A', 'import-1'], [], true, 'A', 0],
    ['a load\'s fill replaced: its file puts it back', () => fileLink('import-1'), ['B', 'solve-B'], [], true, 'A', 1],
    ['a fill coming during the read: read once more', () => fileLink('import-1'), ['A', 'import-1'], ['B'], true, 'A', 1],
    ['fills coming during every read: not the result\'s', () => fileLink('import-1'), ['A', 'import-1'], ['B', 'C'], 'solve', null, 1],
    ['a file that holds another situation now', () => fileLink('import-1', 'sit-a', 'DOC-OLD'), ['B', 'solve-B'], [], 'solve', null, 1],
    ['a file that is gone', () => fileLink('import-1', 'sit-gone'), ['B', 'solve-B'], [], 'solve', null, 1],
  ] as const)('%s', async (_what, link, [holds, name], others, kept, rows, refills) => {
    const b = backEnd();
    b.files['sit-a'] = { document: 'DOC-A', bundles: 'A' };
    b.put(holds, name);
    b.intrude.push(...others);
    const l = link();
    const got = await fromFlopStores(l, () => commands.get_flop_river_bundle(['check', 'check'], '2c'));
    expect(got.kept ? true : got.replacedBy).toBe(kept);
    if (got.kept) expect(got.reply).toEqual({ tag: rows });
    expect(vi.mocked(commands.load_situation_holding_flop_bundles).mock.calls.length).toBe(refills);
    // A rows read is vouched for by the name the stores hold now.
    if (kept === true) expect(b.fill).toBe(l.fill);
    // A file read again for another document imports nothing and holds nothing.
    expect(b.held).toBeNull();
    if (_what === 'a file that holds another situation now') expect(b.holds).toBe('B');
  });

  it('puts a loaded situation\'s rows back once for reads that wait together', async () => {
    const b = backEnd();
    b.files['sit-a'] = { document: 'DOC-A', bundles: 'A' };
    b.put('B', 'solve-B');
    const link = fileLink('import-1');
    const [one, two] = await Promise.all([holdStores(link), holdStores(link)]);
    expect([one, two]).toEqual([true, true]);
    expect(vi.mocked(commands.load_situation_holding_flop_bundles)).toHaveBeenCalledTimes(1);
    expect(link.fill).toBe(b.fill);
    expect(link.refilling).toBeNull();
  });

  it('puts a document\'s bundles text back, naming the fill only when no other came between', async () => {
    const b = backEnd();
    b.put('B', 'solve-B');
    const link: FlopStoresLink = { fill: 'import-1', refill: { from: 'text', text: 'A' } };
    expect(await holdStores(link)).toBe(true);
    expect(b.holds).toBe('A');
    expect(link.fill).toBe(b.fill);

    b.intrude.push('C');
    expect(await importBundlesText('A')).toBeNull();
    expect(await importBundlesText('A')).toBe(b.fill);
  });
});

describe('saving a flop result with the stores\' bundles', () => {
  it.each([
    // [what, link, stores' name, the save's refusals before it takes, saved with bundles?, fill named]
    ['the stores hold the result\'s fill', () => resultStores(null, 'solve-A'), 'solve-A', 0, true, 'solve-A'],
    ['another solve replaced a solve\'s result', () => resultStores(null, 'solve-A'), 'solve-B', 0, false, null],
    ['another fill came between the check and the save', () => fileLink('import-1'), 'import-1', 1, true, 'import-3'],
    ['fills came between every time', () => fileLink('import-1'), 'import-1', 2, false, null],
  ] as const)('%s', async (_what, link, name, refusals, saved, named) => {
    const b = backEnd();
    b.files['sit-a'] = { document: 'DOC-A', bundles: 'A' };
    b.put('A', name);
    let refused = refusals;
    const save = vi.fn(async (fill: string) => {
      if (refused-- > 0) {
        b.put('X', `solve-X${refused}`);
        throw new Error(`${STORES_HOLD_ANOTHER} (another solve or load has replaced them)`);
      }
      expect(fill).toBe(b.fill);
      return null;
    });
    expect((await saveFromStores(link(), save)).saved).toBe(saved);
    if (named !== null) expect(save).toHaveBeenLastCalledWith(named);
  });

  it('lets any other save failure through', async () => {
    backEnd().put('A', 'solve-A');
    await expect(saveFromStores(resultStores(null, 'solve-A'), async () => Promise.reject(new Error('Not saved: disk full')))).rejects.toThrow('disk full');
  });
});

describe('the load reply', () => {
  it.each([
    ['a plain document text', 'DOC', { document: 'DOC', flopBundlesHeld: null, fileTextLength: 3 }],
    ['a document whose bundles are held', { document: 'DOC', flopBundlesHeld: 'h-3', fileTextLength: 27_262_976 }, { document: 'DOC', flopBundlesHeld: 'h-3', fileTextLength: 27_262_976 }],
    ['a document with none held', { document: 'DOC', flopBundlesHeld: null, fileTextLength: 3 }, { document: 'DOC', flopBundlesHeld: null, fileTextLength: 3 }],
    ['a length that is not one', { document: 'DOC', flopBundlesHeld: null, fileTextLength: -1 }, { document: 'DOC', flopBundlesHeld: null, fileTextLength: null }],
    ['anything else', 42, { document: '', flopBundlesHeld: null, fileTextLength: null }],
  ])('reads %s', (_what, reply, expected) => {
    expect(loadedSituationOf(reply)).toEqual(expected);
  });

  it('tells documents apart by their digest', () => {
    expect(textDigest('{"name":"A"}')).toBe(textDigest('{"name":"A"}'));
    expect(textDigest('{"name":"A"}')).not.toBe(textDigest('{"name":"B"}'));
    expect(textDigest('')).not.toBe(textDigest('\u0000'));
  });
});
