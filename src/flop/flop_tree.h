// The flop solve's game tree: the flop street, below every way it closes
// without a fold one turn street per turn card, and below every way a turn
// street closes one river street per river card, all in one node arena.
//
// Every card has its own copy of the streets below it, so the CFR tables of
// different cards never share a node (the traversal relies on that when it
// walks chance children in parallel).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "flop/street_betting.h"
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

struct FlopTree {
    GameTree tree;  // root is the flop root, always 0
    std::uint64_t turn_card_count = 0;
    std::uint64_t river_card_count = 0;  // children of every turn Chance node
    std::uint64_t flop_root = 0;
    std::vector<std::uint64_t> flop_chance_nodes;  // flop street's closing nodes
};

// A street build stops expanding once the arena and its own nodes reach this
// many plus one; the cut-off lines end in Showdown nodes worth nothing.
inline constexpr std::uint64_t kStreetNodeLimit = 20000000;
// Node limit handed to each river street of the flop tree.
inline constexpr std::uint64_t kFlopRiverNodeLimit = 20000000;

// Builds one flop or turn street and appends its nodes to the arena. Equal
// betting states are merged within the street; the most recently created
// open state is expanded next. An empty size list gives checks, calls and
// folds only.
StreetTree build_street_tree(std::vector<TreeNode>& arena, double pot, double hero_stack,
                             double villain_stack, std::span<const double> sizes,
                             std::uint64_t node_limit = kStreetNodeLimit);

// Sizes are pot fractions; the river list must not be empty (the river
// street builder refuses it). Terminal nodes of the later streets carry the
// chips put in on the earlier streets in their invested amounts.
FlopTree build_flop_tree(double pot, double hero_stack, double villain_stack,
                         std::span<const double> flop_sizes, std::span<const double> turn_sizes,
                         std::span<const double> river_sizes, std::uint64_t turn_card_count,
                         std::uint64_t river_card_count);

// Writes turn_index into map[n] for node and every node below it. The flop
// solve calls it for child i of every flop Chance node, after setting every
// entry to -1.
void mark_turn_subtree(std::uint64_t node, const GameTree& tree, std::int16_t turn_index,
                       std::vector<std::int16_t>& map);

}  // namespace tevlo
