// The workspace frame. Spot entry, solving and the strategy views fill these
// panels; until then their controls are shown disabled.

import { useLayoutEffect } from 'react';
import { Panel } from '../components/Panel';
import { useAppState } from '../state/store';
import type { ScreenProps } from '../shell/routing';
import { playersOnWorkspaceEntry } from '../workspace/entry';

export function WorkspaceScreen(_props: ScreenProps) {
  const { state, setAppState } = useAppState();

  // Entering without a situation to load starts from the default seats.
  useLayoutEffect(() => {
    setAppState((prev) =>
      prev.pendingSituationToLoad ? prev : { ...prev, players: playersOnWorkspaceEntry(prev.players) },
    );
  }, [setAppState]);

  const villains = state.players.filter((p) => p.isVillain).map((p) => p.id);

  return (
    <div className="workspace content-grid" data-testid="workspace">
      <div className="column">
        <Panel title="Range" comingSoon>
          <p className="muted">Hero range grid (CO)</p>
        </Panel>
        <Panel title="Hand" comingSoon>
          <p className="muted">— —</p>
        </Panel>
      </div>
      <div className="column">
        <Panel
          title="Table"
          comingSoon
          actions={
            <button type="button" className="solve-button" disabled>
              SOLVE
            </button>
          }
        >
          <p className="muted" data-testid="workspace-seats">
            Hero: CO · Villains: {villains.join(', ') || '—'}
          </p>
        </Panel>
        <Panel title="Open Cards" comingSoon>
          <p className="muted">Board and hole cards</p>
        </Panel>
      </div>
      <div className="column">
        <Panel title="Tree Navigation" comingSoon>
          <p className="muted">Tree not loaded.</p>
        </Panel>
        <Panel title="Equity Analysis" comingSoon>
          <p className="muted">Range Equity</p>
        </Panel>
        <Panel title="Villain Analysis" comingSoon>
          <p className="muted">Composition</p>
        </Panel>
      </div>
    </div>
  );
}
