#include <gtest/gtest.h>

#include <set>

#include "flop/flop_solve.h"
#include "flop/flop_solve_state.h"
#include "poker/cards.h"

namespace tevlo {
namespace {

bool is_empty(const SolveTurnOutput& o) {
    return o.turn_hero.empty() && o.turn_villain_after_check.empty() && o.turn_hero_facing_bet_by_bet.empty() &&
           o.turn_villain_by_hero_bet_by_bet.empty() && o.turn_action_keys.empty() && o.river_cards.empty() &&
           o.river_bundles.empty() && o.turn_path_bundles.empty() && o.turn_node_strategies.empty();
}

SolveFlopInput tiny_input() {
    SolveFlopInput in;
    in.board = {"9s", "8s", "2s"};
    in.hero_range = {"AhKd", "AdKh", "QcQd", "AsKs"};
    in.villain_range = {"JhTh", "7c7d"};
    in.pot = 10.0;
    in.stack = 20.0;
    in.flop_bet_sizes = {};  // defaults to one half-pot size
    in.turn_bet_sizes = {0.5};
    in.river_bet_sizes = {1.0};
    in.iterations = 3;
    in.hero_range_weights = {1.0, -0.5};
    return in;
}

class TinyFlopSolve : public ::testing::Test {
protected:
    static void SetUpTestSuite() { result_ = new SolveTurnOutput(solve_flop_spot(tiny_input())); }
    static void TearDownTestSuite() {
        delete result_;
        result_ = nullptr;
    }
    static SolveTurnOutput* result_;
};
SolveTurnOutput* TinyFlopSolve::result_ = nullptr;

TEST_F(TinyFlopSolve, FlopStreetRowsCarryOneEvPerCombo) {
    const SolveTurnOutput& r = *result_;
    EXPECT_EQ(r.turn_action_keys, (std::vector<std::string>{"check", "bet_0"}));
    ASSERT_EQ(r.turn_hero.size(), 4u);
    EXPECT_EQ(r.turn_hero[2].combo, "QcQd");
    for (const ComboResult& row : r.turn_hero) {
        ASSERT_EQ(row.actions.size(), 2u);
        EXPECT_EQ(row.actions[0].ev, row.actions[1].ev) << row.combo;
        EXPECT_NEAR(row.actions[0].frequency + row.actions[1].frequency, 1.0f, 1e-4f);
        EXPECT_GE(row.equity, 0.0f);
        EXPECT_LE(row.equity, 1.0f);
    }
    EXPECT_EQ(r.turn_villain_after_check.size(), 2u);
    EXPECT_EQ(r.turn_hero_facing_bet_by_bet.size(), 1u);      // villain's one bet after the check
    EXPECT_EQ(r.turn_villain_by_hero_bet_by_bet.size(), 1u);  // hero's one bet
}

TEST_F(TinyFlopSolve, TurnCardsAreEveryCardOffTheFlopInIdOrder) {
    const SolveTurnOutput& r = *result_;
    ASSERT_EQ(r.river_cards.size(), 49u);
    EXPECT_EQ(std::vector<std::string>(r.river_cards.begin(), r.river_cards.begin() + 5),
              (std::vector<std::string>{"2c", "2d", "2h", "3c", "3d"}));
    EXPECT_EQ(std::set<std::string>(r.river_cards.begin(), r.river_cards.end()).size(), 49u);
}

TEST_F(TinyFlopSolve, OnePathBundlePerFlopLineToTheTurn) {
    const SolveTurnOutput& r = *result_;
    // check-check, check-bet-call, bet-call (raises add more lines).
    ASSERT_GE(r.turn_path_bundles.size(), 3u);
    EXPECT_EQ(r.turn_path_bundles[0].path_keys, (std::vector<std::string>{"check", "check"}));
    for (const TurnPathBundle& pb : r.turn_path_bundles) {
        EXPECT_EQ(pb.river_bundles.size(), 49u);
        for (const std::string& k : pb.path_keys) EXPECT_NE(k, "fold");
    }
    ASSERT_EQ(r.river_bundles.size(), 49u);
    const RiverBundle& first = r.river_bundles[0];
    EXPECT_EQ(first.action_keys, r.turn_path_bundles[0].river_bundles[0].action_keys);
    EXPECT_EQ(first.hero.size(), 4u);
    EXPECT_EQ(first.villain.size(), 2u);
    ASSERT_FALSE(first.hero_facing_bet_by_bet.empty());
    EXPECT_EQ(first.hero_facing_bet.size(), first.hero_facing_bet_by_bet[0].size());
    for (const TurnNodeStrategy& n : first.river_node_strategies) {
        EXPECT_GE(n.path_keys.size(), 1u);
        EXPECT_EQ(n.hero_weights.size(), 4u);
        EXPECT_EQ(n.villain_weights.size(), 2u);
    }
    // Each bundle uses its own turn card's matrix: under Qc the hero's QcQd
    // meets nobody (the neutral 0.5), under 2c it is ahead of both villain
    // hands at the turn.
    const auto qc = std::find(r.river_cards.begin(), r.river_cards.end(), "Qc") - r.river_cards.begin();
    EXPECT_EQ(r.river_bundles[qc].hero[2].equity, 0.5f);
    EXPECT_EQ(r.river_bundles[0].hero[2].equity, 1.0f);
}

TEST_F(TinyFlopSolve, DeeperFlopNodesStartTwoActionsBelowTheRoot) {
    ASSERT_FALSE(result_->turn_node_strategies.empty());
    for (const TurnNodeStrategy& n : result_->turn_node_strategies) {
        EXPECT_GE(n.path_keys.size(), 2u);
        for (const std::string& k : n.path_keys) EXPECT_NE(k, "fold");
        EXPECT_EQ(n.combos.size(), n.is_hero ? 4u : 2u);
    }
}

TEST_F(TinyFlopSolve, RetainsTheSolvedState) {
    RetainedFlopSolve& slot = retained_flop_solve();
    std::lock_guard lock(slot.mutex);
    ASSERT_TRUE(slot.state.has_value());
    const FlopSolveState& s = *slot.state;
    EXPECT_EQ(s.hero_combo_texts, (std::vector<std::string>{"AhKd", "AdKh", "QcQd", "AsKs"}));
    EXPECT_EQ(s.turn_cards.size(), 49u);
    ASSERT_EQ(s.river_cards_by_turn.size(), 49u);
    for (const auto& rivers : s.river_cards_by_turn) EXPECT_EQ(rivers.size(), 48u);
    EXPECT_EQ(s.rivers_per_turn, 48u);
    EXPECT_EQ(s.runout_matrices.size(), 49u * 48u);
    EXPECT_EQ(s.turn_matrices.size(), 49u);
    EXPECT_EQ(s.storage.n_hero, 4u);
    EXPECT_DOUBLE_EQ(s.pot, 10.0);
    // Weights follow the surviving list: -0.5 becomes 0, missing entries 1.0.
    EXPECT_EQ(s.flop_matrix.hero_weights, (std::vector<double>{1.0, 0.0, 1.0, 1.0}));
    EXPECT_EQ(s.flop_matrix.villain_weights, (std::vector<double>{1.0, 1.0}));
}

// Refused spots give the empty result and leave the retained state alone.
TEST_F(TinyFlopSolve, RefusedSpotsKeepThePreviousState) {
    const FlopSolveState* before = nullptr;
    {
        std::lock_guard lock(retained_flop_solve().mutex);
        ASSERT_TRUE(retained_flop_solve().state.has_value());
        before = &*retained_flop_solve().state;
    }
    struct Case {
        const char* what;
        std::vector<std::string> board;
        std::vector<std::string> hero;
    };
    const std::vector<Case> cases{
        {"two board cards", {"9s", "8s"}, {"AhKd"}},
        {"four board cards", {"9s", "8s", "2s", "3c"}, {"AhKd"}},
        {"unknown card", {"9s", "8x", "2s"}, {"AhKd"}},
        {"lower-case rank", {"9s", "8s", "ks"}, {"AhKd"}},
        {"repeated card", {"9s", "9s", "2s"}, {"AhKd"}},
        {"hero all on the board", {"9s", "8s", "2s"}, {"9s8s", "2sAs"}},
        {"hero all invalid", {"9s", "8s", "2s"}, {"XxYy"}},
    };
    for (const Case& c : cases) {
        SolveFlopInput in = tiny_input();
        in.board = c.board;
        in.hero_range = c.hero;
        EXPECT_TRUE(is_empty(solve_flop_spot(in))) << c.what;
    }
    std::lock_guard lock(retained_flop_solve().mutex);
    ASSERT_TRUE(retained_flop_solve().state.has_value());
    EXPECT_EQ(&*retained_flop_solve().state, before);
    EXPECT_EQ(retained_flop_solve().state->hero_combo_texts.size(), 4u);
}

// Both players have suit-isomorphic combos here, so the bucketed warm start
// runs; with no per-combo iterations the rows show what it handed over, and
// combos of one bucket must come out alike.
TEST(FlopWarmStart, BucketMatesStartWithTheSameStrategy) {
    SolveFlopInput in = tiny_input();
    in.hero_range = {"AhKd", "AdKh", "AcKh", "AsKd", "QcQd"};
    in.villain_range = {"JhTd", "JdTh", "7c7d"};
    in.hero_range_weights = {};
    in.iterations = 0;
    const SolveTurnOutput r = solve_flop_spot(in);
    ASSERT_EQ(r.turn_hero.size(), 5u);
    for (std::size_t a = 0; a < 2; ++a) {
        EXPECT_EQ(r.turn_hero[1].actions[a].frequency, r.turn_hero[0].actions[a].frequency);
        EXPECT_EQ(r.turn_hero[2].actions[a].frequency, r.turn_hero[0].actions[a].frequency);
    }
    ASSERT_EQ(r.turn_villain_after_check.size(), 3u);
    EXPECT_EQ(r.turn_villain_after_check[0].actions[0].frequency, r.turn_villain_after_check[1].actions[0].frequency);
    // The warm start learned something: not every hero row is uniform.
    bool moved = false;
    for (const ComboResult& row : r.turn_hero) moved = moved || row.actions[0].frequency != 0.5f;
    EXPECT_TRUE(moved);
}

TEST(FlopSchedule, WarmupDefaults) {
    struct Case {
        std::uint64_t iterations;
        std::optional<std::uint64_t> given;
        std::uint64_t expected;
    };
    const std::vector<Case> cases{
        {150, std::nullopt, 0}, {199, 0, 0}, {200, std::nullopt, 50}, {1000, 0, 250}, {1000, 30, 30}, {0, 7, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(flop_warmup(c.iterations, c.given), c.expected) << c.iterations;
}

TEST(FlopSchedule, CheckStatusBands) {
    struct Case {
        double pct, hero_gain, villain_gain;
        const char* status;
    };
    const std::vector<Case> cases{
        {0.0, 0.0, 0.0, "OK"},     {20.0, 1.0, 1.0, "OK"},  {20.01, 1.0, 1.0, "MED"},
        {50.0, 1.0, 1.0, "MED"},   {50.1, 1.0, 1.0, "HIGH"}, {1.0, 0.0, -0.00001, "NEG"},
        {90.0, -0.01, 1.0, "NEG"}, {1.0, -0.0000005, 0.0, "OK"},
    };
    for (const Case& c : cases) EXPECT_EQ(flop_check_status(c.pct, c.hero_gain, c.villain_gain), c.status) << c.pct;
    EXPECT_DOUBLE_EQ(flop_exploit_pct(0.5, 10.0), 5.0);
    EXPECT_DOUBLE_EQ(flop_exploit_pct(0.5, 0.0), 0.0);
}

// Runs the early-stop rule over a sequence of checks and returns the
// iteration it stops at (0 when it never stops).
std::uint64_t stop_iteration(std::uint64_t iterations, std::uint64_t warmup,
                             const std::vector<std::pair<std::uint64_t, double>>& pct_from) {
    std::uint32_t count = 0;
    for (std::uint64_t t = 1; t <= iterations; ++t) {
        if (!is_check_iteration(t, iterations)) continue;
        double pct = 100.0;
        for (const auto& [from, p] : pct_from)
            if (t >= from) pct = p;
        count = next_early_stop_count(count, t, warmup, pct);
        if (count >= kEarlyStopRun) return t;
    }
    return 0;
}

TEST(FlopSchedule, EarlyStopNeedsTwoCountingChecksInARow) {
    EXPECT_EQ(stop_iteration(3000, 750, {{1000, 0.25}}), 2000u);
    EXPECT_EQ(stop_iteration(500, 125, {{1, 0.0}}), 0u);  // t = 500 is the first counting check
    EXPECT_EQ(stop_iteration(4000, 0, {{1000, 0.25}, {2000, 0.31}, {3000, 0.2}}), 4000u);
    // A first check under the warm-up + 100 window does not count.
    EXPECT_EQ(next_early_stop_count(0, 1, 0, 0.0), 0u);
    EXPECT_EQ(next_early_stop_count(1, 1001, 900, 0.3), 2u);
    EXPECT_EQ(next_early_stop_count(1, 1000, 900, 0.3), 0u);
}

TEST(FlopSchedule, ChecksAtFirstEveryThousandthAndLast) {
    std::vector<std::uint64_t> checks;
    for (std::uint64_t t = 1; t <= 2500; ++t)
        if (is_check_iteration(t, 2500)) checks.push_back(t);
    EXPECT_EQ(checks, (std::vector<std::uint64_t>{1, 1000, 2000, 2500}));
}

}  // namespace
}  // namespace tevlo
