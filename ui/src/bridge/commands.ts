// Typed wrappers of the back-end commands and events the page uses.
// Argument keys are exactly those the back end reads.

import { invokeCommand, KEPT_RESULT_RELEASED, listenEvent, SOLVE_FLOP_RESULT, SOLVE_TURN_RESULT, type EventHandler } from './commandClient';
import type {
  HeldBundlesImport,
  LoadedSituation,
  LocalNodeEv,
  RangeEquityInput,
  RangeEquityOutput,
  RetainedSolves,
  RiverBundle,
  SavedSituationEntry,
  SavedWithFlopBundles,
  SolveFlopInput,
  SolveInput,
  SolveOutput,
  SolveConvergence,
  SolverProgress,
  SolveStatus,
  SolveTurnInput,
  SolveTurnOutput,
} from './records';

export const commands = {
  solve: (input: SolveInput) => invokeCommand<SolveOutput>('solve', { input }),
  solve_flop: (input: SolveFlopInput) => invokeCommand<string>('solve_flop', { input }),
  solve_turn: (input: SolveTurnInput) => invokeCommand<string>('solve_turn', { input }),
  cancel_solve: () => invokeCommand<null>('cancel_solve'),
  get_flop_solve_status: () => invokeCommand<SolveStatus>('get_flop_solve_status'),
  get_turn_solve_status: () => invokeCommand<SolveStatus>('get_turn_solve_status'),
  get_solver_progress: () => invokeCommand<SolverProgress>('get_solver_progress'),
  /** The last flop or turn solve's convergence when it is a discounted one, else null. */
  get_solve_convergence: () => invokeCommand<SolveConvergence | null>('get_solve_convergence'),

  save_situation: (id: string, payload: string) => invokeCommand<null>('save_situation', { id, payload }),
  /**
   * Saves a document ending with "flopBundles":null; the back end writes its bundle stores' export there,
   * only while the stores hold the fill named `fill` (refused otherwise), and answers the written text's length.
   */
  save_situation_with_flop_bundles: (id: string, payload: string, fill: string) =>
    invokeCommand<SavedWithFlopBundles | null>('save_situation', { id, payload, flopBundlesFromStores: true, flopBundlesId: fill }),
  load_situation: (id: string) => invokeCommand<string>('load_situation', { id }),
  /**
   * Loads a document; flop bundles at its end are left out of the reply and held by the back end, not yet
   * imported: `import_held_flop_bundles` imports them once the document is found usable, else they are released.
   */
  load_situation_holding_flop_bundles: (id: string) =>
    invokeCommand<LoadedSituation | string>('load_situation', { id, holdFlopBundles: true }),
  /** Imports the bundles a load held; answers the name of the stores' fill the import made. */
  import_held_flop_bundles: (held: string) => invokeCommand<HeldBundlesImport>('import_held_flop_bundles', { held }),
  release_held_flop_bundles: (held: string) => invokeCommand<null>('release_held_flop_bundles', { held }),
  delete_situation: (id: string) => invokeCommand<null>('delete_situation', { id }),
  list_saved_situations: () => invokeCommand<SavedSituationEntry[]>('list_saved_situations'),
  export_flop_bundles: () => invokeCommand<string>('export_flop_bundles'),
  import_flop_bundles: (data: string) => invokeCommand<null>('import_flop_bundles', { data }),

  get_flop_river_bundle: (pathKeys: string[], turnCard: string) =>
    invokeCommand<RiverBundle | null>('get_flop_river_bundle', { pathKeys, turnCard }),
  get_turn_river_bundle: (turnSubPathKeys: string[], riverCard: string) =>
    invokeCommand<RiverBundle | null>('get_turn_river_bundle', { turnSubPathKeys, riverCard }),
  get_flop_river_card_bundle: (pathKeys: string[], turnCard: string, turnSubPathKeys: string[], riverCard: string) =>
    invokeCommand<RiverBundle | null>('get_flop_river_card_bundle', { pathKeys, turnCard, turnSubPathKeys, riverCard }),
  get_local_node_ev: (pathKeys: string[], turnCard: string, riverCard: string | null, turnSubPathKeys: string[]) =>
    invokeCommand<LocalNodeEv | null>(
      'get_local_node_ev',
      riverCard === null ? { pathKeys, turnCard, turnSubPathKeys } : { pathKeys, turnCard, riverCard, turnSubPathKeys },
    ),
  get_local_node_ev_turn: (riverCard: string, turnSubPathKeys: string[]) =>
    invokeCommand<LocalNodeEv | null>('get_local_node_ev_turn', { riverCard, turnSubPathKeys }),
  /** The identities of the flop and turn solves the back end holds now (null: none). */
  get_retained_solves: () => invokeCommand<RetainedSolves>('get_retained_solves'),

  compute_range_equity: (input: RangeEquityInput) => invokeCommand<RangeEquityOutput>('compute_range_equity', { input }),
};

export function onSolveFlopResult(handler: EventHandler<SolveTurnOutput>): Promise<() => void> {
  return listenEvent<SolveTurnOutput>(SOLVE_FLOP_RESULT, handler);
}

export function onSolveTurnResult(handler: EventHandler<SolveTurnOutput>): Promise<() => void> {
  return listenEvent<SolveTurnOutput>(SOLVE_TURN_RESULT, handler);
}

/** The back end let a kept flop or turn result go to make room for the solve starting. */
export interface KeptResultReleased {
  street: 'flop' | 'turn';
  solve_id: string;
}

export function onKeptResultReleased(handler: EventHandler<KeptResultReleased>): Promise<() => void> {
  return listenEvent<KeptResultReleased>(KEPT_RESULT_RELEASED, handler);
}
