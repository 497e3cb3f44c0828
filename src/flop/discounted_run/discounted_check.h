// The discounted method's exploitability check: two evaluating traversals of
// its own walk (single precision, the last street batched, one deal of each
// suit class), each giving one player's values under his average strategy
// and under a best response to the other's average strategy.
#pragma once

#include <optional>

#include "common/exploitability.h"
#include "flop/discounted/traversal_step.h"
#include "flop/tables/cfr_tables.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {

// The EVs per unit of the weight of the combo pairs that can meet, as the
// specified check forms them, and the exploitability (the two best responses'
// gains, in chips). Nothing when a cancel cut a traversal short. `base` gives
// the device and the suit classes.
std::optional<ExploitabilityResult> discounted_exploitability(const Engine& e, const CfrTables& tables, double pot,
                                                              const DiscountedTraversal& base);

}  // namespace tevlo
