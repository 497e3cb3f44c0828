// Both players' values under the average strategies below a node of the last
// street, for a batch of contexts at once: the EV walk's work where most of
// it lies (every river card below every turn line).
//
// One pass down the street gives every node's reaches (and the acting
// player's strategies), then the terminal products of each context are
// formed four terminal nodes at a time, then one pass up combines the
// values. Every value equals the node-by-node walk's to the last bit: each
// sum is formed from the same terms in the same order.
#pragma once

#include <cstdint>
#include <span>

#include "flop/tables/cfr_tables.h"
#include "flop/engine/context_batch.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {

// Below this reach sum a side is idle; a node where both sides are idle is
// left at zero.
inline constexpr double kIdleReach = 1e-10;

// True when neither side of one context reaches a node (each side's reach
// summing below kIdleReach, or no units).
bool both_idle(std::span<const double> hero_reach, std::span<const double> villain_reach);

// `node` lies on the last street (b.level + 1 == levels). Reaches and values
// hold the batch's units; the values come zero-filled and stay so for the
// contexts `live` leaves out and those neither side reaches. `as_released`:
// see average_strategy_rows.
void last_street_values(const Engine& e, const CfrTables& t, std::uint64_t node, const ContextBatch& b,
                        std::span<const double> hero_reach, std::span<const double> villain_reach,
                        std::span<double> hero_values, std::span<double> villain_values,
                        std::span<const std::uint8_t> live, bool as_released = false);

}  // namespace tevlo
