// The game tree of a multi-street solve with each street's betting shape
// stored once. A street closes in Chance nodes; every child of a Chance node
// is the root of the same next-street shape, one entry per dealt card, so a
// node stands for itself under every card dealt above it, and the CFR tables
// are indexed by (node, dealt cards) instead.
//
// Levels count the deals above a node: 0 on the first street (the flop, or the
// turn of a turn solve), 1 after the first deal, 2 after the second.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/inputs.h"
#include "flop/tree/street_builder.h"
#include "river/river_tree.h"

namespace tevlo {

struct ShapeTree {
    GameTree tree;                    // root: the first street's root
    std::vector<std::uint8_t> level;  // per node
    std::uint8_t levels = 0;          // 3 for a flop solve, 2 for a turn solve
    std::uint64_t first_deal = 0;     // children of every first-street Chance node
    std::uint64_t second_deal = 0;    // children of every second-street Chance node (flop solve)
    std::vector<StreetEnd> first_ends;  // the first street's closing Chance nodes
    // Node count of the same tree with its own copy of the later streets per
    // dealt card (what the console reports).
    std::uint64_t expanded_nodes = 0;
    // Table layout: per decision node, the actions of its player's earlier
    // decision nodes on the same level; per level, each player's action total.
    // A node with one action has no entries: its only strategy is to take it.
    std::vector<std::uint32_t> actions_before;
    std::array<std::uint64_t, 3> hero_actions{};
    std::array<std::uint64_t, 3> villain_actions{};
    // Per decision node, its player's earlier nodes with table rows on the
    // same level; per level, each player's count of such nodes.
    std::vector<std::uint32_t> tables_before;
    std::array<std::uint64_t, 3> hero_table_nodes{};
    std::array<std::uint64_t, 3> villain_table_nodes{};
};

// Sizes are pot fractions; the river list must not be empty (the river street
// builder refuses it). Terminal nodes of the later streets carry the chips put
// in on the earlier streets in their invested amounts.
// True for a decision node whose strategies the tables hold (two or more
// actions).
inline bool has_table_rows(const TreeNode& n) {
    const auto* d = std::get_if<Decision>(&n);
    return d != nullptr && d->edges.size() > 1;
}

// The discounted method gives every line its own nodes: the exploitability
// check's best response tells two lines into one state apart, so one strategy
// shared by both leaves a floor that no iteration count goes below.
inline StateSharing state_sharing(SolveMethod m) {
    return m == SolveMethod::Discounted ? StateSharing::PerLine : StateSharing::Merge;
}

// Whether every node of the shapes lies on one line only (no two edges, nor
// two Chance nodes, lead to it): true of trees built StateSharing::PerLine,
// and of merged ones where no two lines meet.
bool every_line_apart(const ShapeTree& shapes);

ShapeTree build_flop_shapes(double pot, double hero_stack, double villain_stack,
                            std::span<const double> flop_sizes, std::span<const double> turn_sizes,
                            std::span<const double> river_sizes, std::uint64_t turn_cards,
                            std::uint64_t river_cards, StateSharing sharing = StateSharing::Merge);

// Both players start with `stack`. river_cards 0 leaves every closing Chance
// node without children.
ShapeTree build_turn_shapes(double pot, double stack, std::span<const double> turn_sizes,
                            std::span<const double> river_sizes, std::uint64_t river_cards,
                            StateSharing sharing = StateSharing::Merge);

}  // namespace tevlo
