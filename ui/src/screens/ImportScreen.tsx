// Hand import: shown, not yet working. Nothing here sends a command.

import { Panel } from '../components/Panel';
import type { ScreenProps } from '../shell/routing';

export function ImportScreen(_props: ScreenProps) {
  return (
    <div className="page import-grid" data-testid="import">
      <Panel title="Visual Recognition" comingSoon>
        <div className="drop-area">Drop a table screenshot here</div>
      </Panel>
      <Panel title="Paste Hand History" comingSoon>
        <textarea className="hand-history" placeholder="Paste hand history here..." rows={8} />
        <div className="button-row">
          <button type="button">Parse Hand</button>
          <button type="button">Clear</button>
        </div>
      </Panel>
      <Panel title="File Upload" comingSoon>
        <input type="file" accept=".txt,.json,.hh" aria-label="Hand history file" />
      </Panel>
      <Panel title="Parsed Hand Summary" comingSoon>
        <p className="muted">No hand parsed yet.</p>
      </Panel>
    </div>
  );
}
