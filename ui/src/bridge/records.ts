// JSON shapes exchanged with the back end: command inputs and replies.

export interface ActionResult {
  action: string;
  frequency: number;
  /** Null where the action has no EV (no opponent reaches the node with this combo). */
  ev: number | null;
}

export interface ComboResult {
  combo: string;
  actions: ActionResult[];
  equity: number;
}

export interface TurnNodeStrategy {
  path_keys: string[];
  is_hero: boolean;
  action_keys: string[];
  combos: ComboResult[];
  hero_weights: number[];
  villain_weights: number[];
}

/** The river solve's reply: a bundle without action keys. */
export interface SolveOutput {
  hero: ComboResult[];
  villain: ComboResult[];
  hero_facing_bet: ComboResult[];
  hero_facing_bet_by_bet: ComboResult[][];
  villain_facing_bet_by_bet: ComboResult[][];
  river_node_strategies: TurnNodeStrategy[];
}

export interface RiverBundle extends SolveOutput {
  action_keys: string[];
}

export interface TurnPathBundle {
  path_keys: string[];
  river_bundles: RiverBundle[];
}

export interface SolveTurnOutput {
  turn_hero: ComboResult[];
  turn_villain_after_check: ComboResult[];
  turn_hero_facing_bet_by_bet: ComboResult[][];
  turn_villain_by_hero_bet_by_bet: ComboResult[][];
  turn_action_keys: string[];
  river_cards: string[];
  river_bundles: RiverBundle[];
  turn_path_bundles: TurnPathBundle[];
  turn_node_strategies: TurnNodeStrategy[];
}

/** Input of `solve` (river spot, five board cards). */
export interface SolveInput {
  hero_range: string[];
  villain_range: string[];
  board: string[];
  pot: number;
  stack: number;
  bet_sizes: number[];
  iterations?: number | null;
  log_every?: number | null;
  warmup_iters?: number | null;
  debug_cfr_full_trace?: boolean | null;
  reset_accumulators_at?: number | null;
  hero_range_weights?: number[];
  villain_range_weights?: number[];
}

/** How a flop or turn solve iterates. */
export type SolveMethodName = 'cfr_plus' | 'discounted';

/** Input of `solve_flop` (three board cards). */
export interface SolveFlopInput {
  hero_range: string[];
  villain_range: string[];
  board: string[];
  pot: number;
  stack: number;
  flop_bet_sizes?: number[];
  turn_bet_sizes?: number[];
  river_bet_sizes?: number[];
  iterations?: number | null;
  warmup_iters?: number | null;
  /** "cfr_plus" when absent; "discounted" makes `iterations` a cap. */
  method?: SolveMethodName | null;
  /** Percent of the pot the discounted method stops at; only with "discounted". */
  target_exploitability?: number | null;
  hero_range_weights?: number[];
  villain_range_weights?: number[];
}

/** Input of `solve_turn` (four board cards). */
export interface SolveTurnInput {
  hero_range: string[];
  villain_range: string[];
  board: string[];
  pot: number;
  stack: number;
  turn_bet_sizes?: number[];
  river_bet_sizes?: number[];
  iterations?: number | null;
  warmup_iters?: number | null;
  /** "cfr_plus" when absent; "discounted" makes `iterations` a cap. */
  method?: SolveMethodName | null;
  /** Percent of the pot the discounted method stops at; only with "discounted". */
  target_exploitability?: number | null;
  log_every?: number | null;
  fixed_river_cards?: string[];
  hero_range_weights?: number[];
  villain_range_weights?: number[];
}

export type SolveStatus =
  | { status: 'running' }
  | { status: 'idle' }
  | { status: 'complete'; result: SolveTurnOutput; solve_id?: string }
  | { status: 'failed'; error: string };

/** The identity of each retained solve (the `solve_id` its status named), null when none is held. */
export interface RetainedSolves {
  flop: string | null;
  turn: string | null;
  /** The name of the flop bundle stores' fill (a flop solve's `solve_id`, or a load's import), null when unnamed. */
  flop_bundles?: string | null;
  /** How many times the flop bundle stores have been filled. */
  flop_bundle_fills?: number;
  /** The last kept result of each street let go to make room for a solve in this run. */
  released?: { flop: string | null; turn: string | null };
  /** The text every identity of this run of the back end begins with, before its "-". */
  run?: string;
}

/** `get_solve_convergence` while (or after) a discounted solve runs its loop; null otherwise. */
export interface SolveConvergence {
  method: 'discounted';
  target_exploitability: number;
  /** Null before the first check. */
  exploitability_pct: number | null;
  /** The iteration the last check followed. */
  checked_at: number;
}

/** [current iteration, total iterations]. */
export type SolverProgress = [number, number];

export interface RangeEquityInput {
  hero_range: string[];
  villain_ranges: string[][];
  board: string[];
  hero_hand?: string[] | null;
}

export interface RangeEquityOutput {
  hero_range_equity: number | null;
  hero_hand_equity: number | null;
  villain_equities: (number | null)[];
  per_hand_equities: Record<string, number | null>;
}

/** One entry of `list_saved_situations`. */
export interface SavedSituationEntry {
  id: string;
  name: string;
  createdAt: number | null;
  street: string;
  board: unknown[];
  solved: boolean;
  fileSize: number;
  /** Listed from the older, read-only folder. */
  legacy?: boolean;
  /** The document's stopped solve: {iteration, total}, or null. */
  stoppedAt?: unknown;
}

export interface LocalNodeEv {
  hero_ev: Record<string, number | null>;
  villain_ev: Record<string, number | null>;
}

export interface ExternalSolverResult {
  [key: string]: unknown;
}

/** `load_situation` with holdFlopBundles: the document without the flop bundles at its end, and the name they are held by. */
export interface LoadedSituation {
  document: string;
  /** Null when the document carried no flop bundles at its end. */
  flopBundlesHeld: string | null;
  /** The length of the whole file's text, bundles and all; null when not told. */
  fileTextLength: number | null;
}

/** `save_situation` with the stores' bundles: the length of the text written, bundles and all. */
export interface SavedWithFlopBundles {
  fileTextLength: number;
}

/** `import_held_flop_bundles`: the name of the stores' fill the import made. */
export interface HeldBundlesImport {
  flopBundlesId: string;
}
