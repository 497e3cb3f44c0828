// "Table State": a summary of the seats.

import { Panel } from '../components/Panel';
import { useAppState } from '../state/store';
import { tableStats } from './seats';

export function TableStatePanel() {
  const { state } = useAppState();
  const stats = tableStats(state.players);
  return (
    <Panel title="Table State" testId="table-state" className="table-state">
      <dl className="stat-list">
        <dt>Players</dt>
        <dd>5 / 24</dd>
        <dt>Avg. Stack</dt>
        <dd data-testid="avg-stack">{stats.avgStack.toFixed(1)}bb</dd>
        <dt>Min Stack</dt>
        <dd data-testid="min-stack">{stats.minStack.toFixed(1)}bb</dd>
        <dt>Position</dt>
        <dd>CO</dd>
      </dl>
    </Panel>
  );
}
