// Diagnostic names of river nodes: four tokens built from the first four
// actions on the way from the street root, for example R1OCH_R2IB2_RNNNN_RNNNN.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "river/river_tree.h"

namespace tevlo {

struct RiverPathStep {
    Player player = Player::Hero;  // the player who took the action
    Action action;
};

// One optional key per tree node, indexed by node; empty for unreachable nodes.
using RiverNodeKeys = std::vector<std::optional<std::string>>;

// position counts from 0 and is printed plus one.
std::string river_key_token(std::size_t position, Player player, const Action& action);

// At most four tokens, filled up with "RNNNN" to four, joined by "_".
std::string join_river_key(std::span<const std::string> tokens);

std::string river_node_key(std::span<const RiverPathStep> path);

// The key of every node reachable from the tree's root; a node reached on two
// paths keeps the key of the first path found.
RiverNodeKeys build_river_node_keys(const GameTree& tree, const DecisionStates& states);

}  // namespace tevlo
