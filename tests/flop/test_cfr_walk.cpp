// The rules of one CFR+ iteration over a multi-street tree, on hand-made
// trees whose values are known: regret matching, the regret floor, averaging
// weighted by t after the warm-up with a floored reach, unweighted combos,
// pruning, cancel, and the averaging of a deal's children, sampled by blocks.
#include <gtest/gtest.h>

#include "common/solve_control.h"
#include "engine_spots.h"
#include "flop/cfr_plus/cfr_walk.h"
#include "flop/engine/traversal_counters.h"

namespace tevlo {
namespace {

using engine_test::decision_node;
using engine_test::Ranges;

// On Ks 7h 2d 4c with the river 3s the villain's set of kings beats the
// hero's aces.
const std::vector<std::string> kBoard{"Ks", "7h", "2d", "4c"};
const std::vector<std::string> kRiver{"3s"};

// Below the deal the hero checks to a showdown or bets into a fold.
engine_test::SpotPtr check_or_bet(const Showdown& check, const FoldWin& bet, const Ranges& r) {
    return engine_test::custom_spot({Chance{{1}}, decision_node(Player::Hero, {{Action::check(), 2}, {Action::bet(0), 3}}),
                                     check, bet},
                                    kBoard, kRiver, r, 10);
}

Ranges aces_vs_kings(std::vector<double> hero_w = {}, std::vector<double> villain_w = {}) {
    return {{"AcAd", "AhAs"}, {"KhKc"}, std::move(hero_w), std::move(villain_w)};
}

void iterate(engine_test::Spot& s, std::uint64_t t, std::uint64_t warmup, bool sample = false) {
    cfr_iteration(s.engine(), s.tables, CfrIteration{t, warmup, sample});
}

// Hero entries of the one decision node, action-major, two combos.
std::vector<float> hero_regrets(const engine_test::Spot& s) {
    const auto& r = s.tables.hero.regret[1];
    return {r.begin(), r.end()};
}
std::vector<double> hero_sums(const engine_test::Spot& s) {
    const auto& x = s.tables.hero.sum[1];
    return {x.begin(), x.end()};
}

// Check: a lost showdown worth 0; bet: a fold worth 10.
TEST(CfrWalk, TwoIterationsByHand) {
    auto s = check_or_bet(Showdown{10, 0, 0}, FoldWin{Player::Hero, 15, 5, 0}, aces_vs_kings());
    iterate(*s, 1, 0);
    // Uniform play: the node is worth 5; check 0 - 5 floors at 0, bet 10 - 5.
    EXPECT_EQ(hero_regrets(*s), (std::vector<float>{0, 0, 5, 5}));
    EXPECT_EQ(hero_sums(*s), (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
    // Now the hero always bets: the node is worth 10 and the regrets stay.
    iterate(*s, 2, 0);
    EXPECT_EQ(hero_regrets(*s), (std::vector<float>{0, 0, 5, 5}));
    EXPECT_EQ(hero_sums(*s), (std::vector<double>{0.5, 0.5, 2.5, 2.5}));  // + 2 x 1 x 1
}

// Check: a lost showdown with 3 chips in (-3); bet: 5 chips into a fold
// (-5). After iteration 1 the hero only checks; the bet must still be valued
// at -5 (worse than -3), not at 0 as an action nobody plays.
TEST(CfrWalk, AnActionNoLongerPlayedStillLearnsItsValue) {
    auto s = check_or_bet(Showdown{10, 3, 0}, FoldWin{Player::Villain, 15, 5, 0}, aces_vs_kings());
    iterate(*s, 1, 0);
    EXPECT_EQ(hero_regrets(*s), (std::vector<float>{1, 1, 0, 0}));  // -3 - (-4); -5 - (-4) floors
    iterate(*s, 2, 0);
    EXPECT_EQ(hero_regrets(*s), (std::vector<float>{1, 1, 0, 0}));  // max(0, -5 - (-3))
}

// An action the actor no longer plays is skipped only when the opponent's
// reach is negligible as well.
TEST(CfrWalk, ActionsAreSkippedOnlyWhenNeitherSideReachesThem) {
    struct Case {
        double villain_weight;
        std::uint64_t skipped;
    };
    for (const Case c : {Case{1.0, 0}, Case{1e-8, 1}}) {
        SCOPED_TRACE(c.villain_weight);
        auto s = check_or_bet(Showdown{10, 0, 0}, FoldWin{Player::Hero, 15, 5, 0},
                              Ranges{{"AcAd"}, {"KhKc"}, {}, {c.villain_weight}});
        s->tables.hero.regret[1] = {0.0f, 1.0f};  // the hero never checks
        const std::uint64_t before = read_traversal_counters().act_pruned_h;
        iterate(*s, 1, 0);
        EXPECT_EQ(read_traversal_counters().act_pruned_h - before, c.skipped);
    }
}

TEST(CfrWalk, UnweightedCombosKeepRegretsButAverageWithFlooredReach) {
    auto s = check_or_bet(Showdown{10, 0, 0}, FoldWin{Player::Hero, 15, 5, 0}, aces_vs_kings({1.0, 0.0}));
    iterate(*s, 4, 0);
    // Combo 0 learns; combo 1 (weight 0, reach 0) does not.
    EXPECT_EQ(hero_regrets(*s), (std::vector<float>{0, 0, 5, 0}));
    EXPECT_DOUBLE_EQ(hero_sums(*s)[1], 4 * 1e-6 * 0.5);
    EXPECT_DOUBLE_EQ(hero_sums(*s)[3], 4 * 1e-6 * 0.5);
    EXPECT_DOUBLE_EQ(hero_sums(*s)[2], 4 * 1.0 * 0.5);
}

TEST(CfrWalk, WarmupDelaysAveragingAndTheWeightIsTheIteration) {
    auto s = check_or_bet(Showdown{10, 0, 0}, FoldWin{Player::Hero, 15, 5, 0}, aces_vs_kings());
    iterate(*s, 1, 2);
    iterate(*s, 2, 2);
    EXPECT_EQ(hero_sums(*s), std::vector<double>(4, 0.0));
    EXPECT_GT(hero_regrets(*s)[2], 0.0f);
    iterate(*s, 3, 2);
    // The bet, played with probability 1, weighs 3.
    EXPECT_EQ(hero_sums(*s), (std::vector<double>{0.0, 0.0, 3.0, 3.0}));
}

TEST(CfrWalk, NegligibleReachPrunesAndCancelStopsWithoutWriting) {
    {
        auto s = check_or_bet(Showdown{10, 0, 0}, FoldWin{Player::Hero, 15, 5, 0},
                              Ranges{{"AcAd", "AhAs"}, {"KhKc", "QhQc"}, {1e-8, 1e-8}, {1e-8, 0.0}});
        const std::uint64_t before = read_traversal_counters().pruned;
        iterate(*s, 1, 0);
        EXPECT_EQ(read_traversal_counters().pruned - before, 1u);
        EXPECT_EQ(hero_sums(*s), std::vector<double>(4, 0.0));
        EXPECT_EQ(hero_regrets(*s), std::vector<float>(4, 0.0f));
    }
    {
        SCOPED_TRACE("one live side is enough to walk on");
        auto s = check_or_bet(Showdown{10, 0, 0}, FoldWin{Player::Hero, 15, 5, 0}, aces_vs_kings({1.0, 1.0}, {0.0}));
        iterate(*s, 1, 0);
        EXPECT_EQ(hero_sums(*s), std::vector<double>(4, 0.5));
    }
    {
        SCOPED_TRACE("cancel");
        auto s = check_or_bet(Showdown{10, 0, 0}, FoldWin{Player::Hero, 15, 5, 0}, aces_vs_kings());
        solve_cancel_requested = true;
        iterate(*s, 1, 0);
        solve_cancel_requested = false;
        EXPECT_EQ(hero_regrets(*s), std::vector<float>(4, 0.0f));
        EXPECT_EQ(hero_sums(*s), std::vector<double>(4, 0.0));
    }
}

// The hero checks into a deal of nine river cards below which he wins folds
// worth 10 + k^2, or bets into a fold worth nothing. One iteration's check
// regret is half the deal's value. A sampled block stands for the L blocks of
// its cycle, so over a cycle every child weighs 1 / 9, as in the full walk.
TEST(CfrWalk, DealValuesAverageTheChildrenOverTheirCycle) {
    std::vector<TreeNode> nodes{decision_node(Player::Hero, {{Action::check(), 1}, {Action::bet(0), 11}})};
    Chance deal;
    for (std::uint64_t k = 0; k < 9; ++k) deal.children.push_back(k + 2);
    nodes.push_back(deal);
    for (int k = 0; k < 9; ++k) nodes.push_back(FoldWin{Player::Hero, 10.0 + k * k, 0, 0});
    nodes.push_back(FoldWin{Player::Hero, 0, 0, 0});
    const std::vector<std::string> rivers{"3s", "3h", "3d", "3c", "5s", "5h", "5d", "5c", "6s"};
    struct Case {
        std::uint64_t t;
        bool sample;
        double deal_value;
    };
    const std::vector<Case> cases = {
        {2, true, 2.0 / 9.0 * (5 * 10 + 0 + 4 + 16 + 36 + 64)},
        {3, true, 2.0 / 9.0 * (4 * 10 + 1 + 9 + 25 + 49)},
        {3, false, 10 + 204 / 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.t << (c.sample ? " sampled" : ""));
        auto s = engine_test::custom_spot(nodes, kBoard, rivers, Ranges{{"AcAd"}, {"KhKc"}}, 10);
        iterate(*s, c.t, 0, c.sample);
        EXPECT_FLOAT_EQ(s->tables.hero.regret[0][0], static_cast<float>(c.deal_value / 2));
        EXPECT_EQ(s->tables.hero.regret[0][1], 0.0f);
    }
}

// Chance children run on the worker pool and write the shared tables: runs
// of the same iterations give identical tables, whatever the scheduling.
TEST(CfrWalk, RepeatedRunsGiveIdenticalTables) {
    const std::vector<std::string> wide = engine_test::hand_texts_of_ranks("AQJ");
    auto run = [&] {
        auto s = engine_test::flop_spot({"Ks", "7h", "2d"}, Ranges{wide, wide}, 10, 20, {0.5}, {0.5}, {1.0});
        for (std::uint64_t t = 1; t <= 3; ++t) iterate(*s, t, 1, true);
        return s;
    };
    const auto a = run(), b = run();
    for (std::uint8_t l = 0; l < 3; ++l) {
        SCOPED_TRACE(int(l));
        for (bool hero : {true, false}) {
            EXPECT_EQ(a->tables.side(hero).regret[l], b->tables.side(hero).regret[l]);
            EXPECT_EQ(a->tables.side(hero).sum[l], b->tables.side(hero).sum[l]);
            EXPECT_EQ(a->tables.side(hero).sum_narrow[l], b->tables.side(hero).sum_narrow[l]);
        }
    }
    bool learned = false;
    for (float r : a->tables.hero.regret[2]) learned = learned || r != 0.0f;
    EXPECT_TRUE(learned);
}

}  // namespace
}  // namespace tevlo
