// The workspace: spot entry (ranges, table, board, hand), equity and villain
// analysis, and the solve, strategy and street panels.
//
// Three columns sized for a 1440 x 900 window: the large grid (a player's
// range, or the strategy of the player to act) with the equity and per-hand
// details under it; the solve controls, table, cards, tree and hand; the
// villain's analysis and the table state.

import { useMemo, useState } from 'react';
import { Panel } from '../components/Panel';
import type { ScreenProps } from '../shell/routing';
import type { BucketKey } from '../classifier/buckets';
import { bucketClasses } from '../classifier/composition';
import { EquityPanel, GtoAdjustmentsPanel } from '../equity/EquityPanel';
import { SaveSituation } from '../saved/SaveSituation';
import { useWorkspace } from '../workspace/context';
import { FirstSteps } from '../workspace/FirstSteps';
import { HandPanel } from '../workspace/HandPanel';
import { HeroRangePanel } from '../workspace/HeroRangePanel';
import { OpenCardsPanel } from '../workspace/OpenCardsPanel';
import { TablePanel } from '../workspace/TablePanel';
import { TableStatePanel } from '../workspace/TableStatePanel';
import { VillainPanel } from '../workspace/VillainPanel';
import { WorkspaceProvider } from '../workspace/WorkspaceProvider';
import '../workspace/workspace.css';
import { SolveControls, SolveError, SolveSessionProvider, SolveStatus } from '../solve';
import { StrategyFooter, StrategyToolbar, StrategyViews } from '../strategy';
import { TreeNavigation } from '../streets';

function WorkspaceLayout({ openSettings }: { openSettings: () => void }) {
  const { board, spot, updateSpot, resultShown } = useWorkspace();
  const [filter, setFilter] = useState<BucketKey | null>(null);
  const highlight = useMemo(() => (filter && board.length >= 3 ? bucketClasses(board, filter) : null), [filter, board]);

  return (
    <div className="workspace workspace-columns" data-testid="workspace">
      <div className="column column-grid">
        <HeroRangePanel highlight={highlight} toolbar={<StrategyToolbar />} footer={(side) => <StrategyFooter side={side} />} />
        <EquityPanel />
        <StrategyViews />
      </div>
      <div className={`column column-spot${resultShown ? ' solved' : ''}`}>
        <div className="workspace-bar">
          <SolveControls openSettings={openSettings} />
          <SaveSituation />
          <SolveStatus />
        </div>
        <SolveError />
        <FirstSteps />
        <Panel
          title="Table"
          testId="table-panel"
          className="table-panel"
          actions={
            <div className="segmented small-segmented" role="group" aria-label="Game type">
              {(['cash', 'tournament'] as const).map((g) => (
                <button
                  key={g}
                  type="button"
                  className={spot.gameType === g ? 'active' : undefined}
                  data-testid={`game-type-${g}`}
                  onClick={() => updateSpot((s) => ({ ...s, gameType: g }))}
                >
                  {g === 'cash' ? 'Cash' : 'Tournament'}
                </button>
              ))}
            </div>
          }
        >
          <TablePanel />
        </Panel>
        <OpenCardsPanel />
        <TreeNavigation />
        <HandPanel />
      </div>
      <div className="column column-side">
        <VillainPanel filter={filter} onFilter={setFilter} highlight={highlight} />
        <TableStatePanel />
        <GtoAdjustmentsPanel />
      </div>
    </div>
  );
}

export function WorkspaceScreen({ navigate }: ScreenProps) {
  return (
    <WorkspaceProvider>
      <SolveSessionProvider>
        <WorkspaceLayout openSettings={() => navigate('settings')} />
      </SolveSessionProvider>
    </WorkspaceProvider>
  );
}
