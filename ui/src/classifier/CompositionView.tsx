// "Composition": the focused villain's range against the hero's on the board,
// bucket by bucket; clicking a bucket makes it the grids' filter.

import { SECTIONS, type BucketKey, type SectionKey } from './buckets';
import { sectionTotal, type BucketFigure, type Composition } from './composition';

export type FigureMode = 'pct' | 'count';

/** True when the composition counted no combo (an empty range): it has no shares. */
export function isEmptyComposition(comp: Composition): boolean {
  return Object.values(comp).every((section) => Object.values(section).every((fig) => !fig || fig.combos === 0));
}

/** A bucket's share or count; an empty range has no shares ("—"). */
export function figureText(fig: BucketFigure | undefined, mode: FigureMode, empty = false): string {
  if (mode === 'pct' && empty) return '—';
  if (!fig) return mode === 'pct' ? '0.0%' : '0';
  return mode === 'pct' ? `${fig.pct.toFixed(1)}%` : String(fig.combos);
}

interface CompositionViewProps {
  villain: Composition;
  hero: Composition;
  mode: FigureMode;
  active: BucketKey | null;
  onBucket: (bucket: BucketKey | null) => void;
}

// Two columns: made hands (VALUE above SHOWDOWN), then DRAWS above AIR.
const COLUMNS: readonly SectionKey[][] = [['VALUE', 'SHOWDOWN'], ['DRAWS', 'AIR']];

export function CompositionView({ villain, hero, mode, active, onBucket }: CompositionViewProps) {
  const vEmpty = isEmptyComposition(villain);
  const hEmpty = isEmptyComposition(hero);
  return (
    <div className="composition" data-testid="composition">
      <div className="composition-head">
        <span className="subhead">Composition</span>
        <span className="muted small">V / H</span>
      </div>
      <div className="composition-columns">
        {COLUMNS.map((col) => (
          <div key={col.join('-')} className="composition-column">
            {col.map((key) => {
              const section = SECTIONS.find((s) => s.key === key)!;
              return (
                <div key={key} className="composition-section" data-testid={`composition-${key}`}>
                  <div className="composition-section-head">
                    <span>{key}</span>
                    <span data-testid={`composition-total-${key}`}>
                      {figureText(sectionTotal(villain, key), mode, vEmpty)} / {figureText(sectionTotal(hero, key), mode, hEmpty)}
                    </span>
                  </div>
                  {section.buckets.map((b) => {
                    const isActive = active === b.key;
                    return (
                      <button
                        key={b.key}
                        type="button"
                        className={`composition-row${isActive ? ' active' : ''}`}
                        title={isActive ? `Clear filter: ${b.label}` : `Highlight ${b.label} in matrix`}
                        data-testid={`bucket-${b.key}`}
                        onClick={() => onBucket(isActive ? null : b.key)}
                      >
                        <span className="composition-label">{b.label}</span>
                        <span className="composition-figures">
                          {figureText(villain[key][b.key], mode, vEmpty)} / {figureText(hero[key][b.key], mode, hEmpty)}
                        </span>
                      </button>
                    );
                  })}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}
