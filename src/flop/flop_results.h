// Turns a solved flop state into the result the flop job returns: the flop
// root's rows with per-combo EVs, the rows one action below it, one
// TurnPathBundle per flop line that reaches the turn (a RiverBundle of
// turn-street rows per turn card) and the deeper flop-street node strategies.
#pragma once

#include "common/records.h"
#include "flop/flop_solve_state.h"

namespace tevlo {

SolveTurnOutput build_flop_results(const FlopSolveState& state);

}  // namespace tevlo
