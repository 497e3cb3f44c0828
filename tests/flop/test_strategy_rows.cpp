#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flop/strategy_rows.h"
#include "traversal_helpers.h"

namespace tevlo {
namespace {

using engine_test::decision_node;
using Keys = std::vector<std::string>;

std::vector<float> frequencies(const ComboResult& row) {
    std::vector<float> f;
    for (const ActionResult& a : row.actions) f.push_back(a.frequency);
    return f;
}

TEST(ActionLabels, KeysFollowEdgeOrder) {
    const std::vector<TreeNode> nodes = {
        decision_node(Player::Hero, {{Action::check(), 1}, {Action::bet(0), 2}, {Action::bet(1), 3}}),
        decision_node(Player::Villain, {{Action::fold(), 2}, {Action::call(), 3}, {Action::raise(2), 3}}),
        Chance{{3}},
        Showdown{10, 0, 0},
        FoldWin{Player::Hero, 10, 0, 0},
        Decision{Player::Hero, {}},
    };
    const std::vector<Keys> expected = {{"check", "bet_0", "bet_1"}, {"fold", "call", "raise_2"}, {}, {}, {}, {}};
    for (std::size_t n = 0; n < nodes.size(); ++n) EXPECT_EQ(action_labels(nodes, n), expected[n]) << n;
    EXPECT_THROW(action_labels(nodes, nodes.size()), std::out_of_range);
}

// Hero node 0 (check, bet_0, bet_1), villain node 1 (fold, call), two hero
// combos and one villain combo.
struct RowsFixture : testing::Test {
    std::vector<TreeNode> nodes = {
        decision_node(Player::Hero, {{Action::check(), 2}, {Action::bet(0), 1}, {Action::bet(1), 2}}),
        decision_node(Player::Villain, {{Action::fold(), 2}, {Action::call(), 2}}),
        Showdown{10, 0, 0},
    };
    CfrStorage st = new_cfr_storage(nodes, 2, 1);
    Keys texts = {"AsKs", "7c7d"};
    Keys keys = {"check", "bet_0", "bet_1"};
};

TEST_F(RowsFixture, FrequenciesComeFromSumsThenRegretsThenUniform) {
    // Combo 0: strategy sums over a den of 2; combo 1: den exactly 1e-12
    // does not count, so its positive regrets decide.
    st.hero_strategy_sum = {1.0, 0.0, 0.5, 0.0, 0.5, 0.0};
    st.hero_den = {2.0, 1e-12};
    st.hero_regret_sum = {0, -1, 0, 3, 0, 1};
    const std::vector<ComboResult> rows = strategy_rows(st, 0, true, texts, keys);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].combo, "AsKs");
    EXPECT_EQ(frequencies(rows[0]), (std::vector<float>{0.5f, 0.25f, 0.25f}));
    EXPECT_EQ(frequencies(rows[1]), (std::vector<float>{0.0f, 0.75f, 0.25f}));
    for (const ComboResult& r : rows) {
        EXPECT_EQ(r.equity, 0.0f);
        for (std::size_t a = 0; a < keys.size(); ++a) {
            EXPECT_EQ(r.actions[a].action, keys[a]);
            EXPECT_EQ(r.actions[a].ev, 0.0f);
        }
    }
    // After a reset the regrets decide, and no regret above 0 means uniform.
    reset_accumulators(st);
    st.hero_regret_sum = {0, 0, 2, 0, 2, 0};
    const std::vector<ComboResult> reset = strategy_rows(st, 0, true, texts, keys);
    EXPECT_EQ(frequencies(reset[0]), (std::vector<float>{0.0f, 0.5f, 0.5f}));
    EXPECT_EQ(frequencies(reset[1]), (std::vector<float>{1 / 3.0f, 1 / 3.0f, 1 / 3.0f}));
}

TEST_F(RowsFixture, OtherPlayersNodeFewerActionsAndNoKeys) {
    // Hero rows at the villain's node: uniform over the keys.
    const std::vector<ComboResult> foreign = strategy_rows(st, 1, true, texts, Keys{"a", "b", "c"});
    ASSERT_EQ(foreign.size(), 2u);
    EXPECT_EQ(frequencies(foreign[1]), (std::vector<float>{1 / 3.0f, 1 / 3.0f, 1 / 3.0f}));
    // More keys than the node's actions: the extra ones get 0, the uniform
    // fallback spreads over the node's own two actions.
    const std::vector<ComboResult> wide = strategy_rows(st, 1, false, Keys{"7h7s"}, Keys{"fold", "call", "x"});
    EXPECT_EQ(frequencies(wide[0]), (std::vector<float>{0.5f, 0.5f, 0.0f}));
    EXPECT_TRUE(strategy_rows(st, 0, true, texts, Keys{}).empty());
    EXPECT_TRUE(strategy_rows(st, 2, true, texts, action_labels(nodes, 2)).empty());
}

TEST(FillRowEquity, SharesAgainstTheOpponentsPossibleWeightedCombos) {
    // Hero 0 beats villain 0, ties villain 1, cannot meet villain 2; hero 1
    // meets nobody.
    const EquityMatrix m = assemble_equity_matrix(
        2, 3, std::vector<float>{1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}, std::vector<std::uint8_t>{0, 0, 1, 1, 1, 1},
        std::vector<double>{1, 1}, std::vector<double>{1, 1, 1});
    std::vector<ComboResult> hero(2), villain(3);
    fill_row_equity(hero, m, true, std::vector<float>{3.0f, 1.0f, 5.0f});
    EXPECT_FLOAT_EQ(hero[0].equity, (3.0f + 0.5f) / 4.0f);
    EXPECT_FLOAT_EQ(hero[1].equity, 0.5f);
    // Hero weights: only the first is given, the second reads 1.
    fill_row_equity(villain, m, false, std::vector<float>{2.0f});
    EXPECT_FLOAT_EQ(villain[0].equity, 0.0f);
    EXPECT_FLOAT_EQ(villain[1].equity, 0.5f);
    EXPECT_FLOAT_EQ(villain[2].equity, 0.5f);  // nobody to meet
    // Weights summing to at most 1e-9 count as nobody.
    fill_row_equity(hero, m, true, std::vector<float>{0.0f, 0.0f, 9.0f});
    EXPECT_FLOAT_EQ(hero[0].equity, 0.5f);
}

TEST(BetRows, OneListPerBetEdgeWithEquityAndEv) {
    // Node 0 (hero): check -> 1, bet_0 -> 2 (villain), bet_1 -> 3 (showdown),
    // raise_0 -> 2. Node 1 (villain): bet_0 -> 4 (hero), check -> 3.
    const std::vector<TreeNode> nodes = {
        decision_node(Player::Hero,
                      {{Action::check(), 1}, {Action::bet(0), 2}, {Action::bet(1), 3}, {Action::raise(0), 2}}),
        decision_node(Player::Villain, {{Action::bet(0), 4}, {Action::check(), 3}}),
        decision_node(Player::Villain, {{Action::fold(), 3}, {Action::call(), 3}}),
        Showdown{10, 0, 0},
        decision_node(Player::Hero, {{Action::fold(), 3}, {Action::call(), 3}}),
    };
    const CfrStorage st = new_cfr_storage(nodes, 2, 1);
    const EquityMatrix m = engine_test::uniform_matrix(2, 1, 1.0f);
    const Keys hero_texts = {"AsKs", "7c7d"}, villain_texts = {"QhQd"};

    const auto hero = collect_hero_bet_rows(std::get<Decision>(nodes[1]).edges, nodes, st, hero_texts, m,
                                            std::vector<float>{1.0f}, std::vector<float>{4.5f});
    ASSERT_EQ(hero.size(), 1u);
    ASSERT_EQ(hero[0].size(), 2u);
    EXPECT_EQ(frequencies(hero[0][0]), (std::vector<float>{0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(hero[0][0].equity, 1.0f);
    EXPECT_EQ(hero[0][0].actions[1].ev, 4.5f);
    EXPECT_EQ(hero[0][1].actions[0].ev, 0.0f);  // past the end of the value list

    // Villain rows at the hero's bets: a villain node, then a showdown (no
    // keys, no rows), still in their places; the raise gives nothing.
    const auto villain = collect_villain_bet_rows(std::get<Decision>(nodes[0]).edges, nodes, st, villain_texts, m,
                                                  std::vector<float>{1.0f, 1.0f}, std::vector<float>{-2.0f});
    ASSERT_EQ(villain.size(), 2u);
    ASSERT_EQ(villain[0].size(), 1u);
    EXPECT_FLOAT_EQ(villain[0][0].equity, 0.0f);
    EXPECT_EQ(villain[0][0].actions[0].ev, -2.0f);
    EXPECT_TRUE(villain[1].empty());

    // Only raises: nothing.
    const std::vector<Edge> raises = {{Action::raise(0), 2}, {Action::raise(1), 2}};
    EXPECT_TRUE(collect_hero_bet_rows(raises, nodes, st, hero_texts, m, {}, {}).empty());
}

TEST(EdgeSteps, BetRowsAndLabelledEdgesWalkTheEdgeList) {
    const std::vector<TreeNode> nodes = {
        decision_node(Player::Villain, {{Action::fold(), 3}, {Action::bet(0), 1}, {Action::call(), 3},
                                        {Action::bet(2), 2}}),
        decision_node(Player::Hero, {{Action::fold(), 3}, {Action::call(), 3}}),
        Decision{Player::Hero, {}},
        Showdown{10, 0, 0},
    };
    const CfrStorage st = new_cfr_storage(nodes, 1, 1);
    const std::vector<Edge>& edges = std::get<Decision>(nodes[0]).edges;
    const Keys texts = {"AsKs"};

    std::size_t cursor = 0;
    const auto first = next_bet_rows(edges, cursor, nodes, st, texts);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].actions.size(), 2u);
    const auto second = next_bet_rows(edges, cursor, nodes, st, texts);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->empty());  // a decision without edges has no keys
    EXPECT_FALSE(next_bet_rows(edges, cursor, nodes, st, texts).has_value());

    cursor = 0;
    std::vector<std::pair<std::string, std::uint64_t>> labelled;
    while (auto e = next_labelled_edge(edges, cursor)) labelled.push_back(*e);
    EXPECT_EQ(labelled, (std::vector<std::pair<std::string, std::uint64_t>>{{"bet_0", 1}, {"call", 3}, {"bet_2", 2}}));
}

TEST(ToF32List, NarrowsInOrder) {
    EXPECT_EQ(to_f32_list(std::vector<double>{0.5, 2.0, -1.25}), (std::vector<float>{0.5f, 2.0f, -1.25f}));
}

}  // namespace
}  // namespace tevlo
