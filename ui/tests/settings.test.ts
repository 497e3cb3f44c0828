import { describe, expect, it } from 'vitest';
import { addChip, chipLabel, defaultTreeBetSizes, removeChip, streetFractions, type BetSizeChip } from '../src/settings/betSizes';
import { iterationsFor, qualityOption } from '../src/settings/solveQuality';
import { newProfileNameError, profileIdFromName, profileOptionLabel, statsDiffer } from '../src/settings/profiles';
import { defaultVillainProfiles } from '../src/state/appState';

describe('bet-size chips', () => {
  it.each([
    { chip: { value: 30, type: 'pot' }, label: '30%', fraction: 0.3 },
    { chip: { value: 150, type: 'pot' }, label: '150%', fraction: 1.5 },
    { chip: { value: 0, type: 'pot' }, label: '0%', fraction: 0 },
    { chip: { value: 2.5, type: 'bet' }, label: '2.5x', fraction: 0.025 },
    { chip: { value: -20, type: 'pot' }, label: '-20%', fraction: 0 },
    { chip: { value: NaN, type: 'pot' }, label: 'NaN%', fraction: 0 },
  ] as { chip: BetSizeChip; label: string; fraction: number }[])('$label -> $fraction', ({ chip, label, fraction }) => {
    expect(chipLabel(chip)).toBe(label);
    expect(streetFractions([chip])[0]).toBeCloseTo(fraction, 12);
  });

  it('keeps chip order and gives no fraction for an empty street', () => {
    expect(streetFractions([{ value: 80, type: 'pot' }, { value: 33, type: 'pot' }])).toEqual([0.8, 0.33]);
    expect(streetFractions([])).toEqual([]);
  });

  it('adding and removing change one street and copy it', () => {
    const sizes = defaultTreeBetSizes();
    const removed = removeChip(sizes, 'RIVER', 0);
    expect(removed.RIVER).toEqual([{ value: 80, type: 'pot' }]);
    expect(sizes.RIVER).toHaveLength(2);
    expect(removed.FLOP).toBe(sizes.FLOP);
    const both = removeChip(removed, 'RIVER', 0);
    expect(streetFractions(both.RIVER)).toEqual([]);
    const added = addChip(sizes, 'TURN', { value: 150, type: 'pot' });
    expect(streetFractions(added.TURN)).toEqual([0.3, 0.8, 1.5]);
    expect(sizes.TURN).toHaveLength(2);
  });

  it('every street starts with its own 30% and 80% chips', () => {
    const sizes = defaultTreeBetSizes();
    expect(sizes.FLOP).toEqual([{ value: 30, type: 'pot' }, { value: 80, type: 'pot' }]);
    expect(sizes.FLOP).not.toBe(sizes.TURN);
    expect(sizes.FLOP[0]).not.toBe(sizes.RIVER[0]);
  });
});

describe('solve quality', () => {
  it.each([
    ['quick', 1500, 4000, 9000],
    ['normal', 4000, 9000, 9000],
    ['pro', 11000, 11000, 11000],
    ['unknown', 4000, 9000, 9000],
    ['toString', 4000, 9000, 9000],
  ] as const)('%s: flop %i, turn %i, river %i', (preset, flop, turn, river) => {
    expect([iterationsFor(preset, 'flop'), iterationsFor(preset, 'turn'), iterationsFor(preset, 'river')]).toEqual([flop, turn, river]);
  });

  it('has the explanatory texts', () => {
    expect(qualityOption('quick').text).toBe('Fastest pass, for rough guidance. Expected accuracy below Normal.');
    expect(qualityOption('normal').text).toBe('Balanced speed and accuracy. Expected convergence around 2–3%.');
    expect(qualityOption('pro').text).toBe('Highest accuracy. Expected convergence under 0.5%.');
  });
});

describe('villain profiles', () => {
  const profiles = defaultVillainProfiles();

  it.each([
    ['Nit', 'nit'],
    ['Big  Fish\tPlayer', 'big_fish_player'],
    ['  Reg ', 'reg'],
  ])('id of %j is %s', (name, id) => {
    expect(profileIdFromName(name)).toBe(id);
  });

  it.each([
    ['', 'Profile name is required.'],
    ['   ', 'Profile name is required.'],
    ['gto', 'A profile with this name already exists.'],
    ['Tag standard', 'A profile with this name already exists.'],
    ['Nit', null],
  ])('new profile %j -> %s', (name, error) => {
    expect(newProfileNameError(name, profiles)).toBe(error);
  });

  it('labels options and tells a modified draft', () => {
    expect(profileOptionLabel(profiles.gto_standard)).toBe('GTO — Balanced Strategy');
    expect(profileOptionLabel({ ...profiles.gto_standard, description: '' })).toBe('GTO');
    const stats = profiles.gto_standard.stats;
    expect(statsDiffer(stats, { ...stats })).toBe(false);
    expect(statsDiffer(stats, { ...stats, aggression: 2.6 })).toBe(true);
  });
});
