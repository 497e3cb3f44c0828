/*
 * Walks the nodes in index order and gives each Decision node a block in its acting player's
 * tables. The entry block is that player's combo count times the node's edge count, and the
 * denominator block is the combo count. Chance nodes are only tagged, and terminal nodes keep a
 * default slot. The running totals become the returned table lengths. When slots is given, it must
 * already hold one entry per node.
 */
#include "river/slot_layout.h"

#include <limits>

namespace tevlo {
namespace {

// acc += a * b, saturating; false when anything overflowed.
bool add_product(std::uint64_t& acc, std::uint64_t a, std::uint64_t b) {
    std::uint64_t prod = 0;
    // Once acc sits at the maximum it stays there, because any later nonzero product overflows
    // again, so a saturated total never wraps back to a small length.
    if (__builtin_mul_overflow(a, b, &prod) || __builtin_add_overflow(acc, prod, &acc)) {
        acc = std::numeric_limits<std::uint64_t>::max();
        return false;
    }
    return true;
}

}  // namespace

SlotLayout lay_out_slots(std::span<const TreeNode> nodes, std::uint64_t n_hero, std::uint64_t n_villain,
                         std::vector<NodeSlot>* slots) {
    SlotLayout t;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        NodeSlot s;
        if (const auto* d = std::get_if<Decision>(&nodes[i])) {
            const std::uint64_t k = d->edges.size();
            const bool hero = d->to_act == Player::Hero;
            std::uint64_t& entries = hero ? t.hero_entries : t.villain_entries;
            std::uint64_t& dens = hero ? t.hero_dens : t.villain_dens;
            const std::uint64_t n = hero ? n_hero : n_villain;
            // The offsets are the running totals taken before this node's block is added, so
            // blocks follow each other without gaps. For example, 100 hero combos at a 3-edge node
            // after 600 hero entries take entries 600 to 899, and the next hero block starts at
            // 900.
            s = {hero ? kSlotHero : kSlotVillain, entries, dens, k};
            if (!add_product(entries, n, k)) t.overflow = true;
            if (!add_product(dens, n, 1)) t.overflow = true;
        } else if (std::holds_alternative<Chance>(nodes[i])) {
            s.kind = kSlotChance;
        }
        if (slots != nullptr) (*slots)[i] = s;
    }
    return t;
}

}  // namespace tevlo
