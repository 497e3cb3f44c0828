/*
 * Tests for the flop CFR traversal: the schedule of sampled chance children, values checked
 * against a direct counterfactual sum and against the EV walk, and regret and strategy-sum updates
 * traced by hand on tiny trees. Each test builds a tree, a CfrStorage laid out for it and an
 * EquityMatrix, runs one or more walks through the local traverse helper or flop_cfr_iteration,
 * then reads the storage tables. Storage persists across calls within a test, so the hand traces
 * depend on calling with t = 1, 2, … in order. Traversal counters and the cancel flag are
 * process-wide, so tests read counter differences and reset the flag once they are done.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/solve_control.h"
#include "engine_fixture.h"
#include "flop/cfr_traverse.h"
#include "flop/flop_cfr_iteration.h"
#include "flop/strategy_ev.h"
#include "flop/traversal_counters.h"
#include "traversal_helpers.h"

namespace tevlo {
namespace {

using engine_test::check_or_bet_tree;
using engine_test::decision_node;
using engine_test::uniform_matrix;

// Per-combo counterfactual values for each side, indexed like the matrix's hero and villain
// combos.
struct Values {
    std::vector<double> hero, villain;
};

// One walk from `node` with the matrix weights as reaches.
Values traverse(const GameTree& tree, CfrStorage& st, const EquityMatrix& m, std::uint64_t t, std::uint64_t warmup,
                bool sampling = false, RunoutContext ctx = {}, std::span<const EquityMatrix> turns = {},
                std::span<const EquityMatrix> runouts = {}, std::uint64_t stride = 0, std::uint64_t node = 0) {
    // Both outputs start at zero and are sized to the matrix's combo counts, so a pruned or empty
    // walk reads back as all zeros.
    Values v{std::vector<double>(m.hero_count), std::vector<double>(m.villain_count)};
    // A fresh arena per call keeps each walk's scratch space independent of the previous one.
    ScratchArena arena = new_scratch_arena();
    // The root reaches are the range weights themselves, so node 0 values are counterfactual with
    // respect to the full ranges.
    cfr_traverse(node, tree, m.hero_weights, m.villain_weights, v.hero, v.villain, runouts, stride, m, turns, st, t,
                 warmup, ctx, sampling, arena);
    return v;
}

// Each expected list starts at the first argument and steps by the second while staying below the
// last one; for example, 1, 8, …, 43 stops because 50 is not below 49.
TEST(SampledRunouts, BlocksOfEightCycleThroughTheChildren) {
    using V = std::vector<std::uint64_t>;
    EXPECT_EQ(sampled_runout_indices(1, 7, 8, 49), (V{1, 8, 15, 22, 29, 36, 43}));
    EXPECT_EQ(sampled_runout_indices(0, 7, 8, 49), (V{0, 7, 14, 21, 28, 35, 42}));
    EXPECT_EQ(sampled_runout_indices(1, 6, 8, 48), (V{1, 7, 13, 19, 25, 31, 37, 43}));
    EXPECT_EQ(sampled_runout_indices(1, 2, 8, 9), (V{1, 3, 5, 7}));

    struct Case {
        std::uint64_t children, t;
        bool sampling;
        V expected;
    };
    // The cases fit a cycle length L = ceil(children / 8) and an offset t mod L: 49 children give
    // L = 7, so t = 1 starts at 1 and t = 7 starts at 0; 9 children give L = 2; 8 or fewer
    // children, or no sampling, give every child.
    const std::vector<Case> cases = {
        {49, 1, true, {1, 8, 15, 22, 29, 36, 43}},
        {49, 7, true, {0, 7, 14, 21, 28, 35, 42}},
        {48, 1, true, {1, 7, 13, 19, 25, 31, 37, 43}},
        {9, 2, true, {0, 2, 4, 6, 8}},
        {9, 3, true, {1, 3, 5, 7}},
        {8, 5, true, {0, 1, 2, 3, 4, 5, 6, 7}},
        {9, 3, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0, 1, true, {}},
    };
    // An empty chance node must return an empty list rather than fail.
    for (const Case& c : cases)
        EXPECT_EQ(visited_chance_children(c.children, c.t, c.sampling), c.expected)
            << c.children << " children, t=" << c.t;
    // Over L consecutive iterations every child is visited exactly once.
    std::vector<int> seen(48, 0);
    // With 48 children L is 6, so t = 1..6 covers offsets 1, 2, 3, 4, 5, 0, one each.
    for (std::uint64_t t = 1; t <= 6; ++t)
        for (std::uint64_t k : visited_chance_children(48, t, true)) ++seen[k];
    for (int s : seen) EXPECT_EQ(s, 1);
}

// Counterfactual values from their definition for a one-street tree under
// uniform play: the sum over terminals of the path probability times the
// payoff against every possible opponent combo, weighted by its reach.
void reference_values(const GameTree& t, std::uint64_t node, double prob, const EquityMatrix& m, Values& out) {
    // Accumulates into out, so the caller passes zeroed vectors and prob = 1 at the root.
    const std::size_t h = m.hero_count, v = m.villain_count;
    if (const auto* d = std::get_if<Decision>(&t.nodes[node])) {
        // The traversal plays single-precision strategies.
        const double p = static_cast<double>(1.0f / static_cast<float>(d->edges.size()));
        // Every child of a decision gets the same share, and the shares multiply down the path,
        // matching the first iteration, whose regrets are all zero.
        for (const Edge& e : d->edges) reference_values(t, e.child, prob * p, m, out);
        return;
    }
    for (std::size_t i = 0; i < h; ++i)
        for (std::size_t j = 0; j < v; ++j) {
            // Zero overlap marks a pair that cannot be dealt together, so it adds nothing to
            // either side.
            if (m.overlap[i * v + j] == 0.0f) continue;
            double ph = 0, pv = 0;
            if (const auto* s = std::get_if<Showdown>(&t.nodes[node])) {
                const double e = m.equity[i * v + j];
                // The showdown payoff is the equity share of the pot minus the chips put in; for
                // example, equity 0.5, pot 10 and 3 invested give 2.
                ph = e * s->pot - s->hero_invested;
                pv = (1 - e) * s->pot - s->villain_invested;
            } else {
                const auto& f = std::get<FoldWin>(t.nodes[node]);
                ph = (f.winner == Player::Hero ? f.pot : 0.0) - f.hero_invested;
                pv = (f.winner == Player::Villain ? f.pot : 0.0) - f.villain_invested;
            }
            // Each side's value is weighted by the opponent's reach only, and its own reach is
            // left out, which makes it counterfactual.
            out.hero[i] += prob * m.villain_weights[j] * ph;
            out.villain[j] += prob * m.hero_weights[i] * pv;
        }
}

TEST(CfrTraverse, RiverStreetValuesAreCounterfactualOnBothKernels) {
    std::mt19937 rng(5);
    const std::size_t h = 5, v = 7;
    std::vector<float> shares(h * v);
    std::vector<std::uint8_t> blocked(h * v);
    // Shares take the values 0, 0.5 or 1, and about a quarter of the pairs are blocked, so both
    // the skipped pairs and the partial equities are exercised.
    for (std::size_t k = 0; k < h * v; ++k) {
        shares[k] = static_cast<float>(rng() % 3) * 0.5f;
        blocked[k] = rng() % 4 == 0;
    }
    // Hero combo 4 has weight 0, so its value must come out as 0 in both the walk and the
    // reference.
    const std::vector<double> hw = {1.0, 0.5, 0.25, 2.0, 0.0}, vw = {1, 0.3, 0.7, 1, 0.1, 0.9, 0.5};
    const std::vector<double> sizes{0.5, 1.0};
    const GameTree tree = build_river_tree(10, 20, 20, sizes, 1000);
    // The dense and sparse kernels must both reproduce the same reference values.
    for (bool dense : {true, false}) {
        SCOPED_TRACE(dense ? "dense kernel" : "sparse kernel");
        EquityMatrix m = assemble_equity_matrix(h, v, shares, blocked, hw, vw);
        m.dense = dense;
        CfrStorage st = new_cfr_storage(tree.nodes, h, v);
        // Fresh storage and t = 1 mean uniform play, which is the assumption reference_values
        // makes.
        const Values got = traverse(tree, st, m, 1, 0);
        Values want{std::vector<double>(h), std::vector<double>(v)};
        reference_values(tree, 0, 1.0, m, want);
        for (std::size_t i = 0; i < h; ++i) EXPECT_NEAR(got.hero[i], want.hero[i], 1e-9) << "hero " << i;
        for (std::size_t j = 0; j < v; ++j) EXPECT_NEAR(got.villain[j], want.villain[j], 1e-9) << "villain " << j;
    }
}

// Hero: check to a lost showdown (worth 0) or bet into a fold (worth 10).
TEST(CfrTraverse, TwoIterationsByHand) {
    const GameTree tree = check_or_bet_tree();
    const EquityMatrix m = uniform_matrix(1, 1, 0.0f);
    CfrStorage st = new_cfr_storage(tree.nodes, 1, 1);

    // Iteration 1 starts from zero regrets, so both actions are played with probability one half.
    Values v1 = traverse(tree, st, m, 1, 0);
    EXPECT_DOUBLE_EQ(v1.hero[0], 5.0);      // 0.5 x 0 + 0.5 x 10
    // The villain's value counts the hero's strategy: 0.5 x 10 + 0.5 x 0.
    EXPECT_DOUBLE_EQ(v1.villain[0], 5.0);
    EXPECT_FLOAT_EQ(st.hero_regret_sum[0], 0.0f);  // check: max(0, 0 - 5)
    EXPECT_FLOAT_EQ(st.hero_regret_sum[1], 5.0f);  // bet: 10 - 5
    EXPECT_DOUBLE_EQ(st.hero_strategy_sum[0], 0.5);
    EXPECT_DOUBLE_EQ(st.hero_strategy_sum[1], 0.5);
    // The denominator adds t times the combo's reach: 1 × 1 after t = 1, and then 1 + 2 × 1 = 3
    // after t = 2.
    EXPECT_DOUBLE_EQ(st.hero_den[0], 1.0);

    // Now the hero always bets; the check is still valued (at 0).
    Values v2 = traverse(tree, st, m, 2, 0);
    EXPECT_DOUBLE_EQ(v2.hero[0], 10.0);
    EXPECT_DOUBLE_EQ(v2.villain[0], 0.0);
    EXPECT_FLOAT_EQ(st.hero_regret_sum[0], 0.0f);  // max(0, 0 + (0 - 10))
    EXPECT_FLOAT_EQ(st.hero_regret_sum[1], 5.0f);  // 5 + (10 - 10)
    EXPECT_DOUBLE_EQ(st.hero_strategy_sum[0], 0.5);
    EXPECT_DOUBLE_EQ(st.hero_strategy_sum[1], 2.5);  // + 2 x 1 x 1
    EXPECT_DOUBLE_EQ(st.hero_den[0], 3.0);
}

// Check: a lost showdown with 3 chips in (-3); bet: 5 chips into a fold
// (-5). After iteration 1 the hero only checks. The bet's regret must still
// see its true value (-5, worse than -3), not a value of 0 for an action
// nobody plays.
TEST(CfrTraverse, AnActionNoLongerPlayedStillLearnsItsValue) {
    GameTree tree;
    // The check leads to a showdown the hero loses with 3 chips in; the bet leads to a fold won by
    // the villain, with 5 hero chips in.
    tree.nodes = {decision_node(Player::Hero, {{Action::check(), 1}, {Action::bet(0), 2}}), Showdown{10, 3, 0},
                  FoldWin{Player::Villain, 15, 5, 0}};
    const EquityMatrix m = uniform_matrix(1, 1, 0.0f);
    CfrStorage st = new_cfr_storage(tree.nodes, 1, 1);
    traverse(tree, st, m, 1, 0);
    // Under uniform play the node is worth 0.5 × -3 + 0.5 × -5 = -4, and the bet's -5 - (-4) = -1
    // floors to 0.
    EXPECT_FLOAT_EQ(st.hero_regret_sum[0], 1.0f);  // -3 - (-4)
    EXPECT_FLOAT_EQ(st.hero_regret_sum[1], 0.0f);
    // Regrets {1, 0} make the hero check only, so the node is worth -3.
    const Values v = traverse(tree, st, m, 2, 0);
    EXPECT_DOUBLE_EQ(v.hero[0], -3.0);
    EXPECT_FLOAT_EQ(st.hero_regret_sum[1], 0.0f);  // max(0, -5 - (-3))
    EXPECT_FLOAT_EQ(st.hero_regret_sum[0], 1.0f);
}

// An action the actor no longer plays is skipped only when the opponent's
// reach is negligible as well.
TEST(CfrTraverse, ActionsAreSkippedOnlyWhenNeitherSideReachesThem) {
    const GameTree tree = check_or_bet_tree();
    struct Case {
        double villain_weight;
        std::uint64_t skipped;
    };
    // In both cases the check has zero probability; only with a villain weight of 1e-8 is it
    // skipped, which the counter records.
    for (const Case c : {Case{1.0, 0}, Case{1e-8, 1}}) {
        SCOPED_TRACE(c.villain_weight);
        const EquityMatrix m = uniform_matrix(1, 1, 0.5f, {1.0}, {c.villain_weight});
        CfrStorage st = new_cfr_storage(tree.nodes, 1, 1);
        st.hero_regret_sum = {0.0f, 1.0f};  // the hero never checks
        // The counter is cumulative, so only the increase across this walk is compared.
        const std::uint64_t before = read_traversal_counters().act_pruned_h;
        traverse(tree, st, m, 1, 0);
        EXPECT_EQ(read_traversal_counters().act_pruned_h - before, c.skipped);
    }
}

TEST(CfrTraverse, UnweightedCombosKeepRegretsButAverageWithFlooredReach) {
    const GameTree tree = check_or_bet_tree();
    const EquityMatrix m = uniform_matrix(2, 1, 0.0f, {1.0, 0.0});
    CfrStorage st = new_cfr_storage(tree.nodes, 2, 1);
    traverse(tree, st, m, 4, 0);
    // Combo 0 learns; combo 1 (weight 0, reach 0) does not.
    EXPECT_FLOAT_EQ(st.hero_regret_sum[1 * 2 + 0], 5.0f);
    EXPECT_EQ(st.hero_regret_sum[0 * 2 + 1], 0.0f);
    EXPECT_EQ(st.hero_regret_sum[1 * 2 + 1], 0.0f);
    // The zero-weight combo still averages, with its reach floored at 1e-6: t × 1e-6 × 0.5 for the
    // check at t = 4.
    EXPECT_DOUBLE_EQ(st.hero_strategy_sum[0 * 2 + 1], 4 * 1e-6 * 0.5);
    // The denominator of combo 1 uses the same floor: 4 × 1e-6.
    EXPECT_DOUBLE_EQ(st.hero_den[1], 4 * 1e-6);
}

TEST(CfrTraverse, WarmupDelaysAveragingAndWeightIsTheIteration) {
    const GameTree tree = check_or_bet_tree();
    const EquityMatrix m = uniform_matrix(1, 1, 0.0f);
    CfrStorage st = new_cfr_storage(tree.nodes, 1, 1);
    // With warm-up 2, iterations 1 and 2 update regrets but leave the sums and denominators
    // untouched.
    traverse(tree, st, m, 1, 2);
    traverse(tree, st, m, 2, 2);
    EXPECT_EQ(st.hero_den[0], 0.0);
    EXPECT_EQ(st.hero_strategy_sum[1], 0.0);
    EXPECT_GT(st.hero_regret_sum[1], 0.0f);
    traverse(tree, st, m, 3, 2);
    // The first averaged iteration weighs its contribution by t = 3 times a reach of 1.
    EXPECT_DOUBLE_EQ(st.hero_den[0], 3.0);
    EXPECT_DOUBLE_EQ(st.hero_strategy_sum[1], 3.0);  // the bet, played with probability 1
}

TEST(CfrTraverse, NegligibleReachPrunesAndCancelStopsWithoutWriting) {
    const GameTree tree = check_or_bet_tree();
    {
        // Every reach is at most 1e-8, so the walk is cut at the root: the counter rises by one
        // and nothing is written.
        const EquityMatrix m = uniform_matrix(2, 2, 0.5f, {1e-8, 1e-8}, {1e-8, 0.0});
        CfrStorage st = new_cfr_storage(tree.nodes, 2, 2);
        const std::uint64_t before = read_traversal_counters().pruned;
        const Values v = traverse(tree, st, m, 1, 0);
        EXPECT_EQ(read_traversal_counters().pruned - before, 1u);
        EXPECT_EQ(v.hero, (std::vector<double>{0, 0}));
        EXPECT_EQ(st.hero_den, (std::vector<double>{0, 0}));
    }
    {
        // One live side is enough to walk on.
        const EquityMatrix m = uniform_matrix(1, 1, 0.5f, {1.0}, {0.0});
        CfrStorage st = new_cfr_storage(tree.nodes, 1, 1);
        traverse(tree, st, m, 1, 0);
        EXPECT_DOUBLE_EQ(st.hero_den[0], 1.0);
    }
    {
        const EquityMatrix m = uniform_matrix(1, 1, 0.5f);
        CfrStorage st = new_cfr_storage(tree.nodes, 1, 1);
        // The flag is set before the iteration and cleared right after, so later tests see it off;
        // the tables must stay at their initial zeros.
        solve_cancel_requested = true;
        flop_cfr_iteration(1, 0, 0, tree, {}, 0, m, {}, st, true, false);
        solve_cancel_requested = false;
        EXPECT_EQ(st.hero_regret_sum, (std::vector<float>{0, 0}));
        EXPECT_EQ(st.hero_den, (std::vector<double>{0}));
    }
}

TEST(CfrTraverse, DecisionWithoutEdgesOrWithAForeignSlot) {
    {
        GameTree tree;
        // A villain decision node with no edges at all.
        tree.nodes = {Decision{Player::Villain, {}}};
        const EquityMatrix m = uniform_matrix(1, 2, 0.5f, {1.0}, {0.5, 0.0});
        CfrStorage st = new_cfr_storage(tree.nodes, 1, 2);
        const Values v = traverse(tree, st, m, 3, 0);
        EXPECT_EQ(v.villain, (std::vector<double>{0, 0}));
        // No values are produced, yet the denominator still adds t × floored reach: 3 × 0.5 = 1.5
        // and 3 × 1e-6 = 3e-6.
        EXPECT_EQ(st.villain_den, (std::vector<double>{1.5, 3e-6}));
    }
    {
        const GameTree tree = check_or_bet_tree();
        const EquityMatrix m = uniform_matrix(1, 1, 0.5f);
        CfrStorage st = new_cfr_storage(tree.nodes, 1, 1);
        // A slot whose kind does not match the node's actor makes the walk return 0 and write
        // nothing for that node.
        st.slots[0].kind = kSlotVillain;  // tables laid out for another tree
        const Values v = traverse(tree, st, m, 1, 0);
        EXPECT_EQ(v.hero[0], 0.0);
        EXPECT_EQ(st.hero_regret_sum, (std::vector<float>{0, 0}));
        EXPECT_EQ(st.hero_den[0], 0.0);
    }
}

// Nine fold wins with pots 10 + k^2 below one chance node.
// A sampled block stands for the L blocks of its cycle, so over a cycle every
// child weighs 1 / n, as in the full walk.
TEST(CfrTraverse, ChanceValuesAverageTheChildrenOverTheirCycle) {
    GameTree tree;
    Chance root;
    for (std::uint64_t k = 0; k < 9; ++k) root.children.push_back(k + 1);
    tree.nodes.push_back(root);
    // The hero invests nothing, so each fold win is worth its pot, 10 + k².
    for (int k = 0; k < 9; ++k) tree.nodes.push_back(FoldWin{Player::Hero, 10.0 + k * k, 0, 0});
    const EquityMatrix m = uniform_matrix(1, 1, 0.5f);
    // The tree has no decisions, so reusing one storage across the cases cannot change the values.
    CfrStorage st = new_cfr_storage(tree.nodes, 1, 1);
    struct Case {
        std::uint64_t t;
        bool sampling;
        double hero;
    };
    // With L = 2: t = 2 visits children 0, 2, 4, 6, 8 and t = 3 visits 1, 3, 5, 7, each weighted 2
    // / 9; the full walk averages all nine, and 0² + … + 8² = 204.
    const std::vector<Case> cases = {
        {2, true, 2.0 / 9.0 * (5 * 10 + 0 + 4 + 16 + 36 + 64)},
        {3, true, 2.0 / 9.0 * (4 * 10 + 1 + 9 + 25 + 49)},
        {3, false, 10 + 204 / 9.0},
    };
    for (const Case& c : cases) {
        const Values v = traverse(tree, st, m, c.t, 0, c.sampling);
        EXPECT_DOUBLE_EQ(v.hero[0], c.hero) << "t=" << c.t;
    }
    GameTree empty;
    empty.nodes = {Chance{}};
    CfrStorage st2 = new_cfr_storage(empty.nodes, 1, 1);
    // A chance node without children is worth 0.
    EXPECT_EQ(traverse(empty, st2, m, 1, 0).hero[0], 0.0);
}

// Two showdowns of pot 10 below a chance node; the hero wins on the boards
// that the lists give and loses on the current one.
TEST(CfrTraverse, ChanceChildrenPlayOnTheirDealtBoard) {
    GameTree tree;
    // Both showdowns have pot 10 and no chips invested, so equity 1 is worth 10 and equity 0 is
    // worth 0.
    tree.nodes = {Chance{{1, 2}}, Showdown{10, 0, 0}, Showdown{10, 0, 0}};
    const EquityMatrix lose = uniform_matrix(1, 1, 0.0f);
    const std::vector<EquityMatrix> win = {uniform_matrix(1, 1, 1.0f)};
    CfrStorage st = new_cfr_storage(tree.nodes, 1, 1);
    // Turn deal: child 0 on turn matrix 0, child 1 past the list's end.
    EXPECT_DOUBLE_EQ(traverse(tree, st, lose, 1, 0, false, {}, win).hero[0], 5.0);
    // River deal below turn 1 with stride 2: child 0 on runout 2, child 1 past the end.
    const std::vector<EquityMatrix> runouts = {lose, lose, uniform_matrix(1, 1, 1.0f)};
    RunoutContext after_turn;
    after_turn.turn_index = 1;
    // The runout index is turn_index × stride + child: child 0 reads runout 2 (a win) and child 1
    // would read 3, giving (10 + 0) / 2.
    EXPECT_DOUBLE_EQ(traverse(tree, st, lose, 1, 0, false, after_turn, {}, runouts, 2).hero[0], 5.0);
}

TEST(CfrTraverse, RefusesTablesOrMatricesOfAnotherShape) {
    const GameTree tree = check_or_bet_tree();
    const EquityMatrix m = uniform_matrix(2, 2, 0.5f);
    // Storage with 3 hero rows does not fit a matrix with 2 hero combos.
    CfrStorage wrong_rows = new_cfr_storage(tree.nodes, 3, 2);
    EXPECT_THROW(traverse(tree, wrong_rows, m, 1, 0), std::invalid_argument);
    GameTree bigger = tree;
    bigger.nodes.push_back(Showdown{});
    // Storage laid out for a tree with one more node is refused for the smaller tree.
    CfrStorage other_tree = new_cfr_storage(bigger.nodes, 2, 2);
    EXPECT_THROW(traverse(tree, other_tree, m, 1, 0), std::invalid_argument);
    CfrStorage st = new_cfr_storage(tree.nodes, 2, 2);
    // A turn matrix of 2 × 3 combos does not match the 2 × 2 flop matrix.
    const std::vector<EquityMatrix> bad_turns = {uniform_matrix(2, 3, 0.5f)};
    EXPECT_THROW(traverse(tree, st, m, 1, 0, false, {}, bad_turns), std::invalid_argument);
}

// Random non-negative regrets, and the same strategy stored as the average,
// so that the current strategy of the traversal and the average strategy of
// the EV walk agree.
void seed_strategies(CfrStorage& st, const GameTree& tree, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // About a fifth of the regrets are zeroed, so that actions with no probability appear among
    // the nodes.
    for (float& r : st.hero_regret_sum) r = u(rng) < 0.2f ? 0.0f : u(rng);
    for (float& r : st.villain_regret_sum) r = u(rng) < 0.2f ? 0.0f : u(rng);
    for (std::size_t node = 0; node < tree.nodes.size(); ++node) {
        const NodeSlot& s = st.slots[node];
        if (s.kind != kSlotHero && s.kind != kSlotVillain) continue;
        const bool hero = s.kind == kSlotHero;
        const std::uint64_t n = hero ? st.n_hero : st.n_villain;
        auto& regrets = hero ? st.hero_regret_sum : st.villain_regret_sum;
        auto& sums = hero ? st.hero_strategy_sum : st.villain_strategy_sum;
        auto& den = hero ? st.hero_den : st.villain_den;
        for (std::uint64_t c = 0; c < n; ++c) {
            float total = 0;
            // The regrets of this combo are summed over the node's actions, using the same
            // action-major indexing the storage uses.
            for (std::uint64_t a = 0; a < s.n_actions; ++a) total += regrets[s.offset + a * n + c];
            for (std::uint64_t a = 0; a < s.n_actions; ++a) {
                // This is regret matching in float, falling back to uniform play when the total is
                // effectively zero, as the traversal does.
                const float p = total > 1e-12f ? regrets[s.offset + a * n + c] * (1.0f / total)
                                               : 1.0f / static_cast<float>(s.n_actions);
                sums[s.offset + a * n + c] = p;
            }
            // A denominator of 1 makes the stored sums themselves the average strategy.
            den[s.den_offset + c] = 1.0;
        }
    }
}

// The traversal over whole flop trees (turn and river deals, sequential and
// parallel fan-out) against the EV walk, under one fixed strategy.
TEST(CfrTraverse, MultiStreetValuesMatchTheEvWalk) {
    using engine_test::make_mini_spot;
    struct Case {
        const char* name;
        engine_test::MiniSpot spot;
    };
    const std::vector<std::string> wide = engine_test::hand_texts_of_ranks("AQJ");
    std::vector<Case> cases;
    cases.push_back({"2 turns x 2 rivers, sequential", engine_test::tiny_flop_spot()});
    cases.push_back({"3 turns in parallel tasks",
                     make_mini_spot({"Ks", "7h", "2d"}, {"9c", "Qd", "3h"}, {{"3s", "Ah"}, {"3s", "8h"}, {"4c", "5c"}},
                                    {"AcAd", "KdQc", "7c7d", "JcTc", "QhJh"}, {"KhKc", "AsKc", "9s8s", "TcTh"}, 10,
                                    30, {0.5}, {1.0}, {1.0}, {1.0, 0.5}, {0.25, 1.0, 2.0})});
    cases.push_back({"9 rivers fanned out",
                     make_mini_spot({"Ks", "7h", "2d"}, {"9c", "5d"},
                                    {{"3s", "4s", "5s", "6s", "8s", "9s", "Ts", "3h", "4h"},
                                     {"3s", "4s", "5s", "6s", "8s", "9s", "Ts", "3h", "4h"}},
                                    wide, wide, 10, 20, {0.5}, {0.5}, {1.0})});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& s = c.spot;
        const GameTree& tree = s.tree.tree;
        // With at most one parent per node, every node lies on a single line, so the two walks
        // cannot weigh a shared subtree differently.
        for (int p : engine_test::parent_counts(tree)) ASSERT_LE(p, 1);  // no merged lines
        CfrStorage st = new_cfr_storage(tree.nodes, s.hero.size(), s.villain.size());
        seed_strategies(st, tree, 11);
        // The copy is taken before traversing, so the EV walk reads the exact strategy the
        // traversal starts from.
        const CfrStorage before = st;

        Values ev{std::vector<double>(s.hero.size()), std::vector<double>(s.villain.size())};
        avg_strategy_ev(0, tree.nodes, s.hero_weights, s.villain_weights, ev.hero, ev.villain, s.runout_matrices,
                        s.rivers_per_turn, s.flop_matrix, s.turn_matrices, false, 0, before);
        // Warm-up 5: the walk must not touch the strategy sums it compares with.
        const Values tr = traverse(tree, st, s.flop_matrix, 1, 5, false, {}, s.turn_matrices, s.runout_matrices,
                                   s.rivers_per_turn);
        // The tolerance scales with the largest hero EV magnitude, and never drops below 1e-9 in
        // absolute terms.
        double scale = 1.0;
        for (double x : ev.hero) scale = std::max(scale, std::fabs(x));
        for (std::size_t i = 0; i < ev.hero.size(); ++i) EXPECT_NEAR(tr.hero[i], ev.hero[i], 1e-9 * scale) << i;
        for (std::size_t j = 0; j < ev.villain.size(); ++j)
            EXPECT_NEAR(tr.villain[j], ev.villain[j], 1e-9 * scale) << j;
        // Regrets must have moved, which shows the walk really updated the tables while its values
        // matched.
        EXPECT_NE(st.hero_regret_sum, before.hero_regret_sum);
        // The strategy sums must be left as they were, because of the warm-up.
        EXPECT_EQ(st.hero_strategy_sum, before.hero_strategy_sum);
    }
}

// Parallel chance children write the shared tables; the result must not
// depend on how the tasks were scheduled.
TEST(FlopCfrIteration, RepeatedRunsGiveIdenticalTables) {
    const std::vector<std::string> wide = engine_test::hand_texts_of_ranks("AQJ");
    const std::vector<std::string> nine = {"3s", "4s", "5s", "6s", "8s", "9s", "Ts", "4h", "5h"};
    const std::vector<std::string> eight = {"3s", "4s", "5s", "6s", "8s", "9s", "Ts", "4h"};
    struct Case {
        const char* name;
        engine_test::MiniSpot spot;
    };
    std::vector<Case> cases;
    cases.push_back({"turn cards in parallel",
                     engine_test::make_mini_spot({"Ks", "7h", "2d"}, {"9c", "5d", "3h"}, {nine, nine, nine}, wide,
                                                 wide, 10, 20, {0.5}, {0.5}, {1.0})});
    cases.push_back({"river cards in parallel",
                     engine_test::make_mini_spot({"Ks", "7h", "2d"}, {"9c", "5d"}, {eight, eight}, wide, wide, 10,
                                                 20, {0.5}, {0.5}, {1.0})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& s = c.spot;
        auto run = [&] {
            // Each run starts from fresh storage, so the two runs differ only in how their tasks
            // were scheduled.
            CfrStorage st = new_cfr_storage(s.tree.tree.nodes, s.hero.size(), s.villain.size());
            for (std::uint64_t t = 1; t <= 3; ++t)
                flop_cfr_iteration(t, 1, 0, s.tree.tree, s.runout_matrices, s.rivers_per_turn, s.flop_matrix,
                                   s.turn_matrices, st, true, false);
            return st;
        };
        // Exact equality of float and double tables requires every accumulation to happen in the
        // same order in both runs.
        const CfrStorage a = run(), b = run();
        EXPECT_EQ(a.hero_regret_sum, b.hero_regret_sum);
        EXPECT_EQ(a.villain_regret_sum, b.villain_regret_sum);
        EXPECT_EQ(a.hero_strategy_sum, b.hero_strategy_sum);
        EXPECT_EQ(a.villain_den, b.villain_den);
    }
}

}  // namespace
}  // namespace tevlo
