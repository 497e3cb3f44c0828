// The frame: top bar, the active screen, and the tab <-> address mapping.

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

  let screen;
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
    default:
      screen = (
        <ErrorBoundary>
          <WorkspaceScreen {...props} />
        </ErrorBoundary>
      );
  }

  return (
    <div className="app">
      <TopBar activeTab={tab} navigate={navigate} />
      <main className="screen" data-testid={`screen-${tab}`}>
        {screen}
      </main>
    </div>
  );
}
