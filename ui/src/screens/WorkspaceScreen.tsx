// The workspace: spot entry (ranges, table, board, hand), equity and villain
// analysis, and the solve, strategy and street panels.

import { useMemo, useState } from 'react';
import { Panel } from '../components/Panel';
import type { ScreenProps } from '../shell/routing';
import type { BucketKey } from '../classifier/buckets';
import { bucketClasses } from '../classifier/composition';
import { EquityPanel, GtoAdjustmentsPanel } from '../equity/EquityPanel';
import { SaveSituation } from '../saved/SaveSituation';
import { useWorkspace } from '../workspace/context';
import { HandPanel } from '../workspace/HandPanel';
import { HeroRangePanel } from '../workspace/HeroRangePanel';
import { OpenCardsPanel } from '../workspace/OpenCardsPanel';
import { TablePanel } from '../workspace/TablePanel';
import { TableStatePanel } from '../workspace/TableStatePanel';
import { VillainPanel } from '../workspace/VillainPanel';
import { WorkspaceProvider } from '../workspace/WorkspaceProvider';
import '../workspace/workspace.css';
import { RiverSolveProgress, SolveControls, SolveSessionProvider } from '../solve';
import { StrategyViews } from '../strategy';
import { TreeNavigation } from '../streets';

function WorkspaceLayout() {
  const { board, spot, updateSpot } = useWorkspace();
  const [filter, setFilter] = useState<BucketKey | null>(null);
  const highlight = useMemo(() => (filter && board.length >= 3 ? bucketClasses(board, filter) : null), [filter, board]);

  return (
    <div className="workspace content-grid" data-testid="workspace">
      <div className="column">
        <HeroRangePanel highlight={highlight} />
        <HandPanel />
      </div>
      <div className="column">
        <div className="workspace-bar">
          <SolveControls />
          <SaveSituation />
        </div>
        <Panel
          title="Table"
          testId="table-panel"
          actions={
            <div className="segmented" role="group" aria-label="Game type">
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
        <StrategyViews />
      </div>
      <div className="column">
        <RiverSolveProgress />
        <TreeNavigation />
        <EquityPanel />
        <GtoAdjustmentsPanel />
        <VillainPanel filter={filter} onFilter={setFilter} highlight={highlight} />
        <TableStatePanel />
      </div>
    </div>
  );
}

export function WorkspaceScreen(_props: ScreenProps) {
  return (
    <WorkspaceProvider>
      <SolveSessionProvider>
        <WorkspaceLayout />
      </SolveSessionProvider>
    </WorkspaceProvider>
  );
}
