// Turning a finished turn solve's tables into its result: the turn street's
// rows and keys with each action's EV, the rows facing each bet, the path to
// every river deal and every turn node's strategy. The river streets stay in
// the retained solve and are served on request.
#pragma once

#include <span>
#include <vector>

#include "common/records.h"
#include "turn/retained_turn_solve.h"

namespace tevlo {

// Paths (without folds) from the root to each river-dealing Chance node,
// depth first in edge order.
std::vector<TurnPathBundle> turn_path_bundles(const TurnSolveState& state);

// Builds the result, then moves the state into the retained turn solve.
SolveTurnOutput extract_turn_results(TurnSolveState state, double* hero_average = nullptr);

}  // namespace tevlo
