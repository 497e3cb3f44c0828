// The turn solve's game tree: the turn street, and below every way it closes
// without a fold one river street per river card, all in one node arena.
//
// The turn street is expanded depth first, first action first, so node
// numbers follow the lines of play; equal continuing states are merged.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "flop/flop_tree.h"
#include "river/river_tree.h"

namespace tevlo {

// Node limit of the turn street and of each river street below it.
inline constexpr std::uint64_t kTurnNodeLimit = 100000;

struct TurnTree {
    GameTree tree;                // root 0
    std::vector<StreetEnd> ends;  // the turn street's closing nodes, in creation order
};

// Both players start with `stack`. The size lists must not be empty.
// river_count 0 leaves every closing Chance node without children.
TurnTree build_turn_tree(double pot, double stack, std::span<const double> turn_sizes,
                         std::span<const double> river_sizes, std::uint64_t river_count);

}  // namespace tevlo
