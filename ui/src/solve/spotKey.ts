// The key of the spot a result was solved with: its parts, as the page names
// them. A frozen spot carries it and it is worked out from the request the
// spot would send (spotParts.ts), so its shape stands apart from both.

export interface SpotKey {
  board: string;
  ranges: string;
  stakes: string;
  /** Each street's sizes the solve uses; null for a street it does not play. */
  sizes: { flop: string | null; turn: string | null; river: string | null };
}
