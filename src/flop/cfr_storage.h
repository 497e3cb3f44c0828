// Tables of the multi-street CFR engine: per decision node, action and combo
// the cumulative regrets and strategy sums, and per node and combo the
// cumulative reach weight (den).
//
// Entry of (node, action a, combo c) = slot.offset + a * n + c, where n is the
// acting player's row count; den entry of (node, c) = slot.den_offset + c.
// Blocks follow node order without gaps, separately for each player.
// NodeSlot is shared with the river solve's own tables (river/node_slot.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "river/node_slot.h"
#include "river/river_tree.h"

namespace tevlo {

struct CfrStorage {
    std::vector<float> hero_regret_sum;
    std::vector<float> villain_regret_sum;
    std::vector<double> hero_strategy_sum;
    std::vector<double> villain_strategy_sum;
    std::vector<double> hero_den;
    std::vector<double> villain_den;
    std::vector<NodeSlot> slots;
    std::uint64_t n_hero = 0;
    std::uint64_t n_villain = 0;
};

// Bytes the six tables and the slots of new_cfr_storage would take, so that a
// solve can refuse a spot that does not fit before allocating. Saturates at
// UINT64_MAX.
std::uint64_t cfr_storage_bytes(std::span<const TreeNode> nodes, std::uint64_t n_hero,
                                std::uint64_t n_villain);

// All tables zero. Throws std::length_error when a table size overflows.
CfrStorage new_cfr_storage(std::span<const TreeNode> nodes, std::uint64_t n_hero,
                           std::uint64_t n_villain);

// Zeroes strategy sums and dens; regrets and slots are kept.
void reset_accumulators(CfrStorage& storage);

// Average strategy of one combo at one node, one probability per action in
// edge order; empty when the node is not a decision of that player. Falls back
// to regret matching when den <= 1e-9, and to uniform when all regrets are 0.
std::vector<double> average_strategy(const CfrStorage& storage, std::uint64_t node,
                                     std::uint64_t combo, bool hero);

// Allocation-free form of average_strategy: writes into out (which must hold
// at least n_actions values) and returns the number of actions, 0 when the
// node is not a decision of that player.
std::size_t average_strategy_into(const CfrStorage& storage, std::uint64_t node,
                                  std::uint64_t combo, bool hero, std::span<double> out);

}  // namespace tevlo
