// One traversal of discounted regret minimisation with alternating updates:
// a walk from the root for one player (the traverser) over every runout,
// carrying the opponent's reach down and the traverser's counterfactual
// values up. Only the traverser's regrets and strategy sums change; the
// opponent plays his current (regret-matched) strategy.
//
// Terminals form the traverser's products only, and none where the opponent
// never plays, so a traversal costs about half of a walk that updates both
// players. Chance children run on the worker pool and sums are formed in a
// fixed order, so results do not depend on the thread count.
//
// The tree must give every line its own nodes (StateSharing::PerLine): each
// node is then met once per traversal, so it is discounted once and plays one
// strategy.
#pragma once

#include "flop/discounted/traversal_step.h"
#include "flop/tables/cfr_tables.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {


// Returns early, normally, when solve_cancel_requested is seen. Throws
// std::invalid_argument, changing nothing, when two lines of the tree meet in
// one node (see every_line_apart).
void discounted_traversal(const Engine& e, CfrTables& tables, const DiscountedTraversal& step);

// An evaluating traversal (see DiscountedTraversal::evaluate), which only
// reads the tables.
void discounted_evaluation(const Engine& e, const CfrTables& tables, const DiscountedTraversal& step);

}  // namespace tevlo
