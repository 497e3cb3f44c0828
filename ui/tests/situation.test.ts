import { describe, expect, it } from 'vitest';
import {
  buildSituationDocument,
  flopBundlesOf,
  listEntryFromSaved,
  listEntryOf,
  needsFlopBundles,
  parseSituationDocument,
  restoreSituation,
  situationId,
  situationProblem,
  streetOf,
  type SaveContext,
} from '../src/saved/document';
import { normalizeBundle, normalizeTurnOutput } from '../src/saved/bundles';
import { isLegacyEntry, playersLine, sortedEntries, stoppedAtText, stoppedResultText, streetLine, withoutEntry } from '../src/saved/list';
import { createInitialAppState, type Player } from '../src/state/appState';
import { cardKeyFromText } from '../src/workspace/cards';
import { beginRiverSelection, beginTurnSelection, initialSpot, type SpotState } from '../src/workspace/spot';
import { initialSession, type WorkspaceSession } from '../src/workspace/session';
import type { SituationDocument } from '../src/state/situation';
import type { SolveOutput, SolveTurnOutput } from '../src/bridge/records';

const flopOnly = (): SpotState => beginTurnSelection(initialSpot());

function ctx(patch: Partial<SaveContext> = {}): SaveContext {
  return {
    name: '  BTN vs CO  ',
    now: 1700000000000,
    random: 0.5,
    players: createInitialAppState().players.map((p) => ({ ...p, isVillain: p.id === 'BTN' })),
    maxPlayers: 8,
    spot: flopOnly(),
    focusedVillainSeat: 'BTN',
    session: initialSession(),
    flopBundles: null,
    ...patch,
  };
}

const bundle: SolveOutput = {
  hero: [{ combo: 'AsAh', actions: [{ action: 'check', frequency: 1, ev: 2 }], equity: 0.8 }],
  villain: [],
  hero_facing_bet: [],
  hero_facing_bet_by_bet: [],
  villain_facing_bet_by_bet: [],
  river_node_strategies: [],
};

const turnOutput = { turn_hero: bundle.hero, river_cards: ['2c'] } as unknown as SolveTurnOutput;

function solvedSession(): WorkspaceSession {
  return {
    ...initialSession(),
    riverResult: bundle,
    multiStreetResult: turnOutput,
    frozenHeroRange: { name: 'f', position: 'CO', stackDepth: 100, scenario: 'open', hands: { AA: 1 } },
    frozenVillainRange: null,
    frozenBetFractions: [0.3, 0.8],
    frozenTurnBetFractions: [0.5],
    frozenFlopTurnBetFractions: [0.75],
  };
}

describe('building the document', () => {
  it('an unsolved flop spot stores street flop, solved false and every result field null, keys in order', () => {
    const doc = buildSituationDocument(ctx());
    expect(Object.keys(doc)).toEqual([
      'version', 'id', 'name', 'createdAt', 'activeVillainId', 'table', 'game', 'hero', 'stoppedAt', 'solved', 'solverComboBundle',
      'turnSolveBundle', 'frozenHeroRange', 'frozenVillainRange', 'frozenBetFractions', 'frozenTurnBetFractions',
      'frozenFlopTurnBetFractions', 'solveId', 'flopBundles',
    ]);
    expect(doc).toMatchObject({
      version: 1,
      id: 'sit-1700000000000-8',
      name: 'BTN vs CO',
      createdAt: 1700000000000,
      activeVillainId: 'BTN',
      game: { street: 'flop', board: ['Ts', '4d', '3c'], pot: 22, stackUnit: 'bb' },
      hero: { hand: null },
      stoppedAt: null,
      solved: false,
      solverComboBundle: null,
      turnSolveBundle: null,
      frozenHeroRange: null,
      frozenVillainRange: null,
      frozenBetFractions: null,
      frozenTurnBetFractions: null,
      frozenFlopTurnBetFractions: null,
      solveId: null,
      flopBundles: null,
    });
    expect(doc.table.heroPosition).toBe('CO');
    expect(doc.table.maxPlayers).toBe(8);
    expect(Object.keys(doc.table.players[0])).toEqual(['position', 'stackBB', 'profile', 'range', 'isVillain']);
    const text = JSON.stringify(doc);
    expect(text).not.toMatch(/\s(?=(?:[^"]*"[^"]*")*[^"]*$)/);
    expect(text.indexOf('"createdAt":')).toBeLessThan(200);
  });

  it('CO stores the hero range (test range when it has no weighted class); others their own or null', () => {
    const players: Player[] = ctx().players.map((p) => (p.id === 'CO' ? { ...p, range: null } : p));
    const doc = buildSituationDocument(ctx({ players }));
    const co = doc.table.players.find((p) => p.position === 'CO')!;
    expect(co.range!.name).toBe('CO Open (test)');
    expect(doc.table.players.find((p) => p.position === 'SB')!.range).toBeNull();
    expect(doc.table.players.find((p) => p.position === 'BTN')!.range!.name).toBe('BTN vs CO (test)');
  });

  it.each([
    [0, 'preflop'],
    [1, 'river'],
    [2, 'river'],
    [3, 'flop'],
    [4, 'turn'],
    [5, 'river'],
  ])('%d board cards is street %s', (n, street) => {
    expect(streetOf(n)).toBe(street);
  });

  it('a solved spot stores the shown bundle, the multi-street result, the frozen values and the hole cards', () => {
    const spot: SpotState = { ...initialSpot(), heroCards: [cardKeyFromText('Ah')!, cardKeyFromText('Kh')!] };
    const doc = buildSituationDocument(ctx({ spot, session: solvedSession(), flopBundles: '{"path_bundles":null}' }));
    expect(doc.solved).toBe(true);
    expect(doc.game.street).toBe('river');
    expect(doc.hero.hand).toEqual(['Ah', 'Kh']);
    expect(doc.solverComboBundle!.hero).toEqual(bundle.hero);
    expect(doc.turnSolveBundle).toBe(turnOutput);
    expect(doc.frozenBetFractions).toEqual([0.3, 0.8]);
    expect(doc.flopBundles).toBe('{"path_bundles":null}');
    // A river result is stored as shown.
    const river = buildSituationDocument(ctx({ spot, session: { ...solvedSession(), multiStreetResult: null } }));
    expect(river.solverComboBundle).toBe(bundle);
  });

  it('a multi-street result saved on a dealt street keeps its first street\'s rows and the solve it came from', () => {
    const dealt: SolveOutput = { ...bundle, hero: [{ combo: 'KsKh', actions: [{ action: 'check', frequency: 0.2, ev: 1 }], equity: 0.6 }] };
    const session = { ...solvedSession(), riverResult: dealt, dealtTurn: '2c', dealtRiver: '7s', solveId: 'f00d-3' };
    const doc = JSON.parse(JSON.stringify(buildSituationDocument(ctx({ session })))) as SituationDocument;
    expect(doc.solverComboBundle!.hero).toEqual(turnOutput.turn_hero);
    expect(doc.solveId).toBe('f00d-3');
    const back = restoreSituation(doc);
    expect(back.session.solveId).toBe('f00d-3');
    expect(back.session.riverResult!.hero).toEqual(turnOutput.turn_hero);
    // Older documents name no solve; a river result has none.
    expect(restoreSituation({ ...doc, solveId: undefined }).session.solveId).toBeNull();
    expect(buildSituationDocument(ctx({ session: { ...session, multiStreetResult: null } })).solveId).toBeNull();
  });

  it('dealt navigation cards are not part of the saved board; flop bundles are wanted only for a solved flop spot', () => {
    const s = { ...solvedSession(), dealtTurn: 'Ah' };
    expect(buildSituationDocument(ctx({ session: s })).game.board).toEqual(['Ts', '4d', '3c']);
    expect(needsFlopBundles(flopOnly(), s)).toBe(true);
    expect(needsFlopBundles(initialSpot(), s)).toBe(false);
    expect(needsFlopBundles(flopOnly(), { ...s, multiStreetResult: null })).toBe(false);
  });

  it('ids differ for saves of the same name', () => {
    expect(situationId(1, 0.123)).not.toBe(situationId(1, 0.456));
    expect(situationId(5, 0.5)).toBe('sit-5-8');
  });
});

describe('reading a document back', () => {
  it('restores pot, hole cards, board slots, seats, focus and results', () => {
    const doc = JSON.parse(JSON.stringify(buildSituationDocument(ctx({ session: solvedSession(), spot: { ...initialSpot(), startingPot: 40 } })))) as SituationDocument;
    doc.hero.hand = ['Qs', 'Qd'];
    doc.table.players = doc.table.players.map((p) => (p.position === 'SB' ? { ...p, isVillain: true } : p));
    doc.activeVillainId = 'BTN';
    const r = restoreSituation(doc, { ...initialSession(), resultEpoch: 4 });
    expect(r.spot.startingPot).toBe(40);
    expect(r.spot.heroCards).toEqual(['Q-spades', 'Q-diamonds']);
    expect([r.spot.turn, r.spot.river]).toEqual(['8-hearts', 'K-diamonds']);
    expect(r.spot.focusedVillainIndex).toBe(0);
    expect(r.players!.map((p) => p.id)).toEqual(['BTN', 'SB', 'BB', 'UTG', 'MP', 'LJ', 'HJ', 'CO']);
    expect(r.players!.filter((p) => p.isVillain).map((p) => p.id)).toEqual(['BTN', 'SB']);
    expect(r.session.riverResult!.hero).toEqual(bundle.hero);
    expect(r.session.multiStreetResult!.river_cards).toEqual(['2c']);
    expect(r.session.multiStreetResult!.turn_node_strategies).toEqual([]);
    expect(r.session.frozenTurnBetFractions).toEqual([0.5]);
    expect(r.session.resultEpoch).toBe(5);
    expect(r.restoredBundle && r.restoredTurnBundle).toBe(true);

    doc.activeVillainId = 'SB';
    expect(restoreSituation(doc).spot.focusedVillainIndex).toBe(1);
    doc.activeVillainId = 'MP';
    expect(restoreSituation(doc).spot.focusedVillainIndex).toBe(0);
  });

  it('a stopped result keeps where it stopped through save and load; older documents and unsolved ones read as not stopped', () => {
    const at = { iteration: 209, total: 1500 };
    const doc = JSON.parse(JSON.stringify(buildSituationDocument(ctx({ session: { ...solvedSession(), stoppedAt: at } })))) as SituationDocument;
    expect(doc.stoppedAt).toEqual(at);
    expect(restoreSituation(doc).session.stoppedAt).toEqual(at);
    expect(listEntryOf(doc).stoppedAt).toEqual(at);
    const older = { ...doc } as Partial<SituationDocument>;
    delete older.stoppedAt;
    expect(restoreSituation(older as SituationDocument).session.stoppedAt).toBeNull();
    // Only a result is stopped; a malformed value tells nothing of where.
    expect(buildSituationDocument(ctx({ session: { ...initialSession(), stoppedAt: at } })).stoppedAt).toBeNull();
    expect(restoreSituation({ ...doc, solved: false, turnSolveBundle: null }).session.stoppedAt).toBeNull();
    expect(restoreSituation({ ...doc, stoppedAt: { iteration: '209', total: 1500.5 } } as never).session.stoppedAt).toEqual({ iteration: null, total: null });
  });

  it('a discounted result keeps its method, target and exploitability through save and load; a CFR+ one\'s document has no such field', () => {
    const method = { method: 'discounted' as const, target_exploitability: 0.5, exploitability_pct: 0.4123 };
    const text = JSON.stringify(buildSituationDocument(ctx({ session: { ...solvedSession(), solveMethod: method, solveId: 'f00d-7' } })));
    const doc = JSON.parse(text) as SituationDocument;
    expect(doc.solveMethod).toEqual(method);
    // Written after the result and before the flop bundles, which the back end writes into the file's end.
    expect(Object.keys(doc).slice(-3)).toEqual(['solveId', 'solveMethod', 'flopBundles']);
    expect(text).toContain(',"solveMethod":{"method":"discounted","target_exploitability":0.5,"exploitability_pct":0.4123},"flopBundles":null}');
    expect(restoreSituation(doc).session.solveMethod).toEqual(method);
    // No check ran before the solve was stopped: no figure, still the method.
    const early = { ...method, exploitability_pct: null };
    expect(restoreSituation({ ...doc, solveMethod: early }).session.solveMethod).toEqual(early);

    // A CFR+ result writes the document as it always has: without the key.
    const cfr = buildSituationDocument(ctx({ session: { ...solvedSession(), solveId: 'f00d-7' } }));
    expect(Object.keys(cfr)).not.toContain('solveMethod');
    expect(JSON.stringify(cfr)).toBe(text.replace(',"solveMethod":{"method":"discounted","target_exploitability":0.5,"exploitability_pct":0.4123}', ''));
    // Older documents, unsolved ones, and a field that does not read as a discounted solve's read as CFR+.
    const older = { ...doc } as Partial<SituationDocument>;
    delete older.solveMethod;
    expect(restoreSituation(older as SituationDocument).session.solveMethod).toBeNull();
    expect(restoreSituation({ ...doc, solved: false, turnSolveBundle: null }).session.solveMethod).toBeNull();
    expect(buildSituationDocument(ctx({ session: { ...initialSession(), solveMethod: method } }))).not.toHaveProperty('solveMethod');
    for (const junk of [null, 'discounted', { method: 'discounted', target_exploitability: 'x' }, { method: 'dcfr', target_exploitability: 0.3 }]) {
      expect(restoreSituation({ ...doc, solveMethod: junk } as never).session.solveMethod).toBeNull();
    }
    // Figures no solve gives are dropped with a notice, as an unknown method is;
    // the whole ones and an absent field need none.
    for (const tampered of [
      { ...method, exploitability_pct: -5 },
      { ...method, target_exploitability: 1e308 },
      { ...method, exploitability_pct: '0.4' },
      { method: 'dcfr', target_exploitability: 0.3, exploitability_pct: 0.2 },
    ]) {
      const r = restoreSituation(JSON.parse(JSON.stringify({ ...doc, solveMethod: tampered })) as SituationDocument);
      expect(r.session.solveMethod).toBeNull();
      expect(r.methodNotice).toMatch(/^The situation's solveMethod is dropped: its (method|target|exploitability) .+\. Its result reads as solved with CFR\+\.$/);
    }
    expect(restoreSituation(doc).methodNotice).toBeNull();
    expect(restoreSituation(older as SituationDocument).methodNotice).toBeNull();
  });

  it('an unsolved document restores no bundle; a board of fewer than three cards leaves the flop empty', () => {
    const doc = buildSituationDocument(ctx({ spot: beginRiverSelection(initialSpot()) }));
    const r = restoreSituation({ ...doc, solverComboBundle: bundle, game: { ...doc.game, board: ['Ts', '4d'] } });
    expect(r.session.riverResult).toBeNull();
    expect(r.spot.flop).toEqual([]);
    expect(r.spot.turn).toBeNull();
  });

  it('absorbs malformed documents without losing the current seats', () => {
    const junk = parseSituationDocument('{"name":"x","table":{"players":[{"stackBB":3},{"position":"BTN","stackBB":"a","range":{"hands":{"AA":"1","KK":1}}}],"heroPosition":"CO"},"game":{"pot":"big","board":["Zz","Ts"]},"hero":{"hand":"AhKh"},"solved":true,"solverComboBundle":[{"combo":"AsAh"}],"frozenBetFractions":"no"}');
    const r = restoreSituation(junk);
    expect(r.spot.startingPot).toBe(22);
    expect(r.spot.heroCards).toEqual([]);
    expect(r.players).toEqual([
      { id: 'BTN', position: 'BTN', stackBB: 100, profile: 'gto_standard', range: { name: '', position: '', stackDepth: 0, scenario: 'open', hands: { KK: 1 } }, isVillain: true },
    ]);
    expect(r.session.riverResult!.hero).toEqual([{ combo: 'AsAh' }]);
    expect(r.session.riverResult!.villain).toEqual([]);
    expect(r.session.frozenBetFractions).toBeNull();
    expect(restoreSituation(parseSituationDocument('{"table":{"players":[]}}')).players).toBeNull();
    expect(() => parseSituationDocument('[1,2]')).toThrow('situation is not a JSON object');
    expect(() => parseSituationDocument('{bad')).toThrow();
  });

  // The check a load makes before anything is replaced.
  it.each([
    // [what, board, hand, the refusal (null: restored as it stands)]
    ['a flop with a hand', ['Ts', '4d', '3c'], ['Ah', 'Kh'], null],
    ['a river, cards in any case', ['ts', '4D', '3c', '2h', 'Ks'], null, null],
    ['no board, no hand (preflop)', [], null, null],
    ['a board and a hand left out', undefined, undefined, null],
    ['a board of two cards (read as no flop, as before)', ['Ts', '4d'], null, null],
    ['a hand of one card (read as none, as before)', ['Ts', '4d', '3c'], ['Ah'], null],
    ['a board card that is not a card', ['Kh', '9c', 'Zz'], null, 'The board card "Zz" is not a card'],
    ['a board card of three characters', ['Kh', '9c', '10d'], null, 'The board card "10d" is not a card'],
    ['a board entry that is no text', ['Kh', 9, '5d'], null, 'The board card 9 is not a card'],
    ['a board that is not a list', 'Kh9c5d', null, 'The board is not a list of cards: "Kh9c5d"'],
    ['a card twice on the board', ['Kh', 'Kh', '5d'], null, 'The card Kh is on the board twice'],
    ['a card twice on the board in two cases', ['Kh', '9c', 'kH'], null, 'The card Kh is on the board twice'],
    ['more than five board cards', ['Kh', '9c', '5d', '2c', '3c', '4c'], null, 'The board holds 6 cards; a board has at most five'],
    ['a hole card that is not a card', ['Kh', '9c', '5d'], ['Ah', 'X'], 'The hole card "X" is not a card'],
    ['a hole card on the board', ['Kh', '9c', '5d'], ['Ah', '5d'], 'The card 5d is both on the board and in the hero\'s hand'],
    ['a hand holding one card twice', ['Kh', '9c', '5d'], ['Ah', 'ah'], 'The card Ah is in the hero\'s hand twice'],
    ['a hand that is not a list', ['Kh', '9c', '5d'], 'AhKh', 'The hero\'s hand is not a list of cards: "AhKh"'],
  ] as const)('refuses to restore %s only when it cannot', (_what, board, hand, refusal) => {
    const doc = buildSituationDocument(ctx());
    const game = board === undefined ? { street: 'flop' } : { ...doc.game, board };
    const hero = hand === undefined ? {} : { hand };
    expect(situationProblem({ ...doc, game, hero } as unknown as SituationDocument)).toBe(refusal);
  });

  it('takes a document the page writes, solved or not, as it stands', () => {
    expect(situationProblem(buildSituationDocument(ctx()))).toBeNull();
    expect(situationProblem(buildSituationDocument(ctx({ spot: beginRiverSelection(initialSpot()) })))).toBeNull();
  });

  it('takes flop bundles only when non-empty', () => {
    const doc = buildSituationDocument(ctx());
    expect(flopBundlesOf({ ...doc, flopBundles: '{"river_cards":null}' })).toBe('{"river_cards":null}');
    expect(flopBundlesOf({ ...doc, flopBundles: '' })).toBeNull();
    expect(flopBundlesOf(doc)).toBeNull();
  });

  it('normalises bundles: a bare list is hero, anything else is empty', () => {
    expect(normalizeBundle([1, 2]).hero).toEqual([1, 2]);
    expect(normalizeBundle({ hero: [], villain: 'x' }).villain).toEqual([]);
    expect(normalizeBundle('nope')).toEqual({ hero: [], villain: [], hero_facing_bet: [], hero_facing_bet_by_bet: [], villain_facing_bet_by_bet: [], river_node_strategies: [] });
    expect(normalizeTurnOutput([1])).toBeNull();
    expect(normalizeTurnOutput(null)).toBeNull();
  });
});

describe('the saved list', () => {
  const saved = (id: string, createdAt: number | null, street = 'turn', board: unknown[] = ['Ts', '4d', '3c', '8h']) =>
    listEntryFromSaved({ id, name: id, createdAt, street, board, solved: false, fileSize: 10 });

  it('entries from disk carry defaults; rows sort newest first', () => {
    const e = saved('a', null, '', []);
    expect(e).toEqual({
      id: 'a',
      name: 'a',
      createdAt: 0,
      table: { players: [], heroPosition: 'CO', maxPlayers: 8 },
      game: { street: 'flop', board: [], pot: 0, stackUnit: 'bb' },
      hero: { hand: null },
      legacy: false,
      stoppedAt: null,
    });
    const list = [saved('old', 5), saved('none', null), saved('new', 50)];
    expect(sortedEntries(list).map((x) => x.id)).toEqual(['new', 'old', 'none']);
    expect(withoutEntry(list, 'old').map((x) => x.id)).toEqual(['none', 'new']);
  });

  it('tells the older folder\'s entries by the back end\'s flag, not by their name, and a stopped solve where it stopped', () => {
    expect(isLegacyEntry(listEntryFromSaved({ id: 'o', name: '(legacy) Old', createdAt: 0, street: 'flop', board: [], solved: true, fileSize: 1, legacy: true }))).toBe(true);
    expect(isLegacyEntry(listEntryFromSaved({ id: 'm', name: '(legacy) x', createdAt: 0, street: 'flop', board: [], solved: true, fileSize: 1, legacy: false }))).toBe(false);
    expect(isLegacyEntry(saved('plain', 1))).toBe(false);
    const stopped = listEntryFromSaved({ id: 's', name: 's', createdAt: 1, street: 'flop', board: [], solved: true, fileSize: 1, stoppedAt: { iteration: 209, total: 1500 } });
    expect(stoppedAtText(stopped.stoppedAt!)).toBe('Stopped at iteration 209 of 1500');
    expect(stoppedAtText({ iteration: null, total: 1500 })).toBe('Stopped early');
    expect(stoppedAtText({ iteration: 12, total: null })).toBe('Stopped at iteration 12');
    expect(stoppedAtText({ iteration: 1500, total: 1500 })).toBeNull();
    // Stopped in its set-up: no rows, so no partial result to speak of.
    expect(stoppedAtText({ iteration: 0, total: 500 })).toBe('Stopped before the first iteration');
    expect(stoppedResultText('Stopped before the first iteration')).toBe('Stopped before the first iteration');
    expect(stoppedResultText('Stopped at iteration 209 of 1500')).toBe('Stopped at iteration 209 of 1500 (partial result)');
  });

  it('shows players, street and board lines', () => {
    const doc = buildSituationDocument(ctx());
    const entry = listEntryOf(doc);
    expect(playersLine(entry)).toBe('BTN 120bb | SB 45bb | BB 100bb | UTG 125bb | MP 60bb | LJ 70bb | HJ 95bb | CO 100bb');
    expect(streetLine(entry)).toBe('Street: Flop • Board: Ts 4d 3c');
    expect(streetLine(saved('p', 1, 'preflop', []))).toBe('Street: Preflop • Board: —');
    expect(playersLine(saved('p', 1))).toBe('');
  });
});
