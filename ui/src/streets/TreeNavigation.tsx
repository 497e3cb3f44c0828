// The "Tree Navigation" panel: where the user is in the street's tree, the
// moves from here, the range-weighted strategy with its MDF, and the path.

import { useEffect, useState } from 'react';
import { Panel } from '../components/Panel';
import { useSolveSession } from '../solve/session';
import { edgeLabel } from '../strategy/actionKeys';
import { mdfView, weightedFrequencies } from '../strategy/aggregate';
import { signed } from '../strategy/cellView';
import { pathCode } from '../strategy/pathCode';
import { edgeKey } from '../strategy/tree';
import { keptGoneText } from '../solve/keptResult';

function bb(x: number): string {
  return `${x.toFixed(1)}bb`;
}

const stackColor = (x: number) => (x <= 0.01 ? '#ff5555' : '#28d26f');

export function TreeNavigation() {
  const s = useSolveSession();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1400);
    return () => clearTimeout(t);
  }, [copied]);

  const node = s.currentNode;
  const pending = s.world.nav.pending;
  const parent = node?.parentId !== undefined ? s.tree.nodes[node.parentId] : undefined;
  const side = node?.actor === 'villain' ? s.villain : s.hero;
  const keys = node ? node.actions.map(edgeKey) : [];
  const weighted = s.resultShown && node && side.node === node ? weightedFrequencies(side.data, keys) : null;
  const mdf = node ? mdfView(node, parent, weighted, keys) : null;
  const who = node?.actor === 'villain' ? 'Villain' : 'Hero';
  const code = pathCode(s.path.map((e) => e.label));

  const copy = () => {
    if (!node) return;
    const text = `${code}  [id:${node.id}]`;
    const done = () => setCopied(true);
    if (typeof navigator !== 'undefined' && navigator.clipboard) navigator.clipboard.writeText(text).then(done, (e) => console.warn('[tree] copy failed:', e));
  };

  return (
    <Panel title="Tree Navigation" testId="tree-navigation" className="tree-navigation">
      {pending !== null && (
        <div className="pending-card" data-testid="pending-card">
          <div className="pending-card-title">
            🃏 Select {pending === 'turn' ? 'TURN' : 'RIVER'} card
          </div>
          <div className="muted">Pick a card from Open Cards above to continue</div>
        </div>
      )}
      {s.resultShown && s.staleParts.length > 0 && (
        <div className="tree-stale" data-testid="tree-stale">
          The tree and its strategy are those of the previous spot{s.world.frozen?.board ? ` (board ${s.world.frozen.board.join(' ')})` : ''}.
        </div>
      )}
      {s.resultShown && s.world.gone && (
        <div className="street-not-kept" data-testid={s.world.gone === 'room' ? 'result-released' : 'result-not-kept'} role="status">
          {keptGoneText(s.world.kind ?? 'flop', s.world.gone)}
        </div>
      )}
      {s.streetNotKept !== null && (
        <div className="street-not-kept" data-testid="street-not-kept" role="status">
          {s.streetNotKept}
        </div>
      )}
      {s.streetLoading !== null && (
        <div className="street-loading" data-testid="street-loading" role="status">
          <span className="street-loading-spinner" aria-hidden="true" />
          Loading the {s.streetLoading} strategy…
        </div>
      )}
      {!node ? (
        <p className="muted" data-testid="tree-not-loaded">
          Tree not loaded.
        </p>
      ) : (
        <div className="tree-nav-body">
          <section className="tree-section">
            <div className="tree-section-head">
              <span className="tree-label">NODE PATH</span>
              <button type="button" className="tree-copy" title="Copy node ID to clipboard" data-testid="tree-copy" onClick={copy}>
                {copied ? '✓ Copied' : 'Copy'}
              </button>
            </div>
            <code className="tree-path-code" data-testid="tree-path-code">
              {code}
            </code>
            <div className="muted" data-testid="tree-node-id">
              node #{node.id}
            </div>
          </section>

          <section className="tree-section">
            <span className="tree-label">STACKS BEHIND</span>
            <div className="tree-stacks" data-testid="tree-stacks">
              <span>Pot: {bb(node.pot)}</span>
              <span style={{ color: stackColor(node.stacks.hero) }}>Hero: {bb(node.stacks.hero)}</span>
              <span style={{ color: stackColor(node.stacks.villain) }}>Villain: {bb(node.stacks.villain)}</span>
            </div>
          </section>

          {node.actions.length > 0 && (
            <section className="tree-section">
              <div className="tree-actor" data-testid="tree-actor">
                {who} to act
              </div>
              <div className="tree-edges">
                {node.actions.map((edge, g) => {
                  const label = edgeLabel(edge, node, s.tree.nodes[edge.nextNodeId]);
                  const f = weighted?.[keys[g]];
                  return (
                    <button
                      key={g}
                      type="button"
                      className={`tree-edge edge-${edge.type}`}
                      title={f === undefined ? label : `${label} • ${(f * 100).toFixed(1)}%`}
                      data-testid={`tree-edge-${keys[g]}`}
                      onClick={() => s.takeEdge(g)}
                    >
                      {label}
                    </button>
                  );
                })}
              </div>
            </section>
          )}

          {node.actions.length > 0 && s.streetNotKept === null && (
            <section className="tree-section" data-testid="tree-weighted">
              <span className="tree-label">{who} strategy (range-weighted)</span>
              {mdf && (
                <div className="tree-mdf" data-testid="tree-mdf">
                  <div>MDF: {(mdf.mdf * 100).toFixed(1)}%</div>
                  <div>
                    Actual continue: {(mdf.actual * 100).toFixed(1)}% <span className="muted">(call + raises, range-weighted)</span>
                  </div>
                  <div>
                    Deviation: {signed(mdf.deviation * 100, 1)}% <span className="muted">(Y − MDF)</span>
                  </div>
                </div>
              )}
              {weighted &&
                node.actions.map((edge, g) => (
                  <div key={g} className="tree-freq" data-testid={`tree-freq-${keys[g]}`}>
                    <span>{edgeLabel(edge, node, s.tree.nodes[edge.nextNodeId])}</span>
                    <span>{((weighted[keys[g]] ?? 0) * 100).toFixed(1)}%</span>
                  </div>
                ))}
            </section>
          )}
        </div>
      )}

      <section className="tree-section">
        <div className="tree-section-head">
          <span className="tree-label">Path</span>
          <button type="button" disabled={!s.canGoBack} title="Go to previous node" data-testid="tree-back" onClick={s.back}>
            Back
          </button>
        </div>
        <nav className="breadcrumbs" data-testid="tree-breadcrumbs">
          {s.path.map((entry, i) => {
            const last = i === s.path.length - 1;
            return (
              <span key={i} className="crumb-wrap">
                {i > 0 && <span className="crumb-sep">›</span>}
                <button
                  type="button"
                  className={`crumb${last ? ' current' : ''}`}
                  title={last ? `Revert to: ${entry.label}` : `Navigate to: ${entry.label}`}
                  data-testid={`tree-crumb-${i}`}
                  onClick={() => s.goToCrumb(i)}
                >
                  {entry.label}
                </button>
              </span>
            );
          })}
        </nav>
      </section>
    </Panel>
  );
}
