// The traverser's table updates at one decision node and context, shared by
// the node-by-node walk and the batched last street.
#pragma once

#include <span>

#include "flop/discounted/traversal_step.h"
#include "flop/engine/cfr_tables.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {

// The traverser's updates at one decision node and context: each action's
// regret discounted and moved by the range-weighted difference of that
// action's values (`child_values[a]`) from the node's, and his strategy
// (`sigma`, action-major) added to the average weighted by his floored reach.
void update_traverser_rows(const Engine& e, CfrTables& tables, const DiscountedTraversal& step, const At& at,
                           const float* sigma, std::span<const double* const> child_values,
                           std::span<const double> node_values, std::span<const double> own_reach);

}  // namespace tevlo
