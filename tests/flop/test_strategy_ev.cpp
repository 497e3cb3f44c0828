/*
 * Checks avg_strategy_ev, which walks the tree from a given node under the average strategy held
 * in a CfrStorage and writes one value per hero combo and per villain combo from the two reach
 * vectors, the equity matrix and any dealt boards. Most tests first fill the storage by running
 * flop_cfr_iteration a few times, then read values through ev_from. Other tests build tiny trees
 * by hand, so that fold, chance and showdown values can be worked out by hand. The last test
 * checks scale_to_f32 on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_fixture.h"
#include "flop/flop_cfr_iteration.h"
#include "flop/strategy_ev.h"
#include "traversal_helpers.h"

namespace tevlo {
namespace {

using engine_test::uniform_matrix;

struct Values {
    std::vector<double> hero, villain;
};

// Allocates outputs sized to the two reaches and forwards to avg_strategy_ev, whose argument order
// differs from this one. By default there are no boards, the stride is 0 and the node is not
// dealt.
Values ev_from(std::uint64_t node, const GameTree& tree, const CfrStorage& st, const EquityMatrix& m,
               std::span<const double> rh, std::span<const double> rv, std::span<const EquityMatrix> first = {},
               std::span<const EquityMatrix> runouts = {}, std::uint64_t stride = 0, bool dealt = false,
               std::uint64_t first_index = 0) {
    Values v{std::vector<double>(rh.size()), std::vector<double>(rv.size())};
    avg_strategy_ev(node, tree.nodes, rh, rv, v.hero, v.villain, runouts, stride, m, first, dealt, first_index, st);
    return v;
}

// Runs over a's length, so b must be at least as long.
double dot(std::span<const double> a, std::span<const double> b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// Every possible pair shares out the starting pot, so the weighted values of
// both players add up to pot x the weight of the possible pairs.
TEST(AvgStrategyEv, BothPlayersShareThePotOfEveryPossiblePair) {
    // A 4 x 5 matrix whose shares cycle through 0, 0.5 and 1 by k % 3, with three pairs blocked.
    const std::size_t h = 4, v = 5;
    std::vector<float> shares(h * v);
    std::vector<std::uint8_t> blocked(h * v, 0);
    for (std::size_t k = 0; k < h * v; ++k) shares[k] = static_cast<float>(k % 3) * 0.5f;
    blocked[3] = blocked[7] = blocked[18] = 1;
    const std::vector<double> wh = {1.0, 0.5, 2.0, 0.25}, wv = {0.3, 1.0, 0.0, 0.7, 1.5};
    const EquityMatrix m = assemble_equity_matrix(h, v, shares, blocked, wh, wv);
    const std::vector<double> sizes{0.5, 1.0};
    // The river tree starts from pot 10 with 30 behind for each player.
    const GameTree tree = build_river_tree(10, 30, 30, sizes, 1000);
    CfrStorage st = new_cfr_storage(tree.nodes, h, v);
    // 25 iterations build up strategy sums for the average strategy to read.
    for (std::uint64_t t = 1; t <= 25; ++t) flop_cfr_iteration(t, 0, 0, tree, {}, 0, m, {}, st, false, true);

    const Values ev = ev_from(0, tree, st, m, wh, wv);
    double mass = 0;
    // The mass is every pair's weight times its overlap entry, so blocked pairs add nothing.
    for (std::size_t i = 0; i < h; ++i)
        for (std::size_t j = 0; j < v; ++j) mass += wh[i] * wv[j] * m.overlap[i * v + j];
    // Average strategies sum to 1 only up to single-precision rounding.
    EXPECT_NEAR(dot(wh, ev.hero) + dot(wv, ev.villain), 10.0 * mass, 1e-5);
}

// A combo's value is taken against the opponent's reach. Tripling every hero reach must leave hero
// values alone and triple every villain value.
TEST(AvgStrategyEv, OwnReachScalesOnlyTheOpponentsValues) {
    const auto s = engine_test::tiny_flop_spot();
    const GameTree& tree = s.tree.tree;
    CfrStorage st = new_cfr_storage(tree.nodes, s.hero.size(), s.villain.size());
    // Five iterations on the small flop spot, passing its turn and runout matrices.
    for (std::uint64_t t = 1; t <= 5; ++t)
        flop_cfr_iteration(t, 0, 0, tree, s.runout_matrices, s.rivers_per_turn, s.flop_matrix, s.turn_matrices, st,
                           false, false);
    const Values base = ev_from(0, tree, st, s.flop_matrix, s.hero_weights, s.villain_weights, s.turn_matrices,
                                s.runout_matrices, s.rivers_per_turn);
    std::vector<double> tripled = s.hero_weights;
    for (double& x : tripled) x *= 3;
    const Values scaled = ev_from(0, tree, st, s.flop_matrix, tripled, s.villain_weights, s.turn_matrices,
                                  s.runout_matrices, s.rivers_per_turn);
    for (std::size_t i = 0; i < base.hero.size(); ++i) EXPECT_NEAR(scaled.hero[i], base.hero[i], 1e-9);
    for (std::size_t j = 0; j < base.villain.size(); ++j)
        EXPECT_NEAR(scaled.villain[j], 3 * base.villain[j], 1e-9);
}

// Pot 30, hero in for 10, villain in for 20, so the hero gains P - Ih = 20. Hero 0 meets both
// villain combos (0.5 + 3.0 = 3.5 → 70). Hero 1 is blocked with villain 1 (0.5 → 10). Villain 0
// loses 20 against hero reach 1 + 2 = 3 (→ -60), and villain 1 loses it only against hero 0 (→
// -20).
TEST(AvgStrategyEv, TerminalAndChanceRules) {
    // A fold won by the hero against two villain combos, one blocked for hero
    // combo 1: (P - Ih) x the reach of the possible ones.
    GameTree fold;
    fold.nodes = {FoldWin{Player::Hero, 30, 10, 20}};
    const EquityMatrix m = assemble_equity_matrix(2, 2, std::vector<float>(4, 0.5f), std::vector<std::uint8_t>{0, 0, 0, 1},
                                                  std::vector<double>{1, 1}, std::vector<double>{1, 1});
    CfrStorage st = new_cfr_storage(fold.nodes, 2, 2);
    const std::vector<double> rh = {1.0, 2.0}, rv = {0.5, 3.0};
    const Values f = ev_from(0, fold, st, m, rh, rv);
    EXPECT_DOUBLE_EQ(f.hero[0], 20 * 3.5);
    EXPECT_DOUBLE_EQ(f.hero[1], 20 * 0.5);
    EXPECT_DOUBLE_EQ(f.villain[0], -20 * 3.0);
    EXPECT_DOUBLE_EQ(f.villain[1], -20 * 1.0);

    // Two children worth 4 and 2 average to 3.
    GameTree two;
    // A chance node weights its children equally: (4 + 2) / 2 = 3.
    two.nodes = {Chance{{1, 2}}, FoldWin{Player::Hero, 4, 0, 0}, FoldWin{Player::Hero, 2, 0, 0}};
    const EquityMatrix one = uniform_matrix(1, 1, 0.5f);
    CfrStorage st2 = new_cfr_storage(two.nodes, 1, 1);
    EXPECT_DOUBLE_EQ(ev_from(0, two, st2, one, one.hero_weights, one.villain_weights).hero[0], 3.0);

    // Showdowns on the dealt boards: won on the listed board, lost on the
    // current one when the position is past the list's end.
    GameTree deal;
    // Each showdown has pot 10 with nothing invested, so a win is worth 10 and a loss 0; one of
    // each averages to 5.
    deal.nodes = {Chance{{1, 2}}, Showdown{10, 0, 0}, Showdown{10, 0, 0}};
    const EquityMatrix lose = uniform_matrix(1, 1, 0.0f);
    const std::vector<EquityMatrix> win = {uniform_matrix(1, 1, 1.0f)};
    const std::vector<EquityMatrix> runouts = {lose, lose, win[0]};
    CfrStorage st3 = new_cfr_storage(deal.nodes, 1, 1);
    // Child 0 reads first[0], the winning board. Child 1 is past the end of first, so it uses the
    // current losing matrix.
    EXPECT_DOUBLE_EQ(ev_from(0, deal, st3, lose, lose.hero_weights, lose.villain_weights, win).hero[0], 5.0);
    // In dealt mode the boards come from runouts, at stride 2 from position 1. Again one child
    // meets the winning board and the other falls back to the current losing matrix.
    EXPECT_DOUBLE_EQ(
        ev_from(0, deal, st3, lose, lose.hero_weights, lose.villain_weights, {}, runouts, 2, true, 1).hero[0], 5.0);
}

// With reaches this small, the outputs keep whatever they held: nothing is written, not even
// zeros.
TEST(AvgStrategyEv, NegligibleReachWritesNothing) {
    const GameTree tree = engine_test::check_or_bet_tree();
    const EquityMatrix m = uniform_matrix(1, 2, 0.5f);
    CfrStorage st = new_cfr_storage(tree.nodes, 1, 2);
    std::vector<double> vh = {7.0}, vv = {7.0, 7.0};
    const std::vector<double> rh = {5e-11}, rv = {2e-11, 2e-11};
    avg_strategy_ev(0, tree.nodes, rh, rv, vh, vv, {}, 0, m, {}, false, 0, st);
    EXPECT_EQ(vh, (std::vector<double>{7.0}));
    EXPECT_EQ(vv, (std::vector<double>{7.0, 7.0}));
}

// Marking the root's slot as the villain's at a hero node gives the hero's actions no reach. Both
// values come out 0.
TEST(AvgStrategyEv, ForeignSlotGivesItsActionsNoReach) {
    const GameTree tree = engine_test::check_or_bet_tree();
    const EquityMatrix m = uniform_matrix(1, 1, 1.0f);
    CfrStorage st = new_cfr_storage(tree.nodes, 1, 1);
    st.slots[0].kind = kSlotVillain;
    const Values v = ev_from(0, tree, st, m, m.hero_weights, m.villain_weights);
    EXPECT_EQ(v.hero[0], 0.0);
    EXPECT_EQ(v.villain[0], 0.0);
}

// A villain range with no combo: every hero value is 0, below chance nodes
// with and without children too, and the villain list stays empty.
TEST(AvgStrategyEv, EmptyVillainRangeGivesZeros) {
    // Check leads to a chance node whose one child is a fold win. Bet leads to a chance node with
    // no children.
    GameTree tree;
    tree.nodes = {engine_test::decision_node(Player::Hero, {{Action::check(), 1}, {Action::bet(0), 2}}),
                  Chance{{3}}, Chance{}, FoldWin{Player::Hero, 10, 0, 0}};
    // A 2 x 0 matrix: there are no pairs, so the shares and blocked lists are empty.
    const EquityMatrix m = assemble_equity_matrix(2, 0, {}, {}, std::vector<double>{1, 1}, {});
    CfrStorage st = new_cfr_storage(tree.nodes, 2, 0);
    const Values v = ev_from(0, tree, st, m, m.hero_weights, m.villain_weights);
    EXPECT_EQ(v.hero, (std::vector<double>{0, 0}));
    EXPECT_TRUE(v.villain.empty());
}

// Each value is divided by the scale, then narrowed: 3 / 1.5 = 2 and -1.5 / 1.5 = -1. An empty
// list gives an empty list.
TEST(ScaleToF32, DividesThenNarrows) {
    EXPECT_EQ(scale_to_f32(std::vector<double>{3.0, -1.5}, 1.5), (std::vector<float>{2.0f, -1.0f}));
    EXPECT_TRUE(scale_to_f32({}, 2.0).empty());
}

}  // namespace
}  // namespace tevlo
