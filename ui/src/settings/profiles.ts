// Villain profile helpers behind the (not yet enabled) profile editor.

import type { ProfileStats, VillainProfile } from '../state/appState';

/** A profile's id: its name in lower case with white-space runs replaced by "_". */
export function profileIdFromName(name: string): string {
  return name.trim().toLowerCase().replace(/\s+/g, '_');
}

/** The error text for a new profile's name, or null when it can be saved. */
export function newProfileNameError(name: string, profiles: Record<string, VillainProfile>): string | null {
  if (name.trim() === '') return 'Profile name is required.';
  const id = profileIdFromName(name);
  const taken = Object.hasOwn(profiles, id) || Object.values(profiles).some((p) => p.name.trim().toLowerCase() === name.trim().toLowerCase());
  return taken ? 'A profile with this name already exists.' : null;
}

export function statsDiffer(a: ProfileStats, b: ProfileStats): boolean {
  return (Object.keys(a) as (keyof ProfileStats)[]).some((k) => a[k] !== b[k]);
}

/** Option text of the profile selector: "GTO — Balanced Strategy", or the name alone. */
export function profileOptionLabel(p: VillainProfile): string {
  return p.description ? `${p.name} — ${p.description}` : p.name;
}

export const STAT_FIELDS: readonly { group: string; fields: readonly { key: keyof ProfileStats; label: string }[] }[] = [
  { group: 'Core', fields: [{ key: 'vpip', label: 'VPIP' }, { key: 'pfr', label: 'PFR' }, { key: 'threeBet', label: '3Bet %' }] },
  { group: 'Preflop', fields: [{ key: 'ats', label: 'ATS' }, { key: 'foldTo3Bet', label: 'Fold to 3Bet' }] },
  {
    group: 'Postflop',
    fields: [
      { key: 'cbet', label: 'CBet %' },
      { key: 'foldToCbet', label: 'Fold to CBet' },
      { key: 'aggression', label: 'Aggression Factor' },
      { key: 'wtsd', label: 'WTSD' },
    ],
  },
];
