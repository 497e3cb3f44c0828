import { Panel } from '../components/Panel';
import { useAppState } from '../state/store';
import type { ScreenProps } from '../shell/routing';

export function SavedScreen(_props: ScreenProps) {
  const { state } = useAppState();
  return (
    <div className="page" data-testid="saved">
      <Panel title="Saved Situations" comingSoon>
        {state.savedSituations.length === 0 && <p className="muted">No saved situations yet.</p>}
      </Panel>
    </div>
  );
}
