// "Assign range": the built-in chart ranges and the saved ranges, searchable by name.

import { useMemo, useState } from 'react';
import { builtInChartRanges } from '../charts/chartRanges';
import type { RangeRecord } from '../state/appState';
import { pickerMeta, pickerRows, rangeSignature } from './rangeEdit';

interface RangePickerProps {
  current: RangeRecord | null;
  saved: readonly RangeRecord[];
  onChoose: (range: RangeRecord) => void;
  onClose: () => void;
}

export function RangePicker({ current, saved, onChoose, onClose }: RangePickerProps) {
  const [query, setQuery] = useState('');
  const builtIn = useMemo(() => builtInChartRanges(), []);
  const rows = pickerRows(builtIn, saved, query);
  const currentSig = rangeSignature(current);
  return (
    <div className="modal-backdrop" data-testid="range-picker-backdrop" onClick={onClose}>
      <div className="modal range-picker" role="dialog" data-testid="range-picker" onClick={(e) => e.stopPropagation()}>
        <h3>Assign range</h3>
        <input
          type="search"
          className="search"
          placeholder="Search saved ranges..."
          value={query}
          autoFocus
          data-testid="range-picker-search"
          onChange={(e) => setQuery(e.target.value)}
        />
        <div className="range-picker-list">
          {rows.map((r, i) => {
            const meta = pickerMeta(r);
            const active = rangeSignature(r) === currentSig;
            return (
              <button
                key={`${i}-${r.name}`}
                type="button"
                className={`range-picker-row${active ? ' active' : ''}`}
                data-testid={`range-picker-row-${i}`}
                aria-pressed={active}
                onClick={() => onChoose(r)}
              >
                <span className="range-picker-name">{r.name}</span>
                <span className="range-picker-meta">
                  {meta.where} · {meta.scenario}
                </span>
              </button>
            );
          })}
        </div>
      </div>
    </div>
  );
}
