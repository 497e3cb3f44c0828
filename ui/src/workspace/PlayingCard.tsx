// One card face: rank and suit symbol, coloured by suit.

import type { ReactNode } from 'react';
import { suitSymbol } from './cards';

const SUIT_CLASS: Record<string, string> = { s: 'suit-s', h: 'suit-h', d: 'suit-d', c: 'suit-c' };

interface PlayingCardProps {
  /** "Ts"; null shows an empty slot. */
  text: string | null;
  width?: number;
  height?: number;
  placeholder?: ReactNode;
}

export function PlayingCard({ text, width, height, placeholder }: PlayingCardProps) {
  const style = width && height ? { width, height } : undefined;
  if (!text) {
    return (
      <span className="card card-empty" style={style}>
        {placeholder}
      </span>
    );
  }
  return (
    <span className={`card ${SUIT_CLASS[text[1]] ?? ''}`} style={style} data-card={text}>
      <span className="card-rank">{text[0]}</span>
      <span className="card-suit">{suitSymbol(text[1])}</span>
    </span>
  );
}
