// The tables as the discounted walk reads and writes them at one decision
// node and context, whatever their storage (single precision or compact).
#pragma once

#include <span>

#include "flop/discounted/traversal_step.h"
#include "flop/tables/cfr_tables.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {

// The acting player's current strategy (regret matched), action-major:
// action a of entry c at sigma[a * n + c].
void current_strategy(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows,
                      std::size_t n, float* sigma);

// The acting player's average strategy as the solve's result reads it
// (average_strategy_rows: his strategy sums over their total, else his
// positive regrets', else uniform; the level the flop solve releases read as
// released), narrowed to single precision, action-major.
void average_strategy(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows,
                      std::size_t n, float* sigma);

// current_strategy, or average_strategy when the traversal evaluates.
void strategy_for(const DiscountedTraversal& step, const CfrTables& tables, bool hero_side, std::uint8_t level,
                  const TableRows& rows, std::size_t n, float* sigma);

// The traverser's values at one of his decisions when the traversal
// evaluates: under his average strategy `sigma` (the first n of each
// vector) and his best response, the largest child value (the next n).
void evaluate_own(const float* sigma, std::span<const float* const> child_values, std::size_t n,
                  std::span<float> node_values);

// The traverser's updates at one decision node and context: each action's
// regret discounted and moved by the range-weighted difference of that
// action's values (`child_values[a]`) from the node's, and his strategy
// (`sigma`, action-major) added to the average weighted by his floored reach.
void update_traverser_rows(const Engine& e, CfrTables& tables, const DiscountedTraversal& step, const At& at,
                           const float* sigma, std::span<const float* const> child_values,
                           std::span<const float> node_values, std::span<const float> own_reach);

}  // namespace tevlo
