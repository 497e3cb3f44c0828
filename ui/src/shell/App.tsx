// The frame: top bar, the active screen, and the tab <-> address mapping.
//
// The workspace stays mounted once opened and is only hidden while another
// tab is shown: its board, ranges, result, tree position and a running
// solve's wait are the player's work, and a look at Settings must not cost them.

import { useCallback, useEffect, useState } from 'react';
import { TopBar } from './TopBar';
import { ErrorBoundary } from './ErrorBoundary';
import { pathForTab, tabFromPath, type TabId } from './routing';
import { publishTestState } from './testHook';
import { WorkspaceScreen } from '../screens/WorkspaceScreen';
import { ImportScreen } from '../screens/ImportScreen';
import { RangesScreen } from '../screens/RangesScreen';
import { SavedScreen } from '../screens/SavedScreen';
import { SettingsScreen } from '../screens/SettingsScreen';
import { GuideScreen } from '../screens/GuideScreen';

const OTHER_TABS: ReadonlySet<TabId> = new Set<TabId>(['ranges', 'import', 'settings', 'help', 'saved']);

export function App() {
  const [tab, setTab] = useState<TabId>(() => tabFromPath(window.location.pathname));

  // The address follows the tab by replacement, never by new history entries.
  useEffect(() => {
    const path = pathForTab(tab);
    if (window.location.pathname !== path) window.history.replaceState(window.history.state, '', path);
    publishTestState('tab', tab);
  }, [tab]);

  useEffect(() => {
    const onPop = () => setTab(tabFromPath(window.location.pathname));
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, []);

  useEffect(() => {
    document.documentElement.dataset.tevloReady = 'true';
  }, []);

  const navigate = useCallback((next: TabId) => setTab(next), []);
  const props = { activeTab: tab, navigate };
  const onWorkspace = tab === 'workspace' || !OTHER_TABS.has(tab);
  const [workspaceOpened, setWorkspaceOpened] = useState(onWorkspace);
  if (onWorkspace && !workspaceOpened) setWorkspaceOpened(true);

  let screen = null;
  switch (tab) {
    case 'ranges':
      screen = <RangesScreen {...props} />;
      break;
    case 'import':
      screen = <ImportScreen {...props} />;
      break;
    case 'settings':
      screen = <SettingsScreen {...props} />;
      break;
    case 'help':
      screen = <GuideScreen {...props} />;
      break;
    case 'saved':
      screen = <SavedScreen {...props} />;
      break;
  }

  return (
    <div className="app">
      <TopBar activeTab={tab} navigate={navigate} />
      <main className="screen" data-testid={`screen-${tab}`}>
        {workspaceOpened && (
          <div className="screen-kept" hidden={!onWorkspace} data-testid="workspace-kept">
            <ErrorBoundary>
              <WorkspaceScreen {...props} />
            </ErrorBoundary>
          </div>
        )}
        {screen}
      </main>
    </div>
  );
}
