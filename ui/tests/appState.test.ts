import { describe, expect, it } from 'vitest';
import { createInitialAppState, heroTestRange, villainTestRange } from '../src/state/appState';
import { updateAtPath } from '../src/state/path';
import { playersOnWorkspaceEntry } from '../src/workspace/entry';

describe('initial application state', () => {
  it('has the eight seats in order with their stacks, profiles and test ranges', () => {
    const s = createInitialAppState();
    expect(s.players.map((p) => [p.id, p.position, p.stackBB, p.profile, p.isVillain])).toEqual([
      ['BTN', 'BTN', 120, 'tag_standard', true],
      ['SB', 'SB', 45, 'fish_passive', true],
      ['BB', 'BB', 100, 'gto_standard', true],
      ['UTG', 'UTG', 125, 'gto_standard', true],
      ['MP', 'MP', 60, 'tag_standard', true],
      ['LJ', 'LJ', 70, 'gto_standard', true],
      ['HJ', 'HJ', 95, 'lag_standard', true],
      ['CO', 'CO', 100, 'gto_standard', false],
    ]);
    expect(s.players[0].range?.name).toBe('BTN vs CO (test)');
    expect(s.players[7].range?.name).toBe('CO Open (test)');
    expect(s.players.slice(1, 7).every((p) => p.range === null)).toBe(true);
  });

  it('has the settings defaults', () => {
    const s = createInitialAppState();
    expect(s.activeVillainProfileId).toBe('gto_standard');
    expect(s.villainDraftStats).toEqual(s.villainProfiles.gto_standard.stats);
    expect(s.villainDraftStats).not.toBe(s.villainProfiles.gto_standard.stats);
    expect(Object.values(s.villainProfiles).map((p) => [p.id, p.name, p.isDefault])).toEqual([
      ['gto_standard', 'GTO', true],
      ['tag_standard', 'TAG', true],
      ['lag_standard', 'LAG', true],
      ['fish_passive', 'Fish', true],
    ]);
    expect(s.villainProfiles.lag_standard.stats).toEqual({
      vpip: 30, pfr: 25, threeBet: 10, ats: 2, foldTo3Bet: 45, cbet: 78, foldToCbet: 40, aggression: 3, wtsd: 60,
    });
    expect(s.solveQuality).toBe('normal');
    expect(s.solverCfrWarmup).toBe(0);
    expect(s.tournament.payouts.structure).toBe('top_heavy');
    expect(s.memoryMode).toBe('Auto');
    expect(s.savedSituations).toEqual([]);
    expect(s.pendingSituationToLoad).toBeNull();
  });

  it('two starts share no objects', () => {
    const a = createInitialAppState();
    const b = createInitialAppState();
    a.treeBetSizes.FLOP.push({ value: 1, type: 'pot' });
    a.players[7].range!.hands.AsAd = 1;
    expect(b.treeBetSizes.FLOP).toHaveLength(2);
    expect(b.players[7].range!.hands).toEqual(heroTestRange().hands);
  });
});

describe('updateAtPath', () => {
  it('replaces a nested value, copying every object and list on the way and nothing else', () => {
    const s = createInitialAppState();
    const next = updateAtPath(s, 'players.2.isVillain', false);
    expect(next.players[2].isVillain).toBe(false);
    expect(s.players[2].isVillain).toBe(true);
    expect(next).not.toBe(s);
    expect(next.players).not.toBe(s.players);
    expect(Array.isArray(next.players)).toBe(true);
    expect(next.players[2]).not.toBe(s.players[2]);
    expect(next.players[1]).toBe(s.players[1]);
    expect(next.treeBetSizes).toBe(s.treeBetSizes);
  });

  it('creates missing objects along the path', () => {
    const next = updateAtPath({ a: 1 } as Record<string, unknown>, 'b.c.d', 5);
    expect(next).toEqual({ a: 1, b: { c: { d: 5 } } });
    const over = updateAtPath({ a: 1 } as Record<string, unknown>, 'a.b', 2);
    expect(over).toEqual({ a: { b: 2 } });
  });

  it('sets a top-level key and a list element', () => {
    const s = createInitialAppState();
    expect(updateAtPath(s, 'solveQuality', 'pro').solveQuality).toBe('pro');
    const next = updateAtPath(s, 'treeBetSizes.RIVER.1', { value: 120, type: 'pot' });
    expect(next.treeBetSizes.RIVER).toEqual([{ value: 30, type: 'pot' }, { value: 120, type: 'pot' }]);
    expect(s.treeBetSizes.RIVER[1].value).toBe(80);
    expect(next.treeBetSizes.FLOP).toBe(s.treeBetSizes.FLOP);
  });
});

describe('seats on entering the workspace', () => {
  it('leaves BTN as the only villain and CO as the hero, keeping ranges that hold hands', () => {
    const s = createInitialAppState();
    const players = playersOnWorkspaceEntry(s.players);
    expect(players.filter((p) => p.isVillain).map((p) => p.id)).toEqual(['BTN']);
    expect(players.find((p) => p.id === 'CO')!.range).toEqual(heroTestRange());
    expect(players.map((p) => p.stackBB)).toEqual(s.players.map((p) => p.stackBB));
  });

  it('falls back to the test ranges when CO has no weighted key or BTN has an empty range', () => {
    const s = createInitialAppState();
    const emptyHero = { ...heroTestRange(), hands: { AKS: 0 } };
    const kept = { ...villainTestRange(), name: 'mine', hands: { QQ: 1 } };
    const seats = s.players.map((p) =>
      p.id === 'CO' ? { ...p, range: emptyHero } : p.id === 'BTN' ? { ...p, range: { ...kept, hands: {} }, isVillain: false } : p,
    );
    const players = playersOnWorkspaceEntry(seats);
    expect(players.find((p) => p.id === 'CO')!.range!.name).toBe('CO Open (test)');
    const btn = players.find((p) => p.id === 'BTN')!;
    expect(btn.isVillain).toBe(true);
    expect(btn.range!.name).toBe('BTN vs CO (test)');
    const again = playersOnWorkspaceEntry(s.players.map((p) => (p.id === 'BTN' ? { ...p, range: kept } : p)));
    expect(again.find((p) => p.id === 'BTN')!.range!.name).toBe('mine');
  });
});
