// The river solve's CFR tables: the layout of the multi-street engine's tables
// with every list in double precision, regret sums included. Also the two
// converters to the map form.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "river/node_slot.h"
#include "river/river_cfr_maps.h"
#include "river/river_tree.h"

namespace tevlo {

struct RiverCfrStorage {
    std::vector<double> hero_regret_sum;
    std::vector<double> villain_regret_sum;
    std::vector<double> hero_strategy_sum;
    std::vector<double> villain_strategy_sum;
    std::vector<double> hero_den;
    std::vector<double> villain_den;
    std::vector<NodeSlot> slots;  // one per tree node, in node order
    std::uint64_t n_hero = 0;
    std::uint64_t n_villain = 0;
};

// Bytes the tables of new_river_cfr_storage would take; saturates at UINT64_MAX.
std::uint64_t river_cfr_storage_bytes(std::span<const TreeNode> nodes, std::uint64_t n_hero,
                                      std::uint64_t n_villain);

// Slots in node order and six zero-filled tables. Throws std::length_error
// when a table size overflows.
RiverCfrStorage new_river_cfr_storage(std::span<const TreeNode> nodes, std::uint64_t n_hero,
                                      std::uint64_t n_villain);

// Zeroes strategy sums and dens (the averages restart); regrets are kept.
void reset_river_accumulators(RiverCfrStorage& storage);

StrategySumMaps tables_to_strategy_maps(std::span<const TreeNode> nodes,
                                        const RiverCfrStorage& storage);
RegretMaps tables_to_regret_maps(std::span<const TreeNode> nodes, const RiverCfrStorage& storage);

}  // namespace tevlo
