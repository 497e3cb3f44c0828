// A big-blind amount that becomes a number field when clicked: Enter or
// leaving stores it, Escape drops it.

import { useRef, useState, type MouseEvent } from 'react';
import { formatBB, parseAmount } from './seats';

interface AmountFieldProps {
  value: number;
  /** The value the field starts from, when it differs from the one shown. */
  editValue?: number;
  onStore: (v: number) => void;
  title?: string;
  className?: string;
  testId: string;
  label: string;
}

export function AmountField({ value, editValue, onStore, title, className, testId, label }: AmountFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  // A field closed by Enter or Escape may still report a blur as it leaves.
  const open = useRef(false);
  const stop = (e: MouseEvent) => e.stopPropagation();

  if (draft === null) {
    return (
      <button
        type="button"
        className={className}
        title={title}
        data-testid={testId}
        onClick={(e) => {
          stop(e);
          open.current = true;
          setDraft(String(editValue ?? value));
        }}
      >
        {formatBB(value)}bb
      </button>
    );
  }

  const close = () => {
    open.current = false;
    setDraft(null);
  };
  const store = () => {
    if (!open.current) return;
    const v = parseAmount(draft);
    close();
    if (v !== null) onStore(v);
  };
  return (
    <input
      type="number"
      step={1}
      min={0}
      className={`amount-input${className ? ` ${className}` : ''}`}
      aria-label={label}
      data-testid={`${testId}-input`}
      value={draft}
      autoFocus
      onClick={stop}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={store}
      onKeyDown={(e) => {
        if (e.key === 'Enter') store();
        else if (e.key === 'Escape') close();
      }}
    />
  );
}
