// The river CFR tables: slot layout in node order and the map form.
#include <gtest/gtest.h>

#include <vector>

#include "river/river_cfr_storage.h"
#include "river/river_tree.h"

namespace tevlo {
namespace {

// Checks the flat CFR tables that new_river_cfr_storage lays out over a river tree's nodes, the
// converters that read them back into maps keyed by node and combo, and the accumulator reset.
// Decision nodes take consecutive blocks in node order within their own player's tables: n_actions
// entries per combo, plus one denominator per combo. Terminal nodes take no space in any table.
// The map tests put a distinct number in every entry, so a wrong stride or offset shows up as a
// wrong value read back.
TEST(RiverCfrTables, SlotsFollowNodeOrderPerPlayer) {
    const std::vector<double> sizes{0.5, 1.0};
    const GameTree tree = build_river_tree(100, 100, 100, sizes, kRiverNodeLimit);
    const std::uint64_t h = 7;
    const std::uint64_t v = 3;
    const RiverCfrStorage st = new_river_cfr_storage(tree.nodes, h, v);
    ASSERT_EQ(st.slots.size(), tree.nodes.size());
    std::uint64_t hero_entries = 0, hero_dens = 0, villain_entries = 0, villain_dens = 0;
    for (std::size_t s = 0; s < tree.nodes.size(); ++s) {
        const NodeSlot& slot = st.slots[s];
        const auto* d = std::get_if<Decision>(&tree.nodes[s]);
        // Anything that is not a Decision must be tagged terminal and must advance neither
        // player's running offsets.
        if (d == nullptr) {
            EXPECT_EQ(slot.kind, kSlotTerminal);
            continue;
        }
        EXPECT_EQ(slot.n_actions, d->edges.size());
        if (d->to_act == Player::Hero) {
            EXPECT_EQ(slot.kind, kSlotHero);
            EXPECT_EQ(slot.offset, hero_entries);
            EXPECT_EQ(slot.den_offset, hero_dens);
            // Running offsets rebuild the expected layout: a hero node with 2 actions and h = 7
            // takes 14 entries and 7 denominators, so the next hero slot starts 14 entries and 7
            // denominators further on.
            hero_entries += slot.n_actions * h;
            hero_dens += h;
        } else {
            EXPECT_EQ(slot.kind, kSlotVillain);
            EXPECT_EQ(slot.offset, villain_entries);
            EXPECT_EQ(slot.den_offset, villain_dens);
            villain_entries += slot.n_actions * v;
            villain_dens += v;
        }
    }
    // Both hero entry tables share the same slot offsets, so each is exactly as long as the summed
    // hero entries.
    EXPECT_EQ(st.hero_regret_sum.size(), hero_entries);
    EXPECT_EQ(st.hero_strategy_sum.size(), hero_entries);
    EXPECT_EQ(st.villain_regret_sum.size(), villain_entries);
    EXPECT_EQ(st.hero_den.size(), hero_dens);
    EXPECT_EQ(st.villain_den.size(), villain_dens);
    // The byte estimate counts two entry tables per player (regret and strategy sums) and one
    // denominator table per player, all doubles, plus one NodeSlot per node.
    EXPECT_EQ(river_cfr_storage_bytes(tree.nodes, h, v),
              (2 * (hero_entries + villain_entries) + hero_dens + villain_dens) * sizeof(double) +
                  tree.nodes.size() * sizeof(NodeSlot));
}

// A lone Showdown node has no decisions, so every table is empty while slots still holds its one
// terminal entry.
TEST(RiverCfrTables, TerminalOnlyTreeHasEmptyTables) {
    GameTree tree;
    tree.nodes.push_back(Showdown{10, 0, 0});
    const RiverCfrStorage st = new_river_cfr_storage(tree.nodes, 5, 5);
    EXPECT_TRUE(st.hero_regret_sum.empty());
    EXPECT_TRUE(st.villain_den.empty());
    EXPECT_EQ(st.slots[0].kind, kSlotTerminal);
    EXPECT_TRUE(tables_to_strategy_maps(tree.nodes, st).hero_den.empty());
}

TEST(RiverCfrTables, MapFormReadsEveryCombosEntriesInEdgeOrder) {
    const std::vector<double> sizes{1.0};
    const GameTree tree = build_river_tree(10, 10, 10, sizes, kRiverNodeLimit);
    // Hero has 2 combos and villain 3, so the two strides differ and a swapped stride would read
    // some other entry.
    RiverCfrStorage st = new_river_cfr_storage(tree.nodes, 2, 3);
    // A distinct value in every entry: 1000 x table + index.
    for (std::size_t k = 0; k < st.hero_strategy_sum.size(); ++k) st.hero_strategy_sum[k] = 1000 + k;
    for (std::size_t k = 0; k < st.villain_regret_sum.size(); ++k) st.villain_regret_sum[k] = 2000 + k;
    for (std::size_t k = 0; k < st.hero_den.size(); ++k) st.hero_den[k] = 3000 + k;

    const StrategySumMaps sums = tables_to_strategy_maps(tree.nodes, st);
    const RegretMaps regrets = tables_to_regret_maps(tree.nodes, st);
    const NodeSlot& root = st.slots[tree.root];
    // Map keys are (node, combo); this reads combo 1 at the root.
    const auto& s1 = sums.hero_strategy_sum.at({tree.root, 1});
    ASSERT_EQ(s1.size(), root.n_actions);
    // Entries for one action are contiguous over combos, so action a of combo 1 sits at offset + a
    // × 2 + 1; at offset 0 the two actions read 1001 and 1003.
    for (std::size_t a = 0; a < s1.size(); ++a) EXPECT_EQ(s1[a], 1000.0 + root.offset + a * 2 + 1);
    // Denominators are one per combo, at den_offset + combo.
    EXPECT_EQ(sums.hero_den.at({tree.root, 1}), 3000.0 + root.den_offset + 1);

    std::size_t villain_nodes = 0;
    for (std::size_t s = 0; s < tree.nodes.size(); ++s) {
        const NodeSlot& slot = st.slots[s];
        if (slot.kind != kSlotVillain) continue;
        ++villain_nodes;
        const auto& r2 = regrets.villain_regret_sum.at({s, 2});
        // The villain side uses the same layout with stride 3: action a of combo 2 sits at offset
        // + a × 3 + 2.
        for (std::size_t a = 0; a < r2.size(); ++a) EXPECT_EQ(r2[a], 2000.0 + slot.offset + a * 3 + 2);
    }
    // Each villain decision yields one map entry per villain combo, three per node, in both the
    // regret map and the denominator map.
    EXPECT_EQ(regrets.villain_regret_sum.size(), villain_nodes * 3);
    EXPECT_EQ(sums.villain_den.size(), villain_nodes * 3);
}

TEST(RiverCfrTables, ResetKeepsRegrets) {
    const std::vector<double> sizes{1.0};
    const GameTree tree = build_river_tree(10, 10, 10, sizes, kRiverNodeLimit);
    RiverCfrStorage st = new_river_cfr_storage(tree.nodes, 2, 2);
    st.hero_regret_sum.assign(st.hero_regret_sum.size(), 4.0);
    st.hero_strategy_sum.assign(st.hero_strategy_sum.size(), 5.0);
    st.villain_den.assign(st.villain_den.size(), 6.0);
    // The reset zeroes strategy sums and denominators but keeps regret sums, as the surviving 4.0
    // fill shows.
    reset_river_accumulators(st);
    for (double x : st.hero_regret_sum) EXPECT_EQ(x, 4.0);
    for (double x : st.hero_strategy_sum) EXPECT_EQ(x, 0.0);
    for (double x : st.villain_den) EXPECT_EQ(x, 0.0);
}

}  // namespace
}  // namespace tevlo
