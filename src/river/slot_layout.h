// Lays the CFR table blocks of a tree out in node order, one block per
// decision node in its acting player's tables, without gaps.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "river/node_slot.h"
#include "river/river_tree.h"

namespace tevlo {

// Table lengths the layout needs. The counts saturate at UINT64_MAX;
// overflow says whether any of them did.
struct SlotLayout {
    std::uint64_t hero_entries = 0;
    std::uint64_t villain_entries = 0;
    std::uint64_t hero_dens = 0;
    std::uint64_t villain_dens = 0;
    bool overflow = false;
};

// Fills slots (one per node, when given) and returns the table lengths.
SlotLayout lay_out_slots(std::span<const TreeNode> nodes, std::uint64_t n_hero, std::uint64_t n_villain,
                         std::vector<NodeSlot>* slots);

}  // namespace tevlo
