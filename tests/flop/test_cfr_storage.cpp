/*
 * Checks how CFR storage is laid out and read. new_cfr_storage gives each tree node a slot, and
 * each hero or villain decision gets offsets into its own player's tables, taken in node order.
 * Each decision takes one row of n_hero or n_villain combos per action in the regret and strategy
 * tables, plus one den row. The byte count matches these sizes and saturates instead of
 * overflowing, and oversized tables throw. average_strategy is read from the strategy sums over
 * den, falls back to regret matching, and then to uniform; reset_accumulators clears only the
 * averaging tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "flop/cfr_storage.h"

namespace tevlo {
namespace {

// Builds a decision whose edges are distinct bets; only the number of edges matters to the layout
// checked here.
Decision decision(Player p, std::size_t edges) {
    Decision d{p, {}};
    for (std::size_t a = 0; a < edges; ++a) d.edges.push_back({Action::bet(a), 0});
    return d;
}

// Hero 3 edges, chance, villain 2 edges, terminal, hero 2 edges, villain 0 edges, fold.
std::vector<TreeNode> mixed_nodes() {
    // In node order the indices are: 0 hero with 3 edges, 1 chance, 2 villain with 2 edges, 3
    // showdown, 4 hero with 2 edges, 5 villain with no edges, and 6 fold.
    return {decision(Player::Hero, 3), Chance{{2, 3}}, decision(Player::Villain, 2),
            Showdown{10, 0, 0},        decision(Player::Hero, 2), decision(Player::Villain, 0),
            FoldWin{Player::Hero, 10, 0, 0}};
}

TEST(CfrStorage, LayoutFollowsNodeOrderPerPlayer) {
    const std::vector<TreeNode> nodes = mixed_nodes();
    const CfrStorage st = new_cfr_storage(nodes, 10, 7);
    ASSERT_EQ(st.slots.size(), nodes.size());
    EXPECT_EQ(st.n_hero, 10u);
    EXPECT_EQ(st.n_villain, 7u);

    struct Row {
        std::uint64_t kind, offset, den_offset, n_actions;
    };
    // Node 4's hero offset is 30 = 3 actions x 10 combos from node 0, and its den offset is 10,
    // one row of 10 combos. Node 5's villain offset is 14 = 2 x 7 and its den offset is 7. A
    // villain node with no edges still takes a den row, and the fold node reads as terminal.
    const std::vector<Row> expected = {
        {kSlotHero, 0, 0, 3},     {kSlotChance, 0, 0, 0}, {kSlotVillain, 0, 0, 2},
        {kSlotTerminal, 0, 0, 0}, {kSlotHero, 30, 10, 2}, {kSlotVillain, 14, 7, 0},
        {kSlotTerminal, 0, 0, 0},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_EQ(st.slots[i].kind, expected[i].kind);
        // Offsets are only compared for decision slots.
        if (expected[i].kind == kSlotHero || expected[i].kind == kSlotVillain) {
            EXPECT_EQ(st.slots[i].offset, expected[i].offset);
            EXPECT_EQ(st.slots[i].den_offset, expected[i].den_offset);
            EXPECT_EQ(st.slots[i].n_actions, expected[i].n_actions);
        }
    }
    // Hero: 10 x (3 + 2) entries, 10 x 2 den; villain: 7 x (2 + 0), 7 x 2 den.
    EXPECT_EQ(st.hero_regret_sum.size(), 50u);
    EXPECT_EQ(st.hero_strategy_sum.size(), 50u);
    EXPECT_EQ(st.hero_den.size(), 20u);
    EXPECT_EQ(st.villain_regret_sum.size(), 14u);
    EXPECT_EQ(st.villain_strategy_sum.size(), 14u);
    EXPECT_EQ(st.villain_den.size(), 14u);
    for (float r : st.hero_regret_sum) EXPECT_EQ(r, 0.0f);
    for (double d : st.villain_den) EXPECT_EQ(d, 0.0);

    // Each regret and strategy entry costs one float and one double, each den entry one double,
    // and each node one NodeSlot: 64 x 12 + 34 x 8 bytes plus 7 slots.
    const std::uint64_t bytes = cfr_storage_bytes(nodes, 10, 7);
    EXPECT_EQ(bytes, (50u + 14u) * (sizeof(float) + sizeof(double)) + (20u + 14u) * sizeof(double) +
                         nodes.size() * sizeof(NodeSlot));
}

TEST(CfrStorage, RiverTreeOfTwoSizes) {
    const std::vector<double> sizes = {0.5, 1.0};
    const GameTree t = build_river_tree(100, 100, 100, sizes, kRiverNodeLimit);
    // Different combo counts of 4 and 5 keep hero and villain offsets from matching by chance.
    const CfrStorage st = new_cfr_storage(t.nodes, 4, 5);
    std::uint64_t hero_actions = 0, villain_actions = 0, hero_nodes = 0, villain_nodes = 0;
    for (std::size_t i = 0; i < t.nodes.size(); ++i) {
        if (const auto* d = std::get_if<Decision>(&t.nodes[i])) {
            const bool hero = d->to_act == Player::Hero;
            EXPECT_EQ(st.slots[i].kind, hero ? kSlotHero : kSlotVillain);
            // The offset is the combo count times the actions of the same player's earlier
            // decisions, and the den offset is the combo count times the number of those
            // decisions.
            EXPECT_EQ(st.slots[i].offset, hero ? 4 * hero_actions : 5 * villain_actions) << i;
            EXPECT_EQ(st.slots[i].den_offset, hero ? 4 * hero_nodes : 5 * villain_nodes) << i;
            (hero ? hero_actions : villain_actions) += d->edges.size();
            ++(hero ? hero_nodes : villain_nodes);
        } else {
            EXPECT_EQ(st.slots[i].kind, kSlotTerminal);
        }
    }
    EXPECT_EQ(st.hero_regret_sum.size(), 4 * hero_actions);
    EXPECT_EQ(st.villain_den.size(), 5 * villain_nodes);
}

TEST(CfrStorage, TerminalOnlyTreeHasEmptyTables) {
    const std::vector<TreeNode> nodes = {Showdown{}, FoldWin{}};
    const CfrStorage st = new_cfr_storage(nodes, 100, 100);
    EXPECT_TRUE(st.hero_regret_sum.empty());
    EXPECT_TRUE(st.villain_regret_sum.empty());
    EXPECT_TRUE(st.hero_strategy_sum.empty());
    EXPECT_TRUE(st.villain_strategy_sum.empty());
    EXPECT_TRUE(st.hero_den.empty());
    EXPECT_TRUE(st.villain_den.empty());
    EXPECT_EQ(st.slots.size(), 2u);
}

TEST(CfrStorage, OversizedTablesAreRefusedBeforeAllocating) {
    const std::vector<TreeNode> nodes = {decision(Player::Hero, 4)};
    // max / 2 combos times 4 actions exceeds 64 bits, so the byte count saturates at max and
    // construction throws std::length_error.
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max() / 2;
    EXPECT_EQ(cfr_storage_bytes(nodes, huge, 1), std::numeric_limits<std::uint64_t>::max());
    EXPECT_THROW(new_cfr_storage(nodes, huge, 1), std::length_error);
}

class AverageStrategy : public testing::Test {
protected:
    // Node 0: hero, 3 actions; node 4: hero, 2 actions; n_hero 10.
    void SetUp() override { st_ = new_cfr_storage(mixed_nodes(), 10, 7); }

    // Entries are addressed as slot offset + action x 10 + combo, where 10 is this fixture's
    // n_hero; den takes one entry per combo.
    void set_hero(std::uint64_t node, std::uint64_t combo, std::vector<double> sums, double den,
                  std::vector<float> regrets) {
        const NodeSlot& s = st_.slots[node];
        for (std::size_t a = 0; a < sums.size(); ++a) st_.hero_strategy_sum[s.offset + a * 10 + combo] = sums[a];
        for (std::size_t a = 0; a < regrets.size(); ++a) st_.hero_regret_sum[s.offset + a * 10 + combo] = regrets[a];
        st_.hero_den[s.den_offset + combo] = den;
    }
    CfrStorage st_;
};

TEST_F(AverageStrategy, SourcesInOrderOfPreference) {
    struct Case {
        const char* name;
        std::vector<double> sums;
        double den;
        std::vector<float> regrets;
        std::vector<double> expected;
    };
    // The first case gives 1/4, 2/4 and 3/4, which sum to 1.5. A den of exactly 1e-9 does not pass
    // the threshold, so the regrets 1, 0 and 3 are normalised by their total of 4.
    const std::vector<Case> cases = {
        // Quotients are not renormalised.
        {"strategy sums over den", {1, 2, 3}, 4.0, {9, 9, 9}, {0.25, 0.5, 0.75}},
        {"den exactly 1e-9 falls to regrets", {1, 2, 3}, 1e-9, {1, 0, 3}, {0.25, 0.0, 0.75}},
        {"negative regrets count as 0", {0, 0, 0}, 0.0, {-5, 2, 2}, {0.0, 0.5, 0.5}},
        {"no regret: uniform", {0, 0, 0}, 0.0, {0, 0, 0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {"only negative regrets: uniform", {0, 0, 0}, 0.0, {-1, -2, -3}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites all three actions and den for combo 7, so no case inherits values
        // from the one before.
        set_hero(0, 7, c.sums, c.den, c.regrets);
        const std::vector<double> got = average_strategy(st_, 0, 7, true);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t a = 0; a < got.size(); ++a) EXPECT_NEAR(got[a], c.expected[a], 1e-12) << a;
        // The neighbouring combos' entries are untouched and still uniform.
        EXPECT_NEAR(average_strategy(st_, 0, 6, true)[0], 1.0 / 3, 1e-12);
    }
}

TEST_F(AverageStrategy, EmptyForNodesThePlayerDoesNotActAt) {
    EXPECT_TRUE(average_strategy(st_, 1, 0, true).empty());   // chance
    EXPECT_TRUE(average_strategy(st_, 3, 0, true).empty());   // showdown
    EXPECT_TRUE(average_strategy(st_, 2, 0, true).empty());   // villain's node
    EXPECT_TRUE(average_strategy(st_, 0, 0, false).empty());  // hero's node
    EXPECT_TRUE(average_strategy(st_, 5, 0, false).empty());  // no edges
    EXPECT_TRUE(average_strategy(st_, 99, 0, true).empty());  // no such node
    // The same villain node reads as a two-action strategy when asked for the villain.
    EXPECT_EQ(average_strategy(st_, 2, 0, false).size(), 2u);
}

TEST_F(AverageStrategy, ResetKeepsRegretsAndClearsAveraging) {
    // Sums 6 and 2 over a den of 8 give 0.75 for the first action.
    set_hero(4, 3, {6, 2}, 8.0, {1, 3});
    st_.villain_strategy_sum[0] = 5;
    st_.villain_den[0] = 5;
    EXPECT_NEAR(average_strategy(st_, 4, 3, true)[0], 0.75, 1e-12);

    // With sums and den cleared, the read falls back to the kept regrets 1 and 3, giving 1/4 and
    // 3/4.
    reset_accumulators(st_);
    for (double x : st_.hero_strategy_sum) EXPECT_EQ(x, 0.0);
    for (double x : st_.villain_strategy_sum) EXPECT_EQ(x, 0.0);
    for (double x : st_.hero_den) EXPECT_EQ(x, 0.0);
    for (double x : st_.villain_den) EXPECT_EQ(x, 0.0);
    const std::vector<double> got = average_strategy(st_, 4, 3, true);  // now regret matched
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[0], 0.25, 1e-12);
    EXPECT_NEAR(got[1], 0.75, 1e-12);
}

TEST_F(AverageStrategy, IndicesPastTheTablesReadAsZero) {
    // A combo index beyond the row count reads past the node's block; at the
    // end of the tables those entries count as 0 and the result is uniform.
    const std::vector<double> got = average_strategy(st_, 4, 1000, true);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_DOUBLE_EQ(got[0], 0.5);
    EXPECT_DOUBLE_EQ(got[1], 0.5);
}

TEST_F(AverageStrategy, IntoFormMatches) {
    set_hero(0, 2, {1, 1, 2}, 4.0, {0, 0, 0});
    // out is larger than needed and filled with -1; the return value is the count of entries
    // written.
    std::vector<double> out(8, -1.0);
    ASSERT_EQ(average_strategy_into(st_, 0, 2, true, out), 3u);
    EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 3), average_strategy(st_, 0, 2, true));
    EXPECT_EQ(average_strategy_into(st_, 2, 0, true, out), 0u);
}

}  // namespace
}  // namespace tevlo
