// The read-only walks: values under the average strategies against a
// reference that deals every runout card by card and evaluates each pair on
// its own, best responses and the exploitability on small trees worked out by
// hand, and the exploitability of short solves.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <random>

#include "engine_spots.h"
#include "flop/cfr_plus/cfr_walk.h"
#include "flop/eval/eval_walks.h"

namespace tevlo {
namespace {

using engine_test::decision_node;
using engine_test::Ranges;

// Random average strategies: random strategy sums, some rows left at zero so
// that their regrets decide, some of those zero too (uniform).
void seed_strategies(engine_test::Spot& s, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (bool hero : {true, false}) {
        PlayerTables& p = s.tables.side(hero);
        for (std::uint8_t l = 0; l < 3; ++l) {
            for (float& r : p.regret[l]) r = u(rng) < 0.3 ? 0.0f : static_cast<float>(u(rng));
            for (double& x : p.sum[l]) x = u(rng) < 0.3 ? 0.0 : u(rng);
            for (float& x : p.sum_narrow[l]) x = u(rng) < 0.3 ? 0.0f : static_cast<float>(u(rng));
        }
    }
}

void expect_root_values_match_reference(const engine_test::Spot& s) {
    const Engine e = s.engine();
    const At root{s.shapes.tree.root, 0, 0};
    std::vector<double> vh(s.units.hero_root.size()), vv(s.units.villain_root.size());
    strategy_values(e, s.tables, root, s.units.hero_root, s.units.villain_root, vh, vv);
    const engine_test::Values want = engine_test::reference_root_values(s);
    double scale = 1.0;
    for (double x : want.hero) scale = std::max(scale, std::fabs(x));
    for (double x : want.villain) scale = std::max(scale, std::fabs(x));
    ASSERT_EQ(vh.size(), want.hero.size());
    ASSERT_EQ(vv.size(), want.villain.size());
    for (std::size_t i = 0; i < vh.size(); ++i) EXPECT_NEAR(vh[i], want.hero[i], 1e-9 * scale) << "hero " << i;
    for (std::size_t j = 0; j < vv.size(); ++j) EXPECT_NEAR(vv[j], want.villain[j], 1e-9 * scale) << "villain " << j;

    // hero + villain = pot per unit of the weight of the pairs that can meet.
    const ExploitabilityResult x = exploitability(e, s.tables, s.pot);
    double weight = 0.0;
    for (std::size_t i = 0; i < s.deals.hero.cards.size(); ++i)
        for (std::size_t j = 0; j < s.deals.villain.cards.size(); ++j)
            if (engine_test::disjoint(s.deals.hero.cards[i], s.deals.villain.cards[j]))
                weight += s.deals.hero.weight[i] * s.deals.villain.weight[j];
    EXPECT_NEAR(possible_pair_weight(e), weight, 1e-12 * weight);
    EXPECT_NEAR(x.hero_avg_ev + x.villain_avg_ev, s.pot, 1e-9 * s.pot);
    EXPECT_GE(x.hero_br_gain, -1e-9);
    EXPECT_GE(x.villain_br_gain, -1e-9);
}

const Ranges kSmall{{"AsAd", "KhQh", "6s5s", "QcJc", "Th9h", "8c8d"},
                    {"KdQd", "8s8h", "AhTh", "9c9d", "JsTs", "QcJc"},
                    {1.0, 0.5, 2.0},
                    {0.25, 1.0}};

// No chips behind: every street is check, check, and each combo's value is
// the pot times its share of the showdown over every runout, the runouts
// dealt uniformly over the cards neither hand holds.
TEST(StrategyValues, NoBettingEqualsExactEnumerationOfEveryRunout) {
    {
        SCOPED_TRACE("turn, every river card");
        const auto s = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {}, kSmall, 10, 0, {0.5}, {0.5});
        expect_root_values_match_reference(*s);
    }
    {
        SCOPED_TRACE("flop, every turn and river card");
        const auto s = engine_test::flop_spot({"Ks", "7d", "2c"}, kSmall, 10, 0, {0.5}, {0.5}, {0.5});
        expect_root_values_match_reference(*s);
    }
}

TEST(StrategyValues, RandomStrategiesMatchTheReference) {
    {
        SCOPED_TRACE("turn, a river list with a repeated card and cards the ranges hold");
        auto s = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {"3s", "Qd", "As", "3s", "Th", "8c"}, kSmall, 10, 25,
                                        {0.5, 1.0}, {0.75});
        seed_strategies(*s, 3);
        expect_root_values_match_reference(*s);
    }
    {
        SCOPED_TRACE("turn, every river card");
        auto s = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {}, kSmall, 10, 25, {0.5}, {0.75});
        seed_strategies(*s, 4);
        expect_root_values_match_reference(*s);
    }
    {
        SCOPED_TRACE("flop");
        const Ranges r{{"AsAd", "KhQh", "6s5s", "8c8d"}, {"KdQd", "8s8h", "AhTh", "QcJc"}, {1.0, 0.5}, {2.0, 1.0, 0.25}};
        auto s = engine_test::flop_spot({"Ks", "7d", "2c"}, r, 10, 5, {0.5}, {0.5}, {0.5});
        seed_strategies(*s, 5);
        expect_root_values_match_reference(*s);
    }
}

// Both players play the royal flush on the board: every pair splits the pot.
const std::vector<std::string> kRoyalBoard{"As", "Ks", "Qs", "Js"};

// Below the deal the hero checks to a showdown of 10 or bets 5 into a villain
// who folds or calls (showdown of 20).
engine_test::SpotPtr bet_fold_call(const Ranges& r) {
    return engine_test::custom_spot(
        {Chance{{1}}, decision_node(Player::Hero, {{Action::check(), 2}, {Action::bet(0), 3}}), Showdown{10, 0, 0},
         decision_node(Player::Villain, {{Action::fold(), 4}, {Action::call(), 5}}), FoldWin{Player::Hero, 15, 5, 0},
         Showdown{20, 5, 5}},
        kRoyalBoard, {"Ts"}, r, 10);
}

void expect_result(const ExploitabilityResult& got, const ExploitabilityResult& want) {
    EXPECT_DOUBLE_EQ(got.hero_avg_ev, want.hero_avg_ev);
    EXPECT_DOUBLE_EQ(got.villain_avg_ev, want.villain_avg_ev);
    EXPECT_DOUBLE_EQ(got.hero_br_ev, want.hero_br_ev);
    EXPECT_DOUBLE_EQ(got.villain_br_ev, want.villain_br_ev);
    EXPECT_DOUBLE_EQ(got.exploitability, want.exploitability);
    EXPECT_DOUBLE_EQ(got.hero_br_gain, want.hero_br_gain);
    EXPECT_DOUBLE_EQ(got.villain_br_gain, want.villain_br_gain);
}

TEST(Exploitability, SmallTreeByHand) {
    auto s = bet_fold_call(Ranges{{"4c5d"}, {"6h7h"}});
    // Average strategies: the hero checks 40 %, the villain folds 25 %.
    s->tables.hero.sum[1] = {0.4, 0.6};
    s->tables.villain.sum[1] = {0.25, 0.75};
    // Hero: check 5, bet 0.25 x 10 + 0.75 x (10 - 5) = 6.25; average 5.75.
    // Villain: 0.4 x 5 after the check; after the bet calling (5) beats
    // folding (0): best 2 + 0.6 x 5 = 5, average 2 + 0.6 x 3.75 = 4.25.
    expect_result(exploitability(s->engine(), s->tables, 10.0), {5.75, 4.25, 6.25, 5.0, 0.5, 0.75, 1.25});
}

// The best response picks per combo: the aces prefer the showdown they win
// (10), the nine-high the bet into a fold (3).
TEST(BestResponse, MaximumIsTakenPerCombo) {
    auto s = engine_test::custom_spot({Chance{{1}}, decision_node(Player::Hero, {{Action::check(), 2}, {Action::bet(0), 3}}),
                                       Showdown{10, 0, 0}, FoldWin{Player::Hero, 3, 0, 0}},
                                      {"Ks", "7h", "2d", "4c"}, {"3s"}, Ranges{{"AcAd", "9c8d"}, {"QhQc"}, {}, {2.0}},
                                      10);
    const At root{0, 0, 0};
    std::vector<double> br(2);
    best_response_values(s->engine(), s->tables, true, root, s->units.hero_root, s->units.villain_root, br);
    EXPECT_DOUBLE_EQ(br[0], 2.0 * 10);
    EXPECT_DOUBLE_EQ(br[1], 2.0 * 3);
    // The villain has no decision: his best response is his value.
    std::vector<double> bv(1), vh(2), vv(1);
    best_response_values(s->engine(), s->tables, false, root, s->units.hero_root, s->units.villain_root, bv);
    strategy_values(s->engine(), s->tables, root, s->units.hero_root, s->units.villain_root, vh, vv);
    EXPECT_DOUBLE_EQ(bv[0], vv[0]);
    EXPECT_DOUBLE_EQ(vh[0], 2.0 * 6.5);  // uniform: (10 + 3) / 2
    EXPECT_DOUBLE_EQ(vh[1], 2.0 * 1.5);
}

TEST(Exploitability, NoPossiblePairGivesTheDegenerateResult) {
    const Ranges zero_weight{{"4c5d"}, {"6h7h"}, {0.0}, {}};
    const Ranges blocked{{"4c5d"}, {"4c5d"}};
    for (const Ranges* r : {&zero_weight, &blocked}) {
        auto s = bet_fold_call(*r);
        expect_result(exploitability(s->engine(), s->tables, 10.0), {0.0, 10.0, 0.0, 10.0, 0.0, 0.0, 0.0});
    }
}

// CFR+ over both streets of a small turn spot converges; the average EVs add
// up to the pot at every step (the pair weight comes from the ranges).
TEST(Exploitability, FallsAsIterationsGrow) {
    auto s = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {"3s", "Jh", "Ac"}, kSmall, 10, 40, {0.75}, {0.75});
    double previous = 0.0;
    std::uint64_t t = 0;
    for (std::uint64_t iterations : {2u, 20u, 200u, 1000u}) {
        SCOPED_TRACE(iterations);
        while (t < iterations) {
            ++t;
            cfr_iteration(s->engine(), s->tables, CfrIteration{t, 0, true});
        }
        const ExploitabilityResult r = exploitability(s->engine(), s->tables, s->pot);
        EXPECT_NEAR(r.hero_avg_ev + r.villain_avg_ev, s->pot, 1e-6);
        EXPECT_NEAR(r.hero_br_ev + r.villain_br_ev - r.exploitability, s->pot, 1e-6);
        EXPECT_GT(r.hero_br_gain, -1e-9);
        EXPECT_GT(r.villain_br_gain, -1e-9);
        if (iterations > 2) {
            EXPECT_LT(r.exploitability, previous * 0.6);
        }
        previous = r.exploitability;
    }
    EXPECT_LT(previous, 0.02 * s->pot);
}

// The check a solve makes between iterations: the same figures to the last
// bit while nothing stops it, nothing once a cancel is raised.
TEST(Exploitability, TheSolvesCheckGivesUpOnlyOnAStop) {
    auto s = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {"3s", "Jh", "Ac"}, kSmall, 10, 40, {0.75}, {0.75});
    for (std::uint64_t t = 1; t <= 5; ++t) cfr_iteration(s->engine(), s->tables, CfrIteration{t, 0, true});
    const ExploitabilityResult whole = exploitability(s->engine(), s->tables, s->pot);
    std::atomic<bool> stop{false};
    const auto checked = exploitability_unless_stopped(s->engine(), s->tables, s->pot, stop);
    ASSERT_TRUE(checked.has_value());
    const double got[] = {checked->hero_avg_ev, checked->villain_avg_ev, checked->hero_br_ev, checked->villain_br_ev,
                          checked->hero_br_gain, checked->villain_br_gain, checked->exploitability};
    const double want[] = {whole.hero_avg_ev, whole.villain_avg_ev, whole.hero_br_ev, whole.villain_br_ev,
                           whole.hero_br_gain, whole.villain_br_gain, whole.exploitability};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i])) << i;
    stop.store(true);
    EXPECT_FALSE(exploitability_unless_stopped(s->engine(), s->tables, s->pot, stop).has_value());
}

}  // namespace
}  // namespace tevlo
