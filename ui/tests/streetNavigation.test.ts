import { describe, expect, it } from 'vitest';
import type { RiverBundle } from '../src/bridge/records';
import { normalizeBundle, normalizeMultiStreet, firstStreetBundle } from '../src/solve/results';
import {
  applyRiverRows,
  carriedInto,
  enterRiverNotKept,
  enterRiverOfFlopResult,
  enterStreetNotKept,
  streetNotKept,
  markRiverNotKept,
  riverNotKept,
  type CarriedReach,
  endLoading,
  startLoading,
  enterRiverOfTurnResult,
  enterTurn,
  goBack,
  goToCrumb,
  initialNav,
  moveAlong,
  resolvePath,
  switchCard,
  turnWithoutRows,
  type MultiKind,
  type NavWorld,
} from '../src/streets/navigation';
import { nodeEvAt, nodeEvRequest } from '../src/streets/nodeEv';
import { pathCode } from '../src/strategy/pathCode';
import { planCardClick } from '../src/streets/useCardPick';
import { buildStreetTree, edgeKey, type StreetTree } from '../src/strategy/tree';

const combo = (c: string) => ({ combo: c, actions: [{ action: 'check', frequency: 1, ev: 0 }], equity: 0 });
const bundle = (tag: string): RiverBundle => ({ ...normalizeBundle({ hero: [combo(tag)] }), action_keys: ['check', 'bet_0'] });
const noReach = () => ({ hero: null, villain: null });

function world(kind: MultiKind): NavWorld {
  const multi = normalizeMultiStreet({ turn_hero: [combo('FIRST')], river_cards: ['2c', 'Ah', '7d'], turn_path_bundles: [{ path_keys: ['check', 'check'], river_bundles: [] }] });
  return { multi, kind, shown: firstStreetBundle(multi), nav: initialNav() };
}

/** The tree the page shows for a world: the street's start pot and stacks, one 50% size. */
function treeFor(w: NavWorld): StreetTree {
  const n = w.nav;
  const s = n.level === 'river' && n.riverStart ? n.riverStart : n.level !== 'root' && n.turnStart ? n.turnStart : { pot: 20, hero: 100, villain: 100 };
  return buildStreetTree(s.pot, s.hero, s.villain, [0.5]);
}

/** Presses the edges named by their keys, one after another. */
function walk(w: NavWorld, ...keys: string[]): NavWorld {
  for (const key of keys) {
    const tree = treeFor(w);
    const node = tree.nodes[w.nav.path[w.nav.path.length - 1].nodeId];
    const g = node.actions.findIndex((e) => edgeKey(e) === key);
    if (g < 0) throw new Error(`no ${key} at node ${node.id}`);
    w = moveAlong(w, tree, g, noReach);
  }
  return w;
}

const labels = (w: NavWorld) => w.nav.path.map((e) => e.label);

describe('a flop result across its streets', () => {
  const flopEnded = walk(world('flop'), 'check', 'check');

  it('awaits a turn card when the flop is checked through, recording where the turn starts', () => {
    expect(flopEnded.nav).toMatchObject({ pending: 'turn', firstKeys: ['check', 'check'], turnStart: { pot: 20, hero: 100, villain: 100 } });
    expect(labels(flopEnded)).toEqual(['Root', 'Hero: Check', 'Villain: Check']);
    expect(flopEnded.nav.turnPrefix).toEqual(flopEnded.nav.path);
  });

  it('takes only the result\'s cards while a turn card is awaited', () => {
    expect(planCardClick(flopEnded, 'Kd', [])).toEqual({ kind: 'ignore' });
    expect(planCardClick(flopEnded, 'ah', [])).toEqual({ kind: 'next-street', card: 'Ah', index: 1 });
    expect(planCardClick(world('flop'), 'Ah', [])).toEqual({ kind: 'ignore' });
  });

  const onTurn = enterTurn(flopEnded, 'Ah', 1, bundle('TURN'));

  it('restarts the path on the turn street with that card\'s rows', () => {
    expect(onTurn.nav).toMatchObject({ level: 'turn', pending: null, dealtTurn: 'Ah', nextIndex: 1, turnKeys: [] });
    expect(labels(onTurn)).toEqual(['Root', 'Hero: Check', 'Villain: Check', '▼ Turn: Ah']);
    expect(onTurn.shown!.hero[0].combo).toBe('TURN');
  });

  const turnEnded = walk(onTurn, 'bet_0', 'call');

  it('awaits a river card after a bet and call on the turn, from the bigger pot', () => {
    expect(turnEnded.nav).toMatchObject({ pending: 'river', turnKeys: ['bet_0', 'call'], riverStart: { pot: 40, hero: 90, villain: 90 } });
    expect(turnEnded.nav.firstKeys).toEqual(['check', 'check']);
    expect(planCardClick(turnEnded, 'Kd', ['Ts', '4d', '3c', 'Ah'])).toEqual({ kind: 'flop-river', card: 'Kd' });
    expect(planCardClick(turnEnded, 'Ah', ['Ts', '4d', '3c', 'Ah'])).toEqual({ kind: 'ignore' });
  });

  const onRiver = enterRiverOfFlopResult(turnEnded, 'Kd', 7);

  it('moves to the river at once, loading and without the turn rows, and takes the river rows when they arrive for that card', () => {
    expect(onRiver.nav).toMatchObject({ level: 'river', dealtRiver: 'Kd', pending: null, loading: { id: 7, label: 'River Kd' } });
    expect(labels(onRiver).slice(-2)).toEqual(['Villain: Call', '▼ River Kd']);
    // The turn's rows are not shown as the river's while the river's are fetched.
    expect(onRiver.shown!.hero).toEqual([]);
    const arrived = endLoading(applyRiverRows(onRiver, 'Kd', bundle('RIVER')), 7);
    expect(arrived.shown!.hero[0].combo).toBe('RIVER');
    expect(arrived.nav.loading).toBeNull();
    expect(applyRiverRows(onRiver, '9s', bundle('OTHER'))).toBe(onRiver);
    // Only the fetch that marked the loading ends it.
    expect(endLoading(onRiver, 8)).toBe(onRiver);
    expect(startLoading(turnEnded, 9, 'Turn Ah').nav.loading).toEqual({ id: 9, label: 'Turn Ah' });
  });

  it('steps back within the river, then to the start of the turn with its rows, then to the flop root', () => {
    const deeper = walk(onRiver, 'check');
    const steps = [deeper];
    while (steps.at(-1)!.nav.path.length > 1) {
      const w = steps.at(-1)!;
      steps.push(goBack(w, treeFor(w), noReach));
    }
    expect(steps.map((w) => pathCode(labels(w)))).toEqual(['H.CH_V.CH_TUAH_H.B50_V.CA_RI_H.CH', 'H.CH_V.CH_TUAH_H.B50_V.CA_RI', 'H.CH_V.CH_TU', 'ROOT']);
    // (The river's own rows never arrived here: it shows none.)
    expect(steps.map((w) => [w.nav.level, w.nav.pending, w.shown!.hero[0]?.combo ?? null])).toEqual([
      ['river', null, null],
      ['river', null, null],
      ['turn', null, 'TURN'],
      ['root', null, 'FIRST'],
    ]);
    // At the turn's start again: the river card and the river's start are gone, and so is the turn's line.
    expect(labels(steps[2])).toEqual(['Root', 'Hero: Check', 'Villain: Check', '▼ Turn Ah']);
    expect(steps[2].nav).toMatchObject({ dealtTurn: 'Ah', dealtRiver: null, turnKeys: [], riverStart: null, loading: null, streetBundle: bundle('TURN') });
    // The turn street is walked again from there to a new river card.
    const again = enterRiverOfFlopResult(walk(steps[2], 'bet_0', 'call'), 'Kd');
    expect(labels(again)).toEqual([...labels(steps[2]), 'Hero: Bet 50%', 'Villain: Call', '▼ River Kd']);
    expect(again.nav).toMatchObject({ level: 'river', turnKeys: ['bet_0', 'call'], riverStart: { pot: 40 } });
    expect(steps[3].nav).toEqual(initialNav());
  });

  it('goes back to the flop root with the flop rows from the start of the turn', () => {
    const root = goBack(onTurn, treeFor(onTurn), noReach);
    expect(root.nav).toEqual(initialNav());
    expect(root.shown!.hero[0].combo).toBe('FIRST');
  });

  it('keeps the reach each street was entered with: the turn reached by Back has the reach it was first entered with', () => {
    // Each street end records the reach handed to it: the street's line and what it was itself carried.
    const reachAt = (path: readonly { label: string }[], _t: StreetTree, from: CarriedReach | null): CarriedReach => ({
      hero: { [`${from ? Object.keys(from.hero!)[0] + '+' : ''}${path.length}`]: 1 },
      villain: null,
    });
    const walkWith = (w: NavWorld, ...keys: string[]) => {
      for (const key of keys) {
        const tree = treeFor(w);
        const node = tree.nodes[w.nav.path.at(-1)!.nodeId];
        w = moveAlong(w, tree, node.actions.findIndex((e) => edgeKey(e) === key), reachAt);
      }
      return w;
    };
    let w = walkWith(world('flop'), 'check', 'check');
    expect(carriedInto(w.nav)).toBeNull();
    w = enterTurn(w, 'Ah', 1, bundle('TURN'));
    const intoTurn = carriedInto(w.nav);
    expect(intoTurn).toEqual({ hero: { '3': 1 }, villain: null });
    w = enterRiverOfFlopResult(walkWith(w, 'check', 'check'), 'Kd');
    expect(carriedInto(w.nav)).toEqual({ hero: { '3+6': 1 }, villain: null });
    const back = goBack(w, treeFor(w), reachAt);
    expect(back.nav.level).toBe('turn');
    expect(carriedInto(back.nav)).toBe(intoTurn);
    // Walked again, the turn hands the river the same reach.
    const riverAgain = enterRiverOfFlopResult(walkWith(back, 'check', 'check'), 'Kd');
    expect(carriedInto(riverAgain.nav)).toEqual({ hero: { '3+6': 1 }, villain: null });
    expect(carriedInto(goBack(back, treeFor(back), reachAt).nav)).toBeNull();

    // A turn result's river, left by Back and entered again, keeps the reach its turn line handed it.
    const turnLine = walkWith(world('turn'), 'check', 'check');
    const intoRiver = carriedInto(enterRiverOfTurnResult(turnLine, '2c', 0, bundle('R2C')).nav);
    expect(intoRiver).toEqual({ hero: { '3': 1 }, villain: null });
    const waiting = goBack(enterRiverOfTurnResult(turnLine, '2c', 0, bundle('R2C')), treeFor(turnLine), reachAt);
    expect(waiting.nav).toMatchObject({ level: 'root', pending: 'river' });
    expect(carriedInto(enterRiverOfTurnResult(waiting, '7d', 2, bundle('R7D')).nav)).toBe(intoRiver);
  });

  it('steps back on the flop, dropping the key and the awaited card', () => {
    const back = goBack(flopEnded, treeFor(flopEnded), noReach);
    expect(back.nav).toMatchObject({ pending: null, firstKeys: ['check'] });
    expect(labels(back)).toEqual(['Root', 'Hero: Check']);
  });

  it('switches to another of the result\'s cards on a later street, restarting the turn', () => {
    expect(planCardClick(onRiver, '7d', [])).toEqual({ kind: 'switch', card: '7d', index: 2 });
    const switched = switchCard(onRiver, '7d', 2, bundle('SEVEN'));
    expect(switched.nav).toMatchObject({ level: 'turn', dealtTurn: '7d', dealtRiver: null, nextIndex: 2, turnKeys: [], riverStart: null });
    expect(labels(switched)).toEqual(['Root', 'Hero: Check', 'Villain: Check', '▼ Turn: 7d']);
    expect(switched.shown!.hero[0].combo).toBe('SEVEN');
  });

  it('follows breadcrumbs back to the street the entry lies on', () => {
    const toFlop = goToCrumb(onRiver, 1, treeFor, noReach);
    expect(toFlop.nav).toMatchObject({ level: 'root', firstKeys: ['check'], dealtTurn: null, pending: null });
    expect(toFlop.shown!.hero[0].combo).toBe('FIRST');
    // The entry that closed the flop awaits a turn card again.
    const toFlopEnd = goToCrumb(onRiver, 2, treeFor, noReach);
    expect(toFlopEnd.nav).toMatchObject({ level: 'root', pending: 'turn', firstKeys: ['check', 'check'] });
    // An entry on the turn returns to the turn street, with its keys cut.
    const toTurn = goToCrumb(onRiver, 4, treeFor, noReach);
    expect(toTurn.nav).toMatchObject({ level: 'turn', turnKeys: ['bet_0'], dealtRiver: null, pending: null });
    expect(labels(toTurn).at(-1)).toBe('Hero: Bet 50%');
  });

  it('never awaits a card after a fold', () => {
    const folded = walk(world('flop'), 'bet_0', 'fold');
    expect(folded.nav.pending).toBeNull();
    expect(folded.nav.firstKeys).toEqual(['bet_0']);
  });
});

describe('a turn result', () => {
  const ended = walk(world('turn'), 'bet_0', 'call');

  it('awaits a river card from the result once the turn line ends', () => {
    expect(ended.nav).toMatchObject({ pending: 'river', firstKeys: ['bet_0', 'call'], turnStart: { pot: 40 } });
    expect(planCardClick(ended, '9s', [])).toEqual({ kind: 'ignore' });
    expect(planCardClick(ended, '2c', [])).toEqual({ kind: 'next-street', card: '2c', index: 0 });
  });

  it('walks the river from the turn line\'s pot and goes back to waiting for a river card', () => {
    const river = enterRiverOfTurnResult(ended, '2c', 0, bundle('R2C'));
    expect(river.nav).toMatchObject({ level: 'river', dealtRiver: '2c', pending: null });
    expect(labels(river)).toEqual(['Root', 'Hero: Bet 50%', 'Villain: Call', '▼ River 2c']);
    expect(treeFor(river).nodes[0].pot).toBe(40);
    const back = goBack(river, treeFor(river), noReach);
    expect(back.nav).toMatchObject({ level: 'root', pending: 'river', dealtRiver: null, firstKeys: ['bet_0', 'call'] });
    expect(labels(back)).toEqual(['Root', 'Hero: Bet 50%', 'Villain: Call']);
    expect(back.shown!.hero[0].combo).toBe('FIRST');
    // Switching the river card keeps the river street.
    const switched = switchCard(river, 'Ah', 1, bundle('RAH'));
    expect(switched.nav).toMatchObject({ level: 'river', dealtRiver: 'Ah' });
    expect(labels(switched).at(-1)).toBe('▼ River Ah');
  });
});

describe('a river whose rows the retained solve cannot give', () => {
  it('is shown without rows and marked for that card only, until the river is left', () => {
    const turnEnded = walk(enterTurn(walk(world('flop'), 'check', 'check'), 'Ah', 1, bundle('TURN')), 'check', 'check');
    const onRiver = enterRiverOfFlopResult(turnEnded, 'Kd', 3);
    const marked = markRiverNotKept(applyRiverRows(onRiver, 'Kd', bundle('RIVER')), 'Kd');
    expect(riverNotKept(marked.nav)).toBe('Kd');
    expect(marked.shown!.hero).toEqual([]);
    // A late answer for a card no longer shown changes nothing.
    expect(markRiverNotKept(onRiver, '9s')).toBe(onRiver);
    expect(riverNotKept(goBack(marked, treeFor(marked), noReach).nav)).toBeNull();
    expect(riverNotKept(enterRiverOfFlopResult(marked, '9s').nav)).toBeNull();

    const turnResult = walk(world('turn'), 'check', 'check');
    const river = enterRiverNotKept(turnResult, '2c', 0);
    expect(river.nav).toMatchObject({ level: 'river', pending: null, dealtRiver: '2c', streetBundle: null });
    expect(labels(river).at(-1)).toBe('▼ River 2c');
    expect(riverNotKept(river.nav)).toBe('2c');
    expect(riverNotKept(switchCard(river, 'Ah', 1, bundle('RAH')).nav)).toBeNull();
  });
});

describe('a flop result\'s turn whose rows are not the result\'s', () => {
  it('is entered without rows, says so (and who replaced them) through the river and back, and leaves it with a kept card', () => {
    const flopEnded = walk(world('flop'), 'check', 'check');
    const turn = enterStreetNotKept(flopEnded, 'Ah', 1, 'load');
    expect(turn.nav).toMatchObject({ level: 'turn', pending: null, dealtTurn: 'Ah', streetBundle: null, turnKeys: [] });
    expect(turn.shown!.hero).toEqual([]);
    expect(labels(turn).at(-1)).toBe('▼ Turn: Ah');
    expect(streetNotKept(turn.nav)).toEqual({ street: 'turn', card: 'Ah', why: 'load' });
    expect(riverNotKept(turn.nav)).toBeNull();
    expect(turnWithoutRows(turn)).toBe(true);

    // On to the river: a turn without rows has no reach to weigh the river's
    // rows by, so the river is marked as not shown for that reason.
    const turnEnded = walk(turn, 'check', 'check');
    expect(turnWithoutRows(turnEnded)).toBe(true);
    const river = enterRiverOfFlopResult(turnEnded, 'Kd', 3);
    expect(streetNotKept(river.nav)).toBeNull();
    const marked = markRiverNotKept(river, 'Kd', 'turn');
    expect(streetNotKept(marked.nav)).toEqual({ street: 'river', card: 'Kd', why: 'turn' });
    expect(marked.shown!.hero).toEqual([]);
    // Back to the turn's start: still without rows, still saying why.
    const back = goBack(marked, treeFor(marked), noReach);
    expect(back.nav).toMatchObject({ level: 'turn', dealtTurn: 'Ah', dealtRiver: null });
    expect(back.shown!.hero).toEqual([]);
    expect(streetNotKept(back.nav)).toEqual({ street: 'turn', card: 'Ah', why: 'load' });
    const crumb = goToCrumb(marked, labels(marked).indexOf('▼ Turn: Ah'), treeFor, noReach);
    expect(streetNotKept(crumb.nav)).toEqual({ street: 'turn', card: 'Ah', why: 'load' });

    // Another card whose rows come: the mark goes, and its river may be fetched.
    const switched = switchCard(turn, '7d', 2, bundle('T7D'));
    expect(streetNotKept(switched.nav)).toBeNull();
    expect(turnWithoutRows(switched)).toBe(false);
    expect(turnWithoutRows(enterTurn(flopEnded, 'Ah', 1, bundle('TAH')))).toBe(false);
    expect(streetNotKept(goBack(turn, treeFor(turn), noReach).nav)).toBeNull();
    // A turn result's next street is its river.
    expect(streetNotKept(enterStreetNotKept(walk(world('turn'), 'check', 'check'), '2c', 0, 'solve').nav)).toEqual({ street: 'river', card: '2c', why: 'solve' });
  });
});

describe('node EV queries', () => {
  it.each([
    ['flop root', world('flop'), null],
    [
      'flop turn street',
      { ...world('flop'), nav: { ...initialNav(), level: 'turn', dealtTurn: 'Ah', firstKeys: ['check', 'check'], turnKeys: ['bet_0'] } },
      { command: 'get_local_node_ev', pathKeys: ['check', 'check'], turnCard: 'Ah', riverCard: null, turnSubPathKeys: ['bet_0'] },
    ],
    [
      'flop river street',
      { ...world('flop'), nav: { ...initialNav(), level: 'river', dealtTurn: 'Ah', dealtRiver: 'Kd', firstKeys: ['check', 'check'], turnKeys: ['check', 'check'] } },
      { command: 'get_local_node_ev', pathKeys: ['check', 'check'], turnCard: 'Ah', riverCard: 'Kd', turnSubPathKeys: ['check', 'check'] },
    ],
    [
      'turn result river',
      { ...world('turn'), nav: { ...initialNav(), level: 'river', dealtRiver: '2c', firstKeys: ['bet_0', 'call'] } },
      { command: 'get_local_node_ev_turn', riverCard: '2c', turnSubPathKeys: ['bet_0', 'call'] },
    ],
    ['river result', { multi: null, kind: null, shown: normalizeBundle({ hero: [] }), nav: initialNav() }, null],
  ] as [string, NavWorld, unknown][])('%s', (_n, w, request) => {
    expect(nodeEvRequest(w)).toEqual(request);
  });
});

describe('where the node EV stands in for the class EVs', () => {
  it('is the dealt street\'s start only: below it, and on the first street, the rows\' own EVs hold', () => {
    const ev = { hero: { QQ: 3 }, villain: { '77': -1 } };
    const river = enterRiverOfTurnResult(walk(world('turn'), 'check', 'check'), '2c', 0, bundle('R2C'));
    expect(nodeEvAt(river.nav.path, ev)).toBe(ev);
    const below = walk(river, 'check');
    expect(nodeEvAt(below.nav.path, ev)).toBeNull();
    expect(nodeEvAt(goBack(below, treeFor(below), noReach).nav.path, ev)).toBe(ev);
    expect(nodeEvAt(initialNav().path, ev)).toBeNull();
    expect(nodeEvAt(river.nav.path, null)).toBeNull();
  });
});

describe('path resolution after a rebuild', () => {
  it('replays the keys from the street start in the new tree and gives up on a missing one', () => {
    const w = walk(world('flop'), 'check', 'bet_0');
    const bigger = buildStreetTree(30, 100, 100, [0.5]);
    const resolved = resolvePath(w.nav.path, bigger)!;
    const node = bigger.nodes[resolved[2].nodeId];
    expect(node.pot).toBe(45);
    expect(node.actor).toBe('hero');
    expect(resolvePath(w.nav.path, buildStreetTree(30, 100, 100, [0.5, 1])) !== null).toBe(true);
    const noBets = buildStreetTree(30, 100, 100, [0]);
    expect(resolvePath(w.nav.path, noBets)).toBeNull();
  });
});
