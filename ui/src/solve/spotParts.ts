// The parts of the spot a result was solved with, as the page names them. A
// frozen spot carries them and they are worked out from the request the spot
// would send, so their shape stands apart from both.

export interface SpotKey {
  board: string;
  ranges: string;
  stakes: string;
  /** Each street's sizes the solve uses; null for a street it does not play. */
  sizes: { flop: string | null; turn: string | null; river: string | null };
}
