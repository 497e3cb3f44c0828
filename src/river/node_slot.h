// Where a tree node's entries lie in the CFR tables of its acting player.
//
// Entry of (node, action a, combo c) = offset + a * n + c, where n is the
// acting player's combo count; den entry of (node, c) = den_offset + c.
#pragma once

#include <cstdint>

namespace tevlo {

inline constexpr std::uint64_t kSlotTerminal = 0;
inline constexpr std::uint64_t kSlotHero = 1;
inline constexpr std::uint64_t kSlotVillain = 2;
inline constexpr std::uint64_t kSlotChance = 3;

// One per tree node. Only kind carries meaning for terminal and chance nodes.
struct NodeSlot {
    std::uint64_t kind = kSlotTerminal;
    std::uint64_t offset = 0;
    std::uint64_t den_offset = 0;
    std::uint64_t n_actions = 0;
};

}  // namespace tevlo
