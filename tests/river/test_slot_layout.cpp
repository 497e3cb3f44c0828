/*
 * Tests lay_out_slots, which gives each tree node a NodeSlot. Decisions get offsets into their
 * player's entry and denominator arrays, assigned in node order; other nodes get only a kind. The
 * call also returns each player's total lengths and an overflow flag.
 */
#include "river/slot_layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tevlo {
namespace {

// Only the edge count matters to the layout, so every edge is a check to node 0.
Decision decision(Player p, std::uint64_t edges) {
    Decision d{p, {}};
    for (std::uint64_t k = 0; k < edges; ++k) d.edges.push_back({Action::check(), 0});
    return d;
}

bool same_slot(const NodeSlot& a, const NodeSlot& b) {
    return a.kind == b.kind && a.offset == b.offset && a.den_offset == b.den_offset && a.n_actions == b.n_actions;
}

TEST(SlotLayout, BlocksFollowNodeOrderPerPlayer) {
    const std::vector<TreeNode> nodes = {decision(Player::Hero, 2), Chance{}, decision(Player::Villain, 3),
                                         Showdown{}, decision(Player::Hero, 1), FoldWin{}};
    std::vector<NodeSlot> slots(nodes.size());
    const SlotLayout t = lay_out_slots(nodes, 4, 5, &slots);
    // With widths 4 (hero) and 5 (villain), the second hero decision starts after 2 actions × 4 =
    // 8 entries and 1 × 4 = 4 dens. The hero totals are 3 actions × 4 = 12 entries and 2 decisions
    // × 4 = 8 dens.
    const NodeSlot expected[] = {
        {kSlotHero, 0, 0, 2},    {kSlotChance, 0, 0, 0}, {kSlotVillain, 0, 0, 3},
        {kSlotTerminal, 0, 0, 0}, {kSlotHero, 8, 4, 1},   {kSlotTerminal, 0, 0, 0},
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_TRUE(same_slot(slots[i], expected[i])) << "node " << i;
    EXPECT_EQ(t.hero_entries, 12u);
    EXPECT_EQ(t.hero_dens, 8u);
    EXPECT_EQ(t.villain_entries, 15u);
    EXPECT_EQ(t.villain_dens, 5u);
    EXPECT_FALSE(t.overflow);
    // Without a slot list only the lengths come back.
    const SlotLayout counted = lay_out_slots(nodes, 4, 5, nullptr);
    EXPECT_EQ(counted.hero_entries, 12u);
    EXPECT_EQ(counted.villain_dens, 5u);
}

TEST(SlotLayout, OverflowSaturatesAndIsReported) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::vector<TreeNode> nodes = {decision(Player::Hero, 4), decision(Player::Villain, 1)};
    // 4 actions × (kMax / 2) overflows, so hero_entries saturates at kMax and the overflow flag is
    // set.
    const SlotLayout t = lay_out_slots(nodes, kMax / 2, 3, nullptr);
    EXPECT_TRUE(t.overflow);
    EXPECT_EQ(t.hero_entries, kMax);
    EXPECT_EQ(t.hero_dens, kMax / 2);  // the den count itself fits
    EXPECT_EQ(t.villain_entries, 3u);
}

}  // namespace
}  // namespace tevlo
