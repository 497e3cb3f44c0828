#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_fixture.h"
#include "flop/best_response.h"
#include "flop/flop_cfr_iteration.h"
#include "traversal_helpers.h"

namespace tevlo {
namespace {

using engine_test::decision_node;
using engine_test::uniform_matrix;

std::vector<double> hero_br(const GameTree& tree, const CfrStorage& st, const EquityMatrix& m,
                            std::span<const double> rh, std::span<const double> rv) {
    std::vector<double> out(rh.size());
    flop_best_response_hero(0, tree.nodes, rh, rv, out, {}, 0, m, {}, false, 0, st);
    return out;
}

// Hero: check to a showdown of 10, or bet 5 into a villain who folds or calls
// (showdown of 20); both combos split the pot.
GameTree bet_fold_call_tree() {
    GameTree t;
    t.nodes = {decision_node(Player::Hero, {{Action::check(), 1}, {Action::bet(0), 2}}), Showdown{10, 0, 0},
               decision_node(Player::Villain, {{Action::fold(), 3}, {Action::call(), 4}}),
               FoldWin{Player::Hero, 15, 5, 0}, Showdown{20, 5, 5}};
    return t;
}

// Average strategies: the hero checks 40 %, the villain folds 25 %.
CfrStorage fixed_strategies(const GameTree& t) {
    CfrStorage st = new_cfr_storage(t.nodes, 1, 1);
    st.hero_strategy_sum = {0.4, 0.6};
    st.hero_den = {1.0};
    st.villain_strategy_sum = {0.25, 0.75};
    st.villain_den = {1.0};
    return st;
}

TEST(FlopExploitability, SmallTreeByHand) {
    const GameTree tree = bet_fold_call_tree();
    const CfrStorage st = fixed_strategies(tree);
    const EquityMatrix m = uniform_matrix(1, 1, 0.5f);
    // Hero: check 5, bet 0.25 x 10 + 0.75 x (10 - 5) = 6.25; average 5.75.
    // Villain: 0.4 x 5 after the check; after the bet calling (5) beats
    // folding (0): best 2 + 0.6 x 5 = 5, average 2 + 0.6 x 3.75 = 4.25.
    const FlopExploitabilityResult r = flop_exploitability(tree, {}, 0, m, {}, st, 10.0);
    EXPECT_DOUBLE_EQ(r.hero_avg_ev, 5.75);
    EXPECT_DOUBLE_EQ(r.villain_avg_ev, 4.25);
    EXPECT_DOUBLE_EQ(r.hero_br_ev, 6.25);
    EXPECT_DOUBLE_EQ(r.villain_br_ev, 5.0);
    EXPECT_DOUBLE_EQ(r.hero_br_gain, 0.5);
    EXPECT_DOUBLE_EQ(r.villain_br_gain, 0.75);
    EXPECT_DOUBLE_EQ(r.exploitability, 1.25);
}

// Two hero combos: the check child is worth 5 and 1, the bet child 3 and 4;
// the best response picks per combo.
TEST(FlopBestResponse, MaximumIsTakenPerCombo) {
    GameTree tree;
    tree.nodes = {decision_node(Player::Hero, {{Action::check(), 1}, {Action::bet(0), 2}}), Showdown{10, 0, 0},
                  FoldWin{Player::Hero, 3, 0, 0}};
    // Combo 0 meets only villain combo 0 (share 0.5); combo 1 meets both
    // (share 0.1 against combo 0, 0 against combo 1).
    const EquityMatrix m = assemble_equity_matrix(2, 2, std::vector<float>{0.5f, 0.0f, 0.1f, 0.0f},
                                                  std::vector<std::uint8_t>{0, 1, 0, 0},
                                                  std::vector<double>{1, 1}, std::vector<double>{1, 1.0 / 3});
    const CfrStorage st = new_cfr_storage(tree.nodes, 2, 2);
    const std::vector<double> br = hero_br(tree, st, m, m.hero_weights, m.villain_weights);
    EXPECT_NEAR(br[0], 5.0, 1e-6);
    EXPECT_NEAR(br[1], 4.0, 1e-6);

    // A hero node without edges is worth 0, not minus infinity.
    GameTree bare;
    bare.nodes = {Decision{Player::Hero, {}}};
    const CfrStorage st2 = new_cfr_storage(bare.nodes, 2, 2);
    EXPECT_EQ(hero_br(bare, st2, m, m.hero_weights, m.villain_weights), (std::vector<double>{0, 0}));
}

TEST(FlopBestResponse, EmptyRespondingRangeWritesNothing) {
    const GameTree tree = bet_fold_call_tree();
    const EquityMatrix m = assemble_equity_matrix(0, 2, {}, {}, {}, std::vector<double>{1, 1});
    const CfrStorage st = new_cfr_storage(tree.nodes, 0, 2);
    std::vector<double> hero_out;
    flop_best_response_hero(0, tree.nodes, {}, m.villain_weights, hero_out, {}, 0, m, {}, false, 0, st);
    EXPECT_TRUE(hero_out.empty());
    // The villain's walk still runs and finds nothing to win against no hero.
    std::vector<double> villain_out = {7.0, 7.0};
    flop_best_response_villain(0, tree.nodes, {}, m.villain_weights, villain_out, {}, 0, m, {}, false, 0, st);
    EXPECT_EQ(villain_out, (std::vector<double>{0.0, 0.0}));
}

TEST(FlopExploitability, NoPossiblePairGivesTheDegenerateResult) {
    const GameTree tree = bet_fold_call_tree();
    const CfrStorage st = fixed_strategies(tree);
    const EquityMatrix zero_weights = uniform_matrix(1, 1, 0.5f, {0.0}, {1.0});
    const EquityMatrix blocked = assemble_equity_matrix(1, 1, std::vector<float>{0.5f}, std::vector<std::uint8_t>{1},
                                                        std::vector<double>{1}, std::vector<double>{1});
    for (const EquityMatrix* m : {&zero_weights, &blocked}) {
        const FlopExploitabilityResult r = flop_exploitability(tree, {}, 0, *m, {}, st, 10.0);
        EXPECT_EQ(r.hero_avg_ev, 0.0);
        EXPECT_EQ(r.villain_avg_ev, 10.0);
        EXPECT_EQ(r.hero_br_ev, 0.0);
        EXPECT_EQ(r.villain_br_ev, 10.0);
        EXPECT_EQ(r.exploitability, 0.0);
        EXPECT_EQ(r.hero_br_gain, 0.0);
        EXPECT_EQ(r.villain_br_gain, 0.0);
    }
}

FlopExploitabilityResult solve_tiny(const engine_test::MiniSpot& s, std::uint64_t iterations) {
    CfrStorage st = new_cfr_storage(s.tree.tree.nodes, s.hero.size(), s.villain.size());
    for (std::uint64_t t = 1; t <= iterations; ++t)
        flop_cfr_iteration(t, 0, 0, s.tree.tree, s.runout_matrices, s.rivers_per_turn, s.flop_matrix,
                           s.turn_matrices, st, true, false);
    return flop_exploitability(s.tree.tree, s.runout_matrices, s.rivers_per_turn, s.flop_matrix, s.turn_matrices, st,
                               s.pot);
}

// CFR+ over all three streets of a small spot converges.
TEST(FlopExploitability, FallsAsIterationsGrow) {
    const auto s = engine_test::tiny_flop_spot();
    double previous = 0;
    for (std::uint64_t iterations : {2u, 20u, 200u, 1000u}) {
        SCOPED_TRACE(iterations);
        const FlopExploitabilityResult r = solve_tiny(s, iterations);
        // The pair weight comes from the ranges, so this is a real check.
        EXPECT_NEAR(r.hero_avg_ev + r.villain_avg_ev, s.pot, 1e-6);
        EXPECT_NEAR(r.hero_br_ev + r.villain_br_ev - r.exploitability, s.pot, 1e-6);
        EXPECT_GT(r.hero_br_gain, -1e-9);
        EXPECT_GT(r.villain_br_gain, -1e-9);
        if (iterations > 2) {
            EXPECT_LT(r.exploitability, previous * 0.6);
        }
        previous = r.exploitability;
    }
    EXPECT_LT(previous, 0.02 * s.pot);
}

}  // namespace
}  // namespace tevlo
