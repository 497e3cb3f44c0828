// The application-wide store shared by every screen.

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { createInitialAppState, type AppState } from './appState';
import { updateAtPath } from './path';
import { publishTestState } from '../shell/testHook';

export type AppStateUpdate = AppState | ((prev: AppState) => AppState);

export interface AppStateContextValue {
  state: AppState;
  setAppState: (next: AppStateUpdate) => void;
  /** Replaces the value at a dotted path ("treeBetSizes.RIVER", "players.0.isVillain"). */
  updateAppState: (path: string, value: unknown) => void;
}

const AppStateContext = createContext<AppStateContextValue | null>(null);

export function AppStateProvider({ children, initial }: { children: ReactNode; initial?: AppState }) {
  const [state, setState] = useState<AppState>(() => initial ?? createInitialAppState());
  const setAppState = useCallback((next: AppStateUpdate) => setState(next), []);
  const updateAppState = useCallback(
    (path: string, value: unknown) => setState((prev) => updateAtPath(prev, path, value)),
    [],
  );
  useEffect(() => publishTestState('app', state), [state]);
  const value = useMemo(() => ({ state, setAppState, updateAppState }), [state, setAppState, updateAppState]);
  return <AppStateContext.Provider value={value}>{children}</AppStateContext.Provider>;
}

export function useAppState(): AppStateContextValue {
  const ctx = useContext(AppStateContext);
  if (!ctx) throw new Error('useAppState must be used within AppStateProvider');
  return ctx;
}
