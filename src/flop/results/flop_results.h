// Turns a solved flop state into the result the flop job returns: the flop
// root's rows with per-combo EVs, the rows one action below it, one
// TurnPathBundle per flop line that reaches the turn (a RiverBundle of
// turn-street rows per turn card) and the deeper flop-street node strategies.
#pragma once

#include "common/records.h"
#include "common/solve_figures.h"
#include "flop/eval/eval_walks.h"
#include "flop/results/flop_solve_state.h"

namespace tevlo {

// `walked`: the last check's capture of its walk under the average
// strategies, taken for the per-combo EVs when it fits (see
// root_action_evs); otherwise they are walked for.
// With figures, the seconds of the EVs and of the rest are noted there.
SolveTurnOutput build_flop_results(const FlopSolveState& state, EvCapture* walked = nullptr,
                                   SolveFigures* figures = nullptr);

}  // namespace tevlo
