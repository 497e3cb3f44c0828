// Preflop chart records.

import type { Scenario } from '../state/appState';

export type ChartPosition = 'UTG' | 'MP' | 'BTN' | 'SB' | 'BB';
export const CHART_POSITIONS: readonly ChartPosition[] = ['UTG', 'MP', 'BTN', 'SB', 'BB'];
export const CHART_DEPTHS: readonly number[] = [10, 15, 20, 25, 30, 50];

/** A class name ("AKs"), or a class name with the percentage it is played. */
export type ChartEntry = string | readonly [string, number];

export interface ChartSource {
  id: string;
  name: string;
  position: ChartPosition;
  stackDepth: number;
  scenario: Scenario;
  vsPosition?: string;
  raiseHands: ChartEntry[];
  callHands: ChartEntry[];
  allinHands?: ChartEntry[];
}
