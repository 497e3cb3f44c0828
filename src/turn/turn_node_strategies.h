// The strategy of every decision node of the turn street, with the reach
// of both players along the path to it (1.0 per combo at the root; range
// weights are not part of it) and an equity that looks over every river
// card still to come.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "flop/cfr_storage.h"
#include "poker/cards.h"
#include "river/river_tree.h"

namespace tevlo {

// Hero-major H x V table: hero combo i's showdown share against villain
// combo j averaged over every card not among the board and the four hole
// cards; -1 when the two combos share a card, 0.5 when no card is left.
std::vector<float> river_avg_equity(std::span<const Combo> hero, std::span<const Combo> villain,
                                    const std::array<std::uint8_t, 4>& board);

// Depth-first from the root, each node once (its first visit), stopping at
// Chance and terminal nodes; a node's last edge is listed before its first.
// Every action's ev is the acting player's entry of hero_ev / villain_ev.
std::vector<TurnNodeStrategy> turn_node_strategies(std::span<const TreeNode> nodes, std::uint64_t root,
                                                   const CfrStorage& storage,
                                                   std::span<const std::string> hero_texts,
                                                   std::span<const std::string> villain_texts,
                                                   std::span<const float> avg_equity,
                                                   std::span<const float> hero_ev,
                                                   std::span<const float> villain_ev);

}  // namespace tevlo
