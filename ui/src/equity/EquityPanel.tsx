// "Equity Analysis" (range and hand equity bars) and the decorative
// "GTO Adjustments" panel.

import { Panel } from '../components/Panel';
import { useWorkspace } from '../workspace/context';
import { heroHandTexts } from '../workspace/spot';
import { equityBar, shownHeroEquity } from './display';

function Bar({ label, value, testId }: { label: string; value: number | null; testId: string }) {
  const bar = equityBar(value);
  return (
    <div className="equity-bar-block" data-testid={testId}>
      <div className="equity-bar-label">{label}</div>
      <div className="equity-bar-values">
        <span data-testid={`${testId}-left`}>{bar.left}</span>
        <span data-testid={`${testId}-right`}>{bar.right}</span>
      </div>
      <div className={`equity-bar${value === null ? ' empty' : ''}`}>
        <span style={{ width: `${bar.fill * 100}%` }} />
      </div>
    </div>
  );
}

export function EquityPanel() {
  const { equity, resultShown, session, spot } = useWorkspace();
  const hero = shownHeroEquity(equity?.state.heroRangeEquity ?? null, resultShown, session.solverHeroEquity);
  const hand = equity?.state.heroHandEquity ?? null;
  // Hole cards whose figure is not known yet still get their bar, with no figure.
  const handUnknown = equity?.unknown === true && heroHandTexts(spot).length === 2;
  return (
    <Panel title="Equity Analysis" testId="equity-panel" className="equity-panel">
      <div className="equity-bars">
        <Bar label="Range Equity" value={hero} testId="range-equity" />
        {hand !== null || handUnknown ? (
          <Bar label="Hand Equity" value={hand} testId="hand-equity" />
        ) : (
          <p className="muted" data-testid="hand-equity-empty">
            Select hero hand for equity
          </p>
        )}
      </div>
    </Panel>
  );
}

const ADJUSTMENTS: readonly { label: string; value: number; text: string }[] = [
  { label: 'Tournament Stage', value: 82, text: 'Late (ICM)' },
  { label: 'Risk Premium', value: 56, text: '12.5%' },
  { label: 'Hero Image', value: 30, text: 'Tight-Aggressive' },
  { label: 'Stack Pressure', value: 75, text: 'High' },
];

export function GtoAdjustmentsPanel() {
  return (
    <Panel title="GTO Adjustments" comingSoon testId="gto-adjustments">
      {ADJUSTMENTS.map((a) => (
        <label key={a.label} className="field">
          <span>
            {a.label} <span className="muted">{a.text}</span>
          </span>
          <input type="range" min={0} max={100} value={a.value} disabled readOnly aria-label={a.label} />
        </label>
      ))}
    </Panel>
  );
}
