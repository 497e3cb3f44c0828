// The action keys of the decision nodes of a multi-street tree.
//
// Action keys: "check", "fold", "call", "bet_{i}" and "raise_{i}" with i the
// 0-based index of the size in the street's bet-size list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "river/river_tree.h"

namespace tevlo {

std::string action_key(const Action& a);

// One key per edge in edge order; empty for a node that is not a Decision.
// Throws std::out_of_range for an index outside the list.
std::vector<std::string> action_labels(std::span<const TreeNode> nodes, std::uint64_t node);

// Steps over a node's edges from `cursor`, moving it on: skips Fold edges and
// yields the next edge's key and child; nothing once the edges are used up.
std::optional<std::pair<std::string, std::uint64_t>> next_labelled_edge(std::span<const Edge> edges,
                                                                        std::size_t& cursor);

}  // namespace tevlo
