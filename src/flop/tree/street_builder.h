// Builds the betting street of a flop or turn (the river has its own builder,
// river/river_tree.h): checks, bets, calls, raises and folds from a size list,
// with equal continuing states merged, appended to a node arena.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "river/river_tree.h"

namespace tevlo {

// One way a street closes without a fold: its (childless) Chance node and the
// state at the close. The put-in amounts are the street's starting stacks
// minus the stacks at the close.
struct StreetEnd {
    std::uint64_t node = 0;
    double pot = 0.0;
    double hero_stack = 0.0;
    double villain_stack = 0.0;
    double hero_put_in = 0.0;
    double villain_put_in = 0.0;
};

struct StreetTree {
    std::uint64_t root = 0;
    std::vector<StreetEnd> ends;  // in the order their nodes were created
};

// Which open state is expanded next: the flop solve's builder takes the most
// recently created one (so the last action's line is numbered first), the
// turn solve's the first action's line first.
enum class ExpandOrder { LastActionFirst, FirstActionFirst };

struct StreetLimit {
    // Expansion stops once the arena holds this many nodes plus one.
    std::uint64_t node_limit = 0;
    // Also stop creating continuing nodes once the arena holds node_limit
    // nodes (their lines end at once).
    bool cap_new_nodes = false;
};

// A flop street stops expanding once the arena and its own nodes reach this
// many plus one.
inline constexpr std::uint64_t kStreetNodeLimit = 20000000;
// Node limit of the turn solve's turn street and of each river street below it.
inline constexpr std::uint64_t kTurnNodeLimit = 100000;
// Node limit handed to each river street of the flop solve.
inline constexpr std::uint64_t kFlopRiverNodeLimit = 20000000;

// Appends one street starting with the hero to act and nothing put in. Lines
// cut off by the limit end in a Showdown worth nothing. An empty size list
// gives checks, calls and folds only.
StreetTree build_street(std::vector<TreeNode>& arena, double pot, double hero_stack, double villain_stack,
                        std::span<const double> sizes, ExpandOrder order, StreetLimit limit,
                        StateSharing sharing = StateSharing::Merge);

// The flop solve's street builder.
inline StreetTree build_street_tree(std::vector<TreeNode>& arena, double pot, double hero_stack,
                                    double villain_stack, std::span<const double> sizes,
                                    std::uint64_t node_limit = kStreetNodeLimit,
                                    StateSharing sharing = StateSharing::Merge) {
    return build_street(arena, pot, hero_stack, villain_stack, sizes, ExpandOrder::LastActionFirst,
                        {node_limit, false}, sharing);
}

// The turn solve's street builder: both players start with `stack`.
inline StreetTree build_turn_street(std::vector<TreeNode>& arena, double pot, double stack,
                                    std::span<const double> sizes, StateSharing sharing = StateSharing::Merge) {
    return build_street(arena, pot, stack, stack, sizes, ExpandOrder::FirstActionFirst, {kTurnNodeLimit, true},
                        sharing);
}

}  // namespace tevlo
