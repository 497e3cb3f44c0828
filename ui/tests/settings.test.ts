import { describe, expect, it } from 'vitest';
import {
  addChip,
  betSizeEntryError,
  chipLabel,
  defaultTreeBetSizes,
  removeChip,
  streetFractions,
  unsolvableChip,
  type BetSizeChip,
} from '../src/settings/betSizes';
import { discountedPreset, iterationsFor, METHOD_OPTIONS, qualityOption, qualityText, solveMethodOf } from '../src/settings/solveQuality';
import { newProfileNameError, profileIdFromName, profileOptionLabel, statsDiffer } from '../src/settings/profiles';
import { createInitialAppState, defaultVillainProfiles } from '../src/state/appState';

describe('bet-size chips', () => {
  it.each([
    { chip: { value: 30, type: 'pot' }, label: '30%', fraction: 0.3 },
    { chip: { value: 150, type: 'pot' }, label: '150%', fraction: 1.5 },
    { chip: { value: 0, type: 'pot' }, label: '0%', fraction: 0 },
    // A multiple of the previous bet is no pot fraction: it gives none (SOLVE refuses it).
    { chip: { value: 2.5, type: 'bet' }, label: '2.5x', fraction: null },
    { chip: { value: -20, type: 'pot' }, label: '-20%', fraction: 0 },
    { chip: { value: NaN, type: 'pot' }, label: 'NaN%', fraction: 0 },
  ] as { chip: BetSizeChip; label: string; fraction: number | null }[])('$label -> $fraction', ({ chip, label, fraction }) => {
    expect(chipLabel(chip)).toBe(label);
    if (fraction === null) expect(streetFractions([chip])).toEqual([]);
    else expect(streetFractions([chip])[0]).toBeCloseTo(fraction, 12);
  });

  it.each([
    ['75', null],
    ['0.5', null],
    ['0', 'A bet size must be a positive number.'],
    ['-50', 'A bet size must be a positive number.'],
    ['', 'A bet size must be a positive number.'],
    ['Infinity', 'A bet size must be a positive number.'],
  ])('a size of %j typed in Settings: %s', (typed, error) => {
    expect(betSizeEntryError(typed.trim() === '' ? NaN : Number(typed))).toBe(error);
  });

  it('names the first chip of the streets a solve plays that the solver cannot honour', () => {
    const sizes = defaultTreeBetSizes();
    expect(unsolvableChip(sizes, ['FLOP', 'TURN', 'RIVER'])).toBeNull();
    const x = addChip(addChip(sizes, 'FLOP', { value: 2, type: 'bet' }), 'RIVER', { value: 0, type: 'pot' });
    // A river solve plays the river only.
    expect(unsolvableChip(x, ['RIVER'])).toBe('River bet size "0%" cannot be solved: a bet size must be a positive number.');
    expect(unsolvableChip(x, ['FLOP', 'TURN', 'RIVER'])).toBe(
      'Flop bet size "2x": sizes as a multiple of the previous bet cannot be solved; use % of pot (Settings → Tree Configuration).',
    );
    expect(unsolvableChip({}, ['RIVER'])).toBeNull();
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

  it.each(['quick', 'normal', 'pro'])('%s: its text names the flop and turn iterations it sends', (preset) => {
    const text = qualityOption(preset).text;
    for (const street of ['flop', 'turn'] as const) expect(text).toContain(`${iterationsFor(preset, street).toLocaleString('en-US')} `);
  });

  it('has the explanatory texts', () => {
    expect(qualityOption('quick').text).toBe("Fastest pass, for rough guidance: 1,500 flop and 4,000 turn iterations (a river spot runs Normal's 9,000). Expected accuracy below Normal. Measured: 11.5% of the pot on a medium flop, 0.94% on a wide turn spot.");
    expect(qualityOption('normal').text).toBe('Balanced speed and accuracy: 4,000 flop and 9,000 turn and river iterations. Measured: 3.2% of the pot on a medium flop, 0.54% on a wide turn spot.');
    expect(qualityOption('pro').text).toBe('Highest accuracy: 11,000 iterations on every street. Measured: 0.49% of the pot on a wide turn spot.');
  });
});

describe('solve method', () => {
  it('offers CFR+ first, then the discounted method, and starts on CFR+', () => {
    expect(METHOD_OPTIONS.map((m) => [m.id, m.label])).toEqual([
      ['cfr_plus', 'CFR+'],
      ['discounted', 'Discounted (faster)'],
    ]);
    expect(createInitialAppState().solveMethod).toBe('cfr_plus');
  });

  it.each([
    ['cfr_plus', 'quick', "Fastest pass, for rough guidance: 1,500 flop and 4,000 turn iterations (a river spot runs Normal's 9,000). Expected accuracy below Normal. Measured: 11.5% of the pot on a medium flop, 0.94% on a wide turn spot."],
    ['cfr_plus', 'normal', 'Balanced speed and accuracy: 4,000 flop and 9,000 turn and river iterations. Measured: 3.2% of the pot on a medium flop, 0.54% on a wide turn spot.'],
    ['cfr_plus', 'pro', 'Highest accuracy: 11,000 iterations on every street. Measured: 0.49% of the pot on a wide turn spot.'],
    ['discounted', 'quick', 'Stops when exploitability reaches 1% of the pot, or after 500 iterations.'],
    ['discounted', 'normal', 'Stops when exploitability reaches 0.5% of the pot, or after 1000 iterations.'],
    ['discounted', 'pro', 'Stops when exploitability reaches 0.3% of the pot, or after 2000 iterations.'],
    // An unknown preset counts as Normal, and an unknown method as CFR+, as the back end reads one.
    ['discounted', 'toString', 'Stops when exploitability reaches 0.5% of the pot, or after 1000 iterations.'],
    ['dcfr', 'pro', 'Highest accuracy: 11,000 iterations on every street. Measured: 0.49% of the pot on a wide turn spot.'],
  ])('%s, %s: %s', (method, preset, text) => {
    expect(qualityText(preset, method)).toBe(text);
  });

  it.each([
    ['quick', 1, 500],
    ['normal', 0.5, 1000],
    ['pro', 0.3, 2000],
    ['unknown', 0.5, 1000],
  ])('discounted %s: a target of %f percent of the pot, a cap of %i iterations', (preset, target, cap) => {
    expect(discountedPreset(preset)).toEqual({ target, cap });
  });

  it.each([
    ['discounted', 'discounted'],
    ['cfr_plus', 'cfr_plus'],
    [undefined, 'cfr_plus'],
    [null, 'cfr_plus'],
    ['Discounted', 'cfr_plus'],
  ])('%j reads as %s', (v, method) => {
    expect(solveMethodOf(v)).toBe(method);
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
