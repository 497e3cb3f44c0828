// The EV of every action at every decision node of a solved river tree, for
// every combo of the acting player: the value of taking the action there and
// then following the average strategies, in chips for that combo, averaged
// over the opponent combos that reach the node and can meet it. Computed once
// from the final strategies: a top-down pass for the reach of every combo, one
// round of showdown products (from prefix sums in hand-strength order where
// the strengths explain the matrix) and a bottom-up pass for the values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "river/equity_matrix.h"
#include "river/river_cfr_maps.h"
#include "river/river_tree.h"

namespace tevlo {

// One visit per path from the root to a decision node, in pre-order with the
// edges of a node in edge order; a node reached on two paths has two visits,
// each with its own reach and so its own EVs. Visit 0 is the root.
struct RiverActionEvs {
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

    std::vector<std::uint64_t> node;         // tree node of each visit
    std::vector<std::uint64_t> first_edge;   // visits + 1 entries into child
    std::vector<std::uint64_t> child;        // per edge: visit of its child, kNone if not a decision
    std::vector<std::uint64_t> first_value;  // visits + 1 entries into ev
    // Per visit, acting combo-major: one EV per edge. NaN where the combo
    // meets no opponent reach at the visit (no EV exists).
    std::vector<double> ev;
};

// h = hero_weights.size() and v = villain_weights.size(); the pair table holds
// h x v pairs. Weights are the range weights (0 for a combo merged into
// another: it still gets EVs, from its own strategies). The strategies are
// read as the pairwise EV walks read them: normalised, uniform where a map has
// no entry. The hand strengths, when given, only make it faster.
RiverActionEvs river_action_evs(const GameTree& tree, const PairTable& table,
                                std::span<const double> hero_weights,
                                std::span<const double> villain_weights,
                                const AverageStrategyMap& hero, const AverageStrategyMap& villain,
                                std::span<const std::uint32_t> hero_strength = {},
                                std::span<const std::uint32_t> villain_strength = {});

// Visit of the child of a visit's edge, or kNone (no such visit or edge, or a
// terminal child).
std::uint64_t child_visit(const RiverActionEvs& evs, std::uint64_t visit, std::size_t edge);

// The EVs of one combo's actions at a visit, one per edge; empty when the
// visit or the combo does not exist.
std::span<const double> combo_action_evs(const RiverActionEvs& evs, std::uint64_t visit,
                                         std::uint64_t combo);

}  // namespace tevlo
