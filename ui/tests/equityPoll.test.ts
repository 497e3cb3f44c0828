import { describe, expect, it, vi } from 'vitest';
import {
  noEquity,
  buildEquityRequests,
  createEquityPoller,
  equityFromReplies,
  equityStateText,
  type EquityResult,
  type EquitySpot,
} from '../src/equity/equityPoll';
import { equityBar, shownHeroEquity, shownVillainEquity } from '../src/equity/display';
import type { RangeEquityInput, RangeEquityOutput } from '../src/bridge/records';
import type { RangeRecord } from '../src/state/appState';

const range = (hands: Record<string, number>): RangeRecord => ({ name: 'r', position: 'CO', stackDepth: 100, scenario: 'open', hands });

function spot(patch: Partial<EquitySpot> = {}): EquitySpot {
  return {
    board: ['Ts', '4d', '3c'],
    heroRange: range({ AA: 1, KK: 1 }),
    villains: [{ seat: 'BTN', range: range({ QQ: 1 }) }],
    holeCards: [],
    heroExclusions: {},
    villainExclusions: {},
    ...patch,
  };
}

const reply = (hero: number, villains: number[], perHand: Record<string, number> = {}): RangeEquityOutput => ({
  hero_range_equity: hero,
  hero_hand_equity: null,
  villain_equities: villains,
  per_hand_equities: perHand,
});

describe('state text', () => {
  it('joins board, classes, villains, hole cards and exclusions, sorted', () => {
    const text = equityStateText(
      spot({
        heroRange: range({ KK: 1, AA: 0.5, QQ: 0, AdKh: 1 }),
        villains: [
          { seat: 'BTN', range: range({ QQ: 1, JJ: 1 }) },
          { seat: 'SB', range: range({ '22': 1 }) },
        ],
        holeCards: ['Ah', 'Kh'],
        heroExclusions: { KK: ['KsKh', 'KdKc'], AA: ['AsAh'] },
        villainExclusions: { 'BTN::QQ': ['QsQh'] },
      }),
    );
    expect(text).toBe('Ts|4d|3c::AA,KK::JJ,QQ|22::Ah|Kh::HXAA=AsAh;KK=KdKc+KsKh::VXBTN::QQ=QsQh');
  });

  it('changes with membership but not with weights', () => {
    const base = equityStateText(spot());
    expect(equityStateText(spot({ heroRange: range({ AA: 0.5, KK: 1 }) }))).toBe(base);
    expect(equityStateText(spot({ heroRange: range({ AA: 1, KK: 0 }) }))).not.toBe(base);
    expect(equityStateText(spot({ heroExclusions: { AA: ['AsAh'] } }))).not.toBe(base);
  });
});

describe('requests and replies', () => {
  it('sends hero against all villains and each villain against the rest, exclusions applied, blocked combos kept', () => {
    const s = spot({
      heroRange: range({ TT: 1 }),
      villains: [
        { seat: 'BTN', range: range({ AKS: 1 }) },
        { seat: 'SB', range: range({ AdKh: 1 }) },
        { seat: 'BB', range: range({ '22': 1 }) },
      ],
      villainExclusions: { 'BTN::AKS': ['AsKs'], 'SB::22': ['2s2h'] },
      holeCards: ['Ah', 'Kh'],
    });
    const { main, mainVillains, perVillain } = buildEquityRequests(s);
    expect(main.hero_range).toEqual(['TsTh', 'TsTd', 'TsTc', 'ThTd', 'ThTc', 'TdTc']);
    // The villain without combos is in no request; the board-blocked TsTh etc. stay in.
    expect(main.villain_ranges.map((v) => v.length)).toEqual([3, 6]);
    expect(mainVillains).toEqual([0, 2]);
    expect(perVillain[1]).toBeNull();
    expect(perVillain[0]!.hero_range).toEqual(['AhKh', 'AdKd', 'AcKc']);
    expect(perVillain[0]!.villain_ranges.map((v) => v.length)).toEqual([6, 6]);
    expect(perVillain[2]!.villain_ranges.map((v) => v.length)).toEqual([6, 3]);
    expect(perVillain[0]!.hero_hand).toBeUndefined();
    expect(buildEquityRequests(spot()).main.hero_hand).toBeUndefined();
  });

  it('leaves out villains whose every combo holds a board card, in the main request and the others\'', () => {
    const { main, mainVillains, perVillain } = buildEquityRequests(
      spot({
        villains: [
          { seat: 'BTN', range: range({ T4S: 1 }) },
          { seat: 'SB', range: range({ QQ: 1 }) },
          { seat: 'BB', range: range({ '44': 1 }) },
        ],
        villainExclusions: { 'BTN::T4S': ['Th4h', 'Td4d', 'Tc4c'], 'BB::44': ['4s4h', '4s4c', '4h4c'] },
      }),
    );
    expect(mainVillains).toEqual([1]);
    expect(main.villain_ranges).toEqual([['QsQh', 'QsQd', 'QsQc', 'QhQd', 'QhQc', 'QdQc']]);
    expect(perVillain.map((v) => v !== null)).toEqual([false, true, false]);
    expect(perVillain[1]!.villain_ranges).toEqual([main.hero_range]);
  });

  it('sends the hole cards only when they are a combo of the hero range that the board leaves live', () => {
    const cases: [string, Partial<EquitySpot>, string[] | undefined][] = [
      ['one card picked', { holeCards: ['Ah'] }, undefined],
      ['a combo of the range', { holeCards: ['Ah', 'Ad'] }, ['Ah', 'Ad']],
      ['in the other order, any case', { holeCards: ['kd', 'Kh'] }, ['kd', 'Kh']],
      ['not in the range', { holeCards: ['Ah', 'Kh'] }, undefined],
      ['excluded from the range', { holeCards: ['Ah', 'Ad'], heroExclusions: { AA: ['AhAd'] } }, undefined],
      ['a card on the board', { heroRange: range({ TT: 1 }), holeCards: ['Ts', 'Th'] }, undefined],
      ['the same card twice', { holeCards: ['Ah', 'Ah'] }, undefined],
      ['not cards', { holeCards: ['A', 'Xh'] }, undefined],
    ];
    for (const [what, patch, hand] of cases) expect(buildEquityRequests(spot(patch)).main.hero_hand, what).toEqual(hand);
  });

  it('with one villain its equity is 100 minus the hero range equity, whatever the back end lists', () => {
    const r = equityFromReplies(reply(62.5, [40]), [reply(37, [63], { QQ: 0.37 })]);
    expect(r.state.villainEquities).toEqual([37.5]);
    expect(r.state.heroRangeEquity).toBe(62.5);
    expect(r.villainPerHand[0]).toEqual({ QQ: 0.37 });
    const two = equityFromReplies(reply(50, [30, 20], { AA: 0.8 }), [null, reply(20, [80])]);
    expect(two.state.villainEquities).toEqual([30, 20]);
    expect(two.heroPerHand).toEqual({ AA: 0.8 });
    expect(two.villainPerHand[0]).toBeNull();
    // The reply lists the villains asked about; the others have no figure.
    const skipped = equityFromReplies(reply(50, [30, 20]), [reply(30, [70]), null, reply(20, [80])], [0, 2]);
    expect(skipped.state.villainEquities).toEqual([30, null, 20]);
    const onlySecond = equityFromReplies(reply(58, [40]), [null, reply(42, [58])], [1]);
    expect(onlySecond.state.villainEquities).toEqual([null, 42]);
  });
});

describe('the poll', () => {
  function setup(send: (i: RangeEquityInput) => Promise<RangeEquityOutput>) {
    const applied: EquityResult[] = [];
    let n = 0;
    const poller = createEquityPoller({
      send,
      apply: (r) => applied.push(r),
      log: () => {},
      warn: () => {},
      requestId: () => `id-${n++}`,
    });
    return { poller, applied };
  }

  it('sends once per changed spot and nothing while solving, with under three cards or without hero classes', async () => {
    const send = vi.fn(async () => reply(55, [45]));
    const applied: EquityResult[] = [];
    const poller = createEquityPoller({ send, apply: (r) => applied.push(r), log: () => {}, warn: () => {} });
    await poller.tick(spot(), true);
    await poller.tick(spot({ board: ['Ts', '4d'] }), false);
    await poller.tick(spot({ heroRange: range({ AdKh: 1 }) }), false);
    expect(send).not.toHaveBeenCalled();
    // A hero without classes has no equity: the figures are cleared, not left over.
    expect(applied).toEqual([noEquity(1)]);
    await poller.tick(spot(), false);
    expect(send).toHaveBeenCalledTimes(2);
    await poller.tick(spot({ heroRange: range({ AA: 0.5, KK: 1 }) }), false);
    expect(send).toHaveBeenCalledTimes(2);
    expect(applied).toHaveLength(2);
    expect(applied[1].state.villainEquities).toEqual([45]);
    await poller.tick(spot({ board: ['Ts', '4d', '3c', '8h'] }), false);
    expect(send).toHaveBeenCalledTimes(4);
  });

  it('asks nothing and shows no equity for a side whose every combo holds a board card', async () => {
    const { poller, applied } = setup(async () => reply(50, [50]));
    const blocked = { heroRange: range({ TT: 1 }), heroExclusions: { TT: ['ThTd', 'ThTc', 'TdTc'] } };
    await poller.tick(spot(blocked), false);
    expect(applied).toEqual([noEquity(1)]);
    await poller.tick(spot({ villains: [{ seat: 'BTN', range: range({ TT: 1 }) }], villainExclusions: { 'BTN::TT': ['ThTd', 'ThTc', 'TdTc'] } }), false);
    expect(applied).toEqual([noEquity(1), noEquity(1)]);
  });

  it('has no equity against villains without combos', async () => {
    const { poller, applied } = setup(async () => reply(55, [50, 50]));
    await poller.tick(spot({ villains: [{ seat: 'BTN', range: range({}) }] }), false);
    expect(applied).toEqual([noEquity(1)]);
    // Of two villains, the one without combos has no figure; the other, the only one asked about, holds the rest.
    await poller.tick(spot({ villains: [{ seat: 'BTN', range: range({ QQ: 1 }) }, { seat: 'SB', range: range({}) }] }), false);
    expect(applied[1].state.villainEquities).toEqual([45, null]);
    expect(applied[1].state.heroRangeEquity).toBe(55);
  });

  it('drops replies of a superseded request and retries a failed one on the next tick', async () => {
    const pending: ((r: RangeEquityOutput) => void)[] = [];
    const { poller, applied } = setup(() => new Promise((resolve) => pending.push(resolve)));
    const first = poller.tick(spot(), false);
    // the same spot in flight sends nothing more
    void poller.tick(spot(), false);
    expect(pending).toHaveLength(2);
    const second = poller.tick(spot({ holeCards: ['Ah', 'Kh'] }), false);
    expect(pending).toHaveLength(4);
    pending[0](reply(10, [90]));
    pending[1](reply(90, [10]));
    await first;
    expect(applied).toHaveLength(0);
    pending[2](reply(70, [30]));
    pending[3](reply(30, [70]));
    await second;
    expect(applied.map((a) => a.state.heroRangeEquity)).toEqual([70]);

    // A transport failure (an Error, not the back end's text) is tried again.
    let fail = true;
    const retry = setup(async () => {
      if (fail) throw new Error('command compute_range_equity failed: HTTP 503');
      return reply(52, [48]);
    });
    await retry.poller.tick(spot(), false);
    expect(retry.applied).toHaveLength(0);
    fail = false;
    await retry.poller.tick(spot(), false);
    expect(retry.applied).toHaveLength(1);
  });

  // While a solve runs nothing is asked: a spot changed since its last
  // reading shows no figures (never the older spot's) until it is read.
  it('shows no figures of another spot while solving, and reads the spot again once asked to', async () => {
    const pending: [RangeEquityInput, (r: RangeEquityOutput) => void][] = [];
    const { poller, applied } = setup((input) => new Promise((resolve) => pending.push([input, resolve])));
    const unknown = { ...noEquity(1), unknown: true };
    // Each reading is the hero's request and the villain's.
    const answer = async (k: number, hero: number) => {
      pending[k][1](reply(hero, [100 - hero]));
      pending[k + 1][1](reply(100 - hero, [hero]));
      await Promise.resolve();
    };
    const first = poller.tick(spot(), false);
    await answer(0, 50);
    await first;
    expect(applied.map((a) => a.state.heroRangeEquity)).toEqual([50]);

    // A click, then SOLVE: the poll paused before it read the click.
    const clicked = spot({ heroRange: range({ AA: 1, KK: 1, QQ: 1 }) });
    await poller.tick(clicked, true);
    await poller.tick(clicked, true);
    expect(pending).toHaveLength(2);
    expect(applied.slice(1)).toEqual([unknown]);
    // The one reading as the solve starts: its figures are the clicked spot's.
    const reading = poller.tick(clicked, false);
    expect(pending).toHaveLength(4);
    expect(pending[2][0].hero_range).toHaveLength(18);
    await poller.tick(clicked, true);
    await answer(2, 57);
    await reading;
    expect(applied.slice(2).map((a) => a.state.heroRangeEquity)).toEqual([57]);
    await poller.tick(clicked, true);
    expect(applied).toHaveLength(3);

    // A reading of another spot on its way while solving is not applied to the spot shown.
    const late = poller.tick(spot(), false);
    await poller.tick(clicked, true);
    await answer(4, 50);
    await late;
    expect(applied).toHaveLength(3);
    expect(applied[2].state.heroRangeEquity).toBe(57);
    // Figures shown before the solve that are not the spot's: none while it runs.
    await poller.tick(spot(), true);
    expect(applied.slice(3)).toEqual([unknown]);
    expect(pending).toHaveLength(6);
  });
});

describe('refused requests', () => {
  function setup(send: (i: RangeEquityInput) => Promise<RangeEquityOutput>) {
    const applied: EquityResult[] = [];
    const warn = vi.fn();
    const poller = createEquityPoller({ send, apply: (r) => applied.push(r), log: () => {}, warn });
    return { poller, applied, warn };
  }

  it('show no figures for the spot and are not sent again until the spot changes', async () => {
    let refuse = false;
    const send = vi.fn(async (input: RangeEquityInput) => {
      if (refuse) throw 'no deal can be played: the combos of hero_range and villain_ranges cannot be dealt together without a shared card';
      return input.villain_ranges[0].length === 6 && input.hero_range.length === 12 ? reply(60, [40], { AA: 0.8 }) : reply(40, [60], { QQ: 0.4 });
    });
    const { poller, applied, warn } = setup(send);
    await poller.tick(spot(), false);
    expect(applied[0].state.heroRangeEquity).toBe(60);
    refuse = true;
    const changed = spot({ holeCards: ['Ah', 'Ad'] });
    await poller.tick(changed, false);
    // The old figures do not stay as if they were the new spot's.
    expect(applied[1]).toEqual(noEquity(1));
    expect(warn).toHaveBeenCalledWith('[equity-poll] compute_range_equity refused:', expect.stringContaining('no deal'));
    const sent = send.mock.calls.length;
    await poller.tick(changed, false);
    await poller.tick(changed, false);
    expect(send).toHaveBeenCalledTimes(sent);
    expect(applied).toHaveLength(2);
    // A changed spot is asked once more.
    refuse = false;
    await poller.tick(spot(), false);
    expect(send).toHaveBeenCalledTimes(sent + 2);
    expect(applied[2].state.heroRangeEquity).toBe(60);
  });

  it('clear only what the refused request asked', async () => {
    const { poller, applied } = setup(async (input) => {
      if (input.hero_range[0] === 'QsQh') throw 'every hero_range combo holds a board card';
      return reply(60, [40], { AA: 0.8 });
    });
    await poller.tick(spot(), false);
    expect(applied[0].state).toEqual({ heroRangeEquity: 60, heroHandEquity: null, villainEquities: [40] });
    expect(applied[0].heroPerHand).toEqual({ AA: 0.8 });
    expect(applied[0].villainPerHand).toEqual([null]);

    const mainRefused = setup(async (input) => {
      if (input.hero_range[0] === 'AsAh') throw 'hero_hand AhAd is not a combo of hero_range';
      return reply(40, [60], { QQ: 0.4 });
    });
    await mainRefused.poller.tick(spot(), false);
    expect(mainRefused.applied[0].state).toEqual(noEquity(1).state);
    expect(mainRefused.applied[0].heroPerHand).toEqual({});
    expect(mainRefused.applied[0].villainPerHand).toEqual([{ QQ: 0.4 }]);
  });

  it('a transport failure keeps its old figures and is tried on every tick', async () => {
    let down = false;
    const send = vi.fn(async () => {
      if (down) throw new Error('command compute_range_equity failed: HTTP 502');
      return reply(60, [40]);
    });
    const { poller, applied } = setup(send);
    await poller.tick(spot(), false);
    down = true;
    const changed = spot({ board: ['Ts', '4d', '3c', '8h'] });
    await poller.tick(changed, false);
    await poller.tick(changed, false);
    expect(send).toHaveBeenCalledTimes(6);
    expect(applied).toHaveLength(1);
  });
});

describe('equity display', () => {
  it('bars and the shown hero equity', () => {
    expect(equityBar(62.34)).toMatchObject({ left: '62.3%', right: '37.7%' });
    expect(equityBar(62.34).fill).toBeCloseTo(0.6234);
    expect(equityBar(120).fill).toBe(1);
    // With a result shown, the node's figure (against the villain's range there), "—" where there is none.
    expect(shownHeroEquity(40, true, 55)).toBe(55);
    expect(shownHeroEquity(40, true, null)).toBeNull();
    expect(shownHeroEquity(40, false, 55)).toBe(40);
    expect(shownHeroEquity(null, false, 55)).toBeNull();
    expect(shownVillainEquity(60, true, 55)).toBe(45);
    expect(shownVillainEquity(60, true, null)).toBeNull();
    expect(shownVillainEquity(60, false, 55)).toBe(60);
    expect(equityBar(null)).toEqual({ left: '—', right: '—', fill: 0 });
  });
});
