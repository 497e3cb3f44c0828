import { describe, expect, it } from 'vitest';
import { cardKeyFromText, cardText, normalizeCardText } from '../src/workspace/cards';
import {
  classCombos,
  expandClasses,
  isBlocked,
  liveClasses,
  liveFraction,
  rangeComboCount,
  removeBlocked,
  toggleExclusion,
} from '../src/workspace/combos';
import {
  beginFlopSelection,
  beginHeroSelection,
  beginRiverSelection,
  beginTurnSelection,
  boardTexts,
  chooseCard,
  clampFocus,
  initialSpot,
  usedCards,
  type SpotState,
} from '../src/workspace/spot';
import { partlyLiveColor, rangeCellLook } from '../src/workspace/gridCells';
import { rangeCellView } from '../src/workspace/rangeCellView';
import {
  heroRangeOf,
  parseWeightField,
  pickerRows,
  rangeSignature,
  setClassWeight,
  shortRangeName,
  toggleClass,
  villainRangeOf,
  weightPercent,
} from '../src/workspace/rangeEdit';
import { formatBB, nextProfile, parseAmount, profileTag, seatLabel, seatPressure, tableStats } from '../src/workspace/seats';
import { popupPosition } from '../src/workspace/WeightPopup';
import { stripChips } from '../src/workspace/ComboFilterStrip';
import { createInitialAppState, heroTestRange, type Player, type RangeRecord } from '../src/state/appState';
import { builtInChartRanges } from '../src/charts/chartRanges';

const range = (hands: Record<string, number>, extra: Partial<RangeRecord> = {}): RangeRecord => ({
  name: 'r',
  position: 'CO',
  stackDepth: 100,
  scenario: 'open',
  hands,
  ...extra,
});

const key = (t: string) => cardKeyFromText(t)!;

describe('cards', () => {
  it('keys cards by rank and suit name and sends rank plus suit letter', () => {
    expect(key('Ts')).toBe('T-spades');
    expect(key('4D')).toBe('4-diamonds');
    expect(cardText('K-hearts')).toBe('Kh');
    expect(normalizeCardText('aC')).toBe('Ac');
    for (const bad of ['1s', 'Tx', 'T', 'Tss', '']) expect(cardKeyFromText(bad)).toBeNull();
    expect(cardText('T-nothing')).toBeNull();
  });
});

describe('class combos, exclusions and blocking', () => {
  it('lists combos in suit order s, h, d, c; 1326 over all classes', () => {
    expect(classCombos('AA')).toEqual(['AsAh', 'AsAd', 'AsAc', 'AhAd', 'AhAc', 'AdAc']);
    expect(classCombos('AKS')).toEqual(['AsKs', 'AhKh', 'AdKd', 'AcKc']);
    expect(classCombos('aks')).toEqual(classCombos('AKs'));
    expect(classCombos('AKo').slice(0, 4)).toEqual(['AsKh', 'AsKd', 'AsKc', 'AhKs']);
    expect(classCombos('AKO')).toHaveLength(12);
    expect(classCombos('AdKh')).toEqual([]);
    expect(classCombos('KAs')).toEqual([]);
    const all = new Set<string>();
    for (const r of 'AKQJT98765432') for (const c of 'AKQJT98765432') {
      for (const k of [r + c, `${r}${c}S`, `${r}${c}O`]) for (const combo of classCombos(k)) all.add(combo);
    }
    expect(all.size).toBe(1326);
  });

  it('expands classes minus the exclusions under the prefix', () => {
    const ex = { KK: ['KsKh'], 'BTN::KK': ['KdKc', 'KsKd'], AKS: ['AsKs'] };
    expect(expandClasses(['KK'], ex, '')).toHaveLength(5);
    expect(expandClasses(['KK', 'AKs'], ex, 'BTN::')).toEqual(['KsKh', 'KsKc', 'KhKd', 'KhKc', 'AsKs', 'AhKh', 'AdKd', 'AcKc']);
    expect(expandClasses(['AKs'], ex, '')).toEqual(['AhKh', 'AdKd', 'AcKc']);
    expect(expandClasses(['AdKh'], {}, '')).toEqual([]);
  });

  it('blocks combos sharing a board card, whatever the letter case, and malformed texts', () => {
    const board = ['Ts', '4d', '3c'];
    expect(isBlocked('TsTh', board)).toBe(true);
    expect(isBlocked('tSaH', board)).toBe(true);
    expect(isBlocked('AhKh', board)).toBe(false);
    expect(isBlocked('AhK', board)).toBe(true);
    expect(removeBlocked(classCombos('TT'), board)).toEqual(['ThTd', 'ThTc', 'TdTc']);
  });

  it('live classes drop classes whose every combo is excluded or blocked, keeping weights', () => {
    const r = range({ AKS: 0.5, QQ: 1, '44': 0, JTS: 1, AdKh: 1 });
    const ex = { QQ: classCombos('QQ') };
    const live = liveClasses(r, ['Js', 'Th', 'Jh', 'Jd', 'Jc'], ex, '');
    expect(live.hands).toEqual({ AKS: 0.5 });
    expect(r.hands.QQ).toBe(1);
    expect(liveClasses(r, [], {}, '').hands).toEqual({ AKS: 0.5, QQ: 1, JTS: 1 });
  });

  it('counts combos 6/4/12 per weighted class key and the live share of a class', () => {
    expect(rangeComboCount(range({ AA: 1, AKS: 1, AKO: 0.5, KQO: 0, AdKh: 1 }))).toBe(22);
    expect(rangeComboCount(heroTestRange())).toBe(0);
    expect(liveFraction('TT', ['Ts'], {}, '')).toBe(0.5);
    expect(liveFraction('AKS', ['Ts'], { AKS: ['AsKs'] }, '')).toBe(0.75);
  });

  it('toggling an exclusion twice removes its key', () => {
    const once = toggleExclusion({}, 'AKS', 'AsKs');
    expect(once).toEqual({ AKS: ['AsKs'] });
    expect(toggleExclusion(once, 'AKS', 'AsKs')).toEqual({});
  });
});

describe('board and card selection', () => {
  const spot = initialSpot();

  it('starts with Ts 4d 3c, 8h, Kd and a pot of 22', () => {
    expect(boardTexts(spot)).toEqual(['Ts', '4d', '3c', '8h', 'Kd']);
    expect(spot.startingPot).toBe(22);
    expect(spot.selectionMode).toBeNull();
  });

  it('dealt navigation cards take the turn and river places', () => {
    expect(boardTexts(spot, { turn: 'Ah', river: null })).toEqual(['Ts', '4d', '3c', 'Ah', 'Kd']);
    const noTurn = beginTurnSelection(spot);
    expect(boardTexts(noTurn, { turn: '2c', river: '9s' })).toEqual(['Ts', '4d', '3c', '2c', '9s']);
    expect(usedCards(spot, { turn: 'Ah', river: null }).has(key('Ah'))).toBe(true);
  });

  it('slot clicks clear what they replace and enter their mode', () => {
    const withHole: SpotState = { ...spot, heroCards: [key('Ah'), key('Kh')] };
    expect(beginFlopSelection(withHole)).toMatchObject({ flop: [], turn: null, river: null, selectionMode: 'flop' });
    expect(beginFlopSelection(withHole).heroCards).toHaveLength(2);
    expect(beginTurnSelection(spot)).toMatchObject({ turn: null, river: null, selectionMode: 'turn' });
    expect(beginTurnSelection(spot).flop).toHaveLength(3);
    expect(beginRiverSelection(spot)).toMatchObject({ river: null, turn: key('8h'), selectionMode: 'river' });
    expect(beginHeroSelection(withHole)).toMatchObject({ heroCards: [], selectionMode: 'hero' });
  });

  it('flop takes three cards, hero two, turn and river replace; used cards and no mode are ignored', () => {
    let s = beginFlopSelection(spot);
    for (const t of ['2c', '7d', 'Jh', 'Qs']) s = chooseCard(s, key(t));
    expect(s.flop.map(cardText)).toEqual(['2c', '7d', 'Jh']);
    expect(s.selectionMode).toBe('flop');

    let h = beginHeroSelection(spot);
    h = chooseCard(h, key('Ts'));
    expect(h.heroCards).toEqual([]);
    for (const t of ['Ah', 'Ad', 'Ac']) h = chooseCard(h, key(t));
    expect(h.heroCards.map(cardText)).toEqual(['Ah', 'Ad']);

    let t: SpotState = { ...spot, selectionMode: 'turn' };
    t = chooseCard(t, key('9c'));
    t = chooseCard(t, key('9d'));
    expect(cardText(t.turn!)).toBe('9d');

    expect(chooseCard(spot, key('2s'))).toBe(spot);
    const dealtUsed = chooseCard({ ...spot, selectionMode: 'river' }, key('Ah'), { turn: 'Ah', river: null });
    expect(cardText(dealtUsed.river!)).toBe('Kd');
  });

  it('keeps the focused villain within the villains present', () => {
    expect(clampFocus(3, 2)).toBe(1);
    expect(clampFocus(1, 0)).toBe(0);
    expect(clampFocus(-1, 3)).toBe(0);
    expect(clampFocus(1, 3)).toBe(1);
  });
});

describe('grid cells', () => {
  it.each([
    [0, 1, 'z', 'rgba(6, 19, 33, 0.72)'],
    [100, 1, 'hi', 'rgba(43, 220, 127, 0.92)'],
    [60, 1, 'mid', 'rgba(6, 19, 33, 0.72)'],
    [30, 1, 'lo', 'rgba(6, 19, 33, 0.72)'],
  ])('value %d (live %d) has band %s', (value, live, band, bg) => {
    const look = rangeCellLook({ value, liveFraction: live });
    expect(look.band).toBe(band);
    expect(look.background).toBe(bg);
  });

  it('a partly live class takes the live-share colour; weight shows only with reach labels and no reach map', () => {
    expect(rangeCellLook({ value: 100, liveFraction: 0.5 }).background).toBe(partlyLiveColor(0.5));
    expect(partlyLiveColor(0.5)).toBe('rgba(43, 220, 127, 0.575)');
    expect(rangeCellLook({ value: 100, weight: 0.5 }).bar).toBeNull();
    const weighted = rangeCellLook({ value: 100, weight: 0.5, reachLabels: true });
    expect(weighted.bar).toEqual({ height: 0.5, color: 'rgba(43, 220, 127, 0.92)' });
    expect(rangeCellLook({ value: 100, weight: 0.5, reachLabels: true, hasReachMap: true }).bar).toBeNull();
    expect(rangeCellLook({ value: 100, reach: 0.02 }).bar!.height).toBe(0.1);
    expect(rangeCellLook({ value: 0 }).bar!.height).toBe(0);
  });

  it('a class with one card on the board shows its partly-live colour in the range view', () => {
    const view = { range: range({ TT: 1, AKS: 1 }), seat: 'CO', board: ['Ts', '4d', '3c'], exclusions: {}, prefix: '' };
    const tt = rangeCellView(view, 'TT');
    expect(tt.background).toBe(partlyLiveColor(0.5));
    expect(tt.title).toBe('TT • 100%');
    expect(rangeCellView(view, 'AKs').background).toBe('rgba(43, 220, 127, 0.92)');
    expect(rangeCellView(view, 'QQ').data!.band).toBe('z');
  });

  it('a villain without a range shows a stable decorative pattern', () => {
    const view = { range: null, seat: 'SB', board: [], exclusions: {}, prefix: 'SB::' };
    const a = ['AA', 'KQs', '72o'].map((c) => rangeCellView(view, c).data!.value);
    const b = ['AA', 'KQs', '72o'].map((c) => rangeCellView(view, c).data!.value);
    expect(a).toEqual(b);
    for (const v of a) expect(Number(v)).toBeGreaterThanOrEqual(0);
  });
});

describe('range edits', () => {
  it('a click adds a class with weight 1 and a second sets it to 0', () => {
    const r0 = heroTestRange();
    const r1 = toggleClass(r0, 'AKs');
    expect(r1.hands.AKS).toBe(1);
    expect(rangeComboCount(r1)).toBe(4);
    const r2 = toggleClass(r1, 'AKs');
    expect(r2.hands.AKS).toBe(0);
    expect(rangeComboCount(r2)).toBe(0);
    expect(r0.hands.AKS).toBeUndefined();
  });

  it('weights: 50% stores 0.5, the field clamps to 0-100, a weight above 1 reads as a percent', () => {
    expect(setClassWeight(range({}), 'QQ', 0.5).hands.QQ).toBe(0.5);
    expect(setClassWeight(range({}), 'QQ', 7).hands.QQ).toBe(1);
    expect(parseWeightField('150')).toBe(1);
    expect(parseWeightField(' 25 ')).toBe(0.25);
    expect(parseWeightField('-3')).toBe(0);
    expect(parseWeightField('abc')).toBeNull();
    expect(parseWeightField('')).toBeNull();
    expect(weightPercent(0.456)).toBe(46);
    expect(weightPercent(80)).toBe(80);
    expect(weightPercent(undefined)).toBe(0);
  });

  it('the hero range falls back to the test range when CO has no weighted class', () => {
    const players = createInitialAppState().players;
    const co = (r: RangeRecord | null): Player[] => players.map((p) => (p.id === 'CO' ? { ...p, range: r } : p));
    expect(heroRangeOf(co(null)).name).toBe('CO Open (test)');
    expect(heroRangeOf(co(range({ AKS: 0, AdKh: 1 }))).name).toBe('CO Open (test)');
    expect(heroRangeOf(co(range({ AKS: 0.5 }, { name: 'mine' }))).name).toBe('mine');
  });

  it('a villain seat without a range plays its seat chart at the nearest depth', () => {
    const p = (position: string, stackBB: number): Player => ({ id: position, position, stackBB, profile: 'gto_standard', range: null, isVillain: true });
    expect(villainRangeOf(p('BTN', 120)).name).toBe('BTN RFI 50bb');
    expect(villainRangeOf(p('UTG', 22)).name).toBe('UTG RFI 20bb');
    expect(villainRangeOf(p('UTG', 12.5)).name).toBe('UTG RFI 10bb');
    expect(villainRangeOf(p('BB', 30)).name).toBe('UTG RFI 50bb');
    const own = range({ QQ: 1 }, { name: 'own' });
    expect(villainRangeOf({ ...p('SB', 40), range: own }).name).toBe('own');
  });

  it('the picker filters by name and marks the row with the same signature', () => {
    const builtIn = builtInChartRanges();
    const saved = [range({ AA: 1 }, { name: 'My BTN wide' })];
    expect(pickerRows(builtIn, saved, '')).toHaveLength(builtIn.length + 1);
    expect(pickerRows(builtIn, saved, 'btn wIDE').map((r) => r.name)).toEqual(['My BTN wide']);
    expect(pickerRows(builtIn, saved, 'utg rfi').every((r) => r.name.startsWith('UTG RFI'))).toBe(true);
    const a = range({ AKS: 1, QQ: 1, JJ: 0 });
    const b = range({ QQ: 2, AKS: 1 }, { name: 'other name' });
    expect(rangeSignature(a)).toBe(rangeSignature(b));
    expect(rangeSignature(a)).not.toBe(rangeSignature({ ...b, stackDepth: 50 }));
    expect(rangeSignature(a)).toBe('CO|100|open||AKS,QQ');
    expect(shortRangeName('BTN vs CO (test)')).toBe('BTN vs CO (tes…');
    expect(shortRangeName('UTG RFI 50bb')).toBe('UTG RFI 50bb');
  });
});

describe('seats', () => {
  const players = createInitialAppState().players.map((p) => ({ ...p, isVillain: p.id === 'BTN' || p.id === 'HJ' }));

  it('labels villains by their place and other seats by their fixed label', () => {
    const label = (id: string) => seatLabel(players.find((p) => p.id === id)!, players);
    expect(label('BTN')).toBe('BTN (V1)');
    expect(label('HJ')).toBe('HJ (V2)');
    expect(label('SB')).toBe('SB (V2)');
    expect(label('BB')).toBe('BB (V3)');
    expect(label('CO')).toBe('CO (Hero)');
    expect(label('MP')).toBe('MP');
  });

  it.each([
    [22, '22'],
    [22.04, '22'],
    [22.06, '22.1'],
    [7.5, '7.5'],
    [99.96, '100'],
  ])('formats %d bb as %s', (x, text) => {
    expect(formatBB(x)).toBe(text);
  });

  it('reads amounts, pressure labels, table stats and profiles', () => {
    expect(parseAmount('12.5')).toBe(12.5);
    expect(parseAmount('')).toBeNull();
    expect(parseAmount('-4')).toBeNull();
    expect(parseAmount('x')).toBeNull();
    expect(seatPressure('BTN').label).toBe('+76');
    expect(seatPressure('BB').label).toBe('-40');
    const stats = tableStats(createInitialAppState().players);
    expect(stats.avgStack).toBeCloseTo((120 + 45 + 100 + 125 + 60 + 70 + 95 + 100) / 8);
    expect(stats.minStack).toBe(45);
    const profiles = createInitialAppState().villainProfiles;
    expect(nextProfile(profiles, 'gto_standard')).toBe('tag_standard');
    expect(nextProfile(profiles, 'fish_passive')).toBe('gto_standard');
    expect(profileTag(profiles, 'fish_passive')).toBe('FIS');
  });
});

describe('popup and combo strip', () => {
  it('places the weight popup at the pointer plus 8 pixels, inside the window', () => {
    expect(popupPosition(100, 100, 1440, 900)).toEqual({ left: 108, top: 108 });
    expect(popupPosition(1400, 880, 1440, 900)).toEqual({ left: 1220, top: 770 });
  });

  it('puts board-blocked chips last', () => {
    const chips = stripChips('TT', ['Ts', '4d', '3c'], ['ThTd']);
    expect(chips.map((c) => c.combo)).toEqual(['ThTd', 'ThTc', 'TdTc', 'TsTh', 'TsTd', 'TsTc']);
    expect(chips.filter((c) => c.blocked)).toHaveLength(3);
    expect(chips[0].excluded).toBe(true);
  });
});
