// The six tabs and the two addresses the page uses ("/help" and "/").

export type TabId = 'workspace' | 'import' | 'ranges' | 'saved' | 'settings' | 'help';

export const TABS: readonly { id: TabId; label: string }[] = [
  { id: 'workspace', label: 'WORKSPACE' },
  { id: 'import', label: 'IMPORT' },
  { id: 'ranges', label: 'RANGES' },
  { id: 'saved', label: 'SAVED' },
  { id: 'settings', label: 'SETTINGS' },
  { id: 'help', label: 'GUIDE' },
];

export type Navigate = (tab: TabId) => void;

export function tabFromPath(path: string): TabId {
  return path === '/help' ? 'help' : 'workspace';
}

export function pathForTab(tab: TabId): string {
  return tab === 'help' ? '/help' : '/';
}

/** What every screen receives from the shell. */
export interface ScreenProps {
  activeTab: TabId;
  navigate: Navigate;
}
