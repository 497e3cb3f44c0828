// The last street of a discounted traversal for a run of contexts at once
// (the river cards below one turn line, say): one pass down the street gives
// every node's reaches and the current strategies, the terminal products of
// each context are formed eight terminal nodes at a time, and one pass up
// combines the traverser's values and updates his regrets and strategy sums.
// Each context's figures are those a walk of that context alone would give,
// up to the order of additions inside the terminal products.
#pragma once

#include <cstdint>
#include <span>

#include "flop/discounted/traversal_step.h"
#include "flop/tables/cfr_tables.h"
#include "flop/engine/context_batch.h"
#include "flop/engine/engine_walk.h"
#include "flop/engine/traversal_counters.h"

namespace tevlo {

// `node` lies on the last street. `own` and `opp` hold the batch's units of
// the traverser and the opponent; `values` (the traverser's) come
// zero-filled and stay so for the contexts `live` leaves out and those the
// opponent does not reach.
void discounted_last_street(const Engine& e, CfrTables& tables, const DiscountedTraversal& step, std::uint64_t node,
                            const ContextBatch& b, std::span<const float> own, std::span<const float> opp,
                            std::span<float> values, std::span<const std::uint8_t> live, CounterTally& tally);

// Whether the batched pass can serve this solve (combo units, no repeated
// combos, no class-weighted deal); otherwise walk node by node.
bool discounted_last_street_applies(const Engine& e);

}  // namespace tevlo
