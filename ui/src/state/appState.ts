// The page's one application-wide state: its shape and its start values.
// Nothing here is persisted; every start begins from createInitialAppState().

import { defaultTreeBetSizes, type TreeBetSizes } from '../settings/betSizes';
import type { SolveMethod, SolveQuality } from '../settings/solveQuality';
import type { SituationDocument, SituationListEntry } from './situation';

export type Scenario = 'open' | 'vs_open' | 'vs_3bet';

/** A range: hand classes (upper case) or hand texts mapped to a weight; in the range when above 0. */
export interface RangeRecord {
  name: string;
  position: string;
  stackDepth: number;
  scenario: Scenario;
  vsPosition?: string;
  hands: Record<string, number>;
}

export interface ProfileStats {
  vpip: number;
  pfr: number;
  threeBet: number;
  ats: number;
  foldTo3Bet: number;
  cbet: number;
  foldToCbet: number;
  aggression: number;
  wtsd: number;
}

export interface VillainProfile {
  id: string;
  name: string;
  description: string;
  isDefault: boolean;
  stats: ProfileStats;
}

export interface Player {
  id: string;
  position: string;
  stackBB: number;
  profile: string;
  range: RangeRecord | null;
  isVillain: boolean;
}

export interface TournamentSettings {
  totalPlayers: number;
  buyIn: number;
  startingStack: number;
  payouts: { placesPaid: number; minCash: number; firstPrize: number; structure: string };
  icmStages: { bubble: number; itm: number; finalTable: number };
}

export interface AppState {
  villainProfiles: Record<string, VillainProfile>;
  activeVillainProfileId: string;
  villainDraftStats: ProfileStats;
  savedRanges: RangeRecord[];
  savedSituations: SituationListEntry[];
  pendingSituationToLoad: SituationDocument | null;
  players: Player[];
  tournament: TournamentSettings;
  treeBetSizes: TreeBetSizes;
  solveQuality: SolveQuality;
  /** How flop and turn solves iterate: CFR+ (initial) or the discounted method, to a target. */
  solveMethod: SolveMethod;
  solverCfrIterations: number;
  solverCfrWarmup: number;
  rakePercent: number;
  stackSizeBB: number;
  rakeCapBB: number;
  antePct: number;
  memoryMode: string;
}

export function heroTestRange(): RangeRecord {
  return {
    name: 'CO Open (test)',
    position: 'CO',
    stackDepth: 100,
    scenario: 'open',
    hands: { AdKh: 1, '7h6h': 1, JdTd: 1, '5s5c': 1, Qd9c: 1 },
  };
}

export function villainTestRange(): RangeRecord {
  return {
    name: 'BTN vs CO (test)',
    position: 'BTN',
    stackDepth: 100,
    scenario: 'vs_open',
    vsPosition: 'CO',
    hands: { AcQs: 1, Ah5s: 1, '8d7d': 1, Jc8c: 1, '2s2h': 1 },
  };
}

function profile(
  id: string,
  name: string,
  description: string,
  s: [number, number, number, number, number, number, number, number, number],
): VillainProfile {
  const [vpip, pfr, threeBet, ats, foldTo3Bet, cbet, foldToCbet, aggression, wtsd] = s;
  return {
    id,
    name,
    description,
    isDefault: true,
    stats: { vpip, pfr, threeBet, ats, foldTo3Bet, cbet, foldToCbet, aggression, wtsd },
  };
}

export function defaultVillainProfiles(): Record<string, VillainProfile> {
  return {
    gto_standard: profile('gto_standard', 'GTO', 'Balanced Strategy', [24, 20, 8, 0, 50, 70, 50, 2.5, 50]),
    tag_standard: profile('tag_standard', 'TAG', 'Tight Aggressive', [22, 18, 7, -2, 55, 65, 48, 2.2, 45]),
    lag_standard: profile('lag_standard', 'LAG', 'Loose Aggressive', [30, 25, 10, 2, 45, 78, 40, 3, 60]),
    fish_passive: profile('fish_passive', 'Fish', 'Passive', [40, 10, 3, 1, 60, 60, 55, 1.5, 75]),
  };
}

function seat(id: string, stackBB: number, profileId: string, range: RangeRecord | null, isVillain: boolean): Player {
  return { id, position: id, stackBB, profile: profileId, range, isVillain };
}

export function defaultPlayers(): Player[] {
  return [
    seat('BTN', 120, 'tag_standard', villainTestRange(), true),
    seat('SB', 45, 'fish_passive', null, true),
    seat('BB', 100, 'gto_standard', null, true),
    seat('UTG', 125, 'gto_standard', null, true),
    seat('MP', 60, 'tag_standard', null, true),
    seat('LJ', 70, 'gto_standard', null, true),
    seat('HJ', 95, 'lag_standard', null, true),
    seat('CO', 100, 'gto_standard', heroTestRange(), false),
  ];
}

export function createInitialAppState(): AppState {
  const villainProfiles = defaultVillainProfiles();
  const activeVillainProfileId = 'gto_standard';
  return {
    villainProfiles,
    activeVillainProfileId,
    villainDraftStats: { ...villainProfiles[activeVillainProfileId].stats },
    savedRanges: [],
    savedSituations: [],
    pendingSituationToLoad: null,
    players: defaultPlayers(),
    tournament: {
      totalPlayers: 8,
      buyIn: 100,
      startingStack: 100,
      payouts: { placesPaid: 2, minCash: 2, firstPrize: 5, structure: 'top_heavy' },
      icmStages: { bubble: 3, itm: 2, finalTable: 1 },
    },
    treeBetSizes: defaultTreeBetSizes(),
    solveQuality: 'normal',
    solveMethod: 'cfr_plus',
    solverCfrIterations: 1000,
    solverCfrWarmup: 0,
    rakePercent: 5,
    stackSizeBB: 100,
    rakeCapBB: 10,
    antePct: 1,
    memoryMode: 'Auto',
  };
}
