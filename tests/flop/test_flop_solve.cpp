// The flop solve end to end on small spots: its result lists, the state it
// keeps, refused spots, the warm start, EVs in chips per combo whatever the
// weights, and its schedule (warm-up, checks, early stop).
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <string>

#include "common/solve_figures.h"
#include "common/worker_pool.h"
#include "flop/engine/traversal_counters.h"
#include "flop/eval/eval_walks.h"
#include "flop/solve/flop_solve.h"
#include "flop/results/flop_solve_state.h"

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
    in.villain_range = {"JhTh", "6c5c"};
    in.pot = 10.0;
    in.stack = 20.0;
    in.flop_bet_sizes = {};  // defaults to one half-pot size
    in.turn_bet_sizes = {0.5};
    in.river_bet_sizes = {1.0};
    in.iterations = 3;
    in.hero_range_weights = {1.0, -0.5};
    return in;
}

SolveTurnOutput quiet_solve(const SolveFlopInput& in) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SolveTurnOutput out = solve_flop_spot(in);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return out;
}

ExploitabilityResult retained_exploitability() {
    RetainedFlopSolve& slot = retained_flop_solve();
    std::lock_guard lock(slot.mutex);
    const FlopSolveState& s = slot.state.value();
    return exploitability(s.engine(), s.tables, s.pot);
}

class TinyFlopSolve : public ::testing::Test {
protected:
    static void SetUpTestSuite() { result_ = new SolveTurnOutput(quiet_solve(tiny_input())); }
    static void TearDownTestSuite() {
        delete result_;
        result_ = nullptr;
    }
    static SolveTurnOutput* result_;
};
SolveTurnOutput* TinyFlopSolve::result_ = nullptr;

TEST_F(TinyFlopSolve, FlopStreetRowsCarryFrequenciesActionEvsAndEquities) {
    const SolveTurnOutput& r = *result_;
    EXPECT_EQ(r.turn_action_keys, (std::vector<std::string>{"check", "bet_0"}));
    ASSERT_EQ(r.turn_hero.size(), 4u);
    EXPECT_EQ(r.turn_hero[2].combo, "QcQd");
    bool evs_differ = false;
    for (const ComboResult& row : r.turn_hero) {
        SCOPED_TRACE(row.combo);
        ASSERT_EQ(row.actions.size(), 2u);
        EXPECT_NEAR(row.actions[0].frequency + row.actions[1].frequency, 1.0f, 1e-4f);
        EXPECT_TRUE(std::isfinite(row.actions[0].ev) && std::isfinite(row.actions[1].ev));
        evs_differ = evs_differ || row.actions[0].ev != row.actions[1].ev;
        EXPECT_GE(row.equity, 0.0f);
        EXPECT_LE(row.equity, 1.0f);
    }
    EXPECT_TRUE(evs_differ);
    // The nut flush wins on every runout against both villain hands.
    EXPECT_EQ(r.turn_hero[3].equity, 1.0f);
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
    EXPECT_EQ(r.river_bundles, r.turn_path_bundles[0].river_bundles);
    const RiverBundle& first = r.river_bundles[0];
    EXPECT_EQ(first.action_keys, (std::vector<std::string>{"check", "bet_0"}));
    EXPECT_EQ(first.hero.size(), 4u);
    EXPECT_EQ(first.villain.size(), 2u);
    ASSERT_FALSE(first.hero_facing_bet_by_bet.empty());
    EXPECT_EQ(first.hero_facing_bet, first.hero_facing_bet_by_bet[0]);
    for (const TurnNodeStrategy& n : first.river_node_strategies) {
        EXPECT_GE(n.path_keys.size(), 1u);
        EXPECT_EQ(n.hero_weights.size(), 4u);
        EXPECT_EQ(n.villain_weights.size(), 2u);
    }
    // Each bundle is on its own turn card: under the Qc the hero's QcQd
    // cannot be there (uniform row, neutral equity, no EV); the nut flush
    // still wins on every river.
    const auto qc = std::find(r.river_cards.begin(), r.river_cards.end(), "Qc") - r.river_cards.begin();
    const ComboResult& dead = r.river_bundles[qc].hero[2];
    EXPECT_EQ(dead.equity, 0.5f);
    for (const ActionResult& a : dead.actions) {
        EXPECT_EQ(a.frequency, 0.5f);
        EXPECT_TRUE(std::isnan(a.ev));
    }
    for (std::size_t t = 0; t < r.river_bundles.size(); ++t) {
        const bool dead_flush = r.river_cards[t] == "As" || r.river_cards[t] == "Ks";
        EXPECT_EQ(r.river_bundles[t].hero[3].equity, dead_flush ? 0.5f : 1.0f) << r.river_cards[t];
    }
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
    EXPECT_DOUBLE_EQ(s.pot, 10.0);
    // Weights follow the surviving list: -0.5 becomes 0, missing entries 1.0.
    EXPECT_EQ(s.deals.hero.weight, (std::vector<double>{1.0, 0.0, 1.0, 1.0}));
    EXPECT_EQ(s.deals.villain.weight, (std::vector<double>{1.0, 1.0}));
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
        EXPECT_TRUE(is_empty(quiet_solve(in))) << c.what;
    }
    std::lock_guard lock(retained_flop_solve().mutex);
    ASSERT_TRUE(retained_flop_solve().state.has_value());
    EXPECT_EQ(&*retained_flop_solve().state, before);
    EXPECT_EQ(retained_flop_solve().state->hero_combo_texts.size(), 4u);
}

// A per-combo EV is in chips for that combo: halving every weight of both
// ranges changes no EV of any row, and the average EVs still add up to the
// pot with the pair weight taken from the ranges. (The two solves differ a
// little, by 1e-3 chips at most here: the strategy sums floor a reach at
// 1e-6, which halving moves; node_rows tests the EVs on the same tables.)
TEST(FlopSolve, HalvingEveryWeightLeavesEveryEvUnchanged) {
    SolveFlopInput in = tiny_input();
    in.hero_range_weights = {1.0, 0.5, 2.0, 1.0};
    in.villain_range_weights = {1.0, 0.25};
    in.iterations = 20;
    const SolveTurnOutput full = quiet_solve(in);
    const ExploitabilityResult xf = retained_exploitability();
    for (double& w : in.hero_range_weights) w /= 2;
    for (double& w : in.villain_range_weights) w /= 2;
    const SolveTurnOutput half = quiet_solve(in);
    const ExploitabilityResult xh = retained_exploitability();

    std::size_t compared = 0;
    auto same_evs = [&](const std::vector<ComboResult>& a, const std::vector<ComboResult>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t c = 0; c < a.size(); ++c)
            for (std::size_t k = 0; k < a[c].actions.size(); ++k) {
                const float x = a[c].actions[k].ev, y = b[c].actions[k].ev;
                if (std::isnan(x)) {
                    EXPECT_TRUE(std::isnan(y)) << a[c].combo;
                    continue;
                }
                EXPECT_NEAR(x, y, 0.02f) << a[c].combo << " " << a[c].actions[k].action;
                ++compared;
            }
    };
    same_evs(full.turn_hero, half.turn_hero);
    same_evs(full.turn_villain_after_check, half.turn_villain_after_check);
    ASSERT_EQ(full.turn_path_bundles.size(), half.turn_path_bundles.size());
    for (std::size_t p = 0; p < full.turn_path_bundles.size(); ++p)
        for (std::size_t t = 0; t < full.turn_path_bundles[p].river_bundles.size(); t += 7) {
            same_evs(full.turn_path_bundles[p].river_bundles[t].hero, half.turn_path_bundles[p].river_bundles[t].hero);
            same_evs(full.turn_path_bundles[p].river_bundles[t].villain,
                     half.turn_path_bundles[p].river_bundles[t].villain);
        }
    EXPECT_GT(compared, 100u);
    for (const ExploitabilityResult* x : {&xf, &xh}) {
        EXPECT_NEAR(x->hero_avg_ev + x->villain_avg_ev, 10.0, 1e-9);
    }
    EXPECT_NEAR(xh.hero_avg_ev, xf.hero_avg_ev, 1e-4);
    EXPECT_NEAR(xh.exploitability, xf.exploitability, 1e-4);
}

// The closing console figures of a discounted solve that reaches its target
// long before its cap, on a spot whose suit classes leave runouts unwalked:
// the profile per iteration over the iterations run, the terminals' time as
// a share of every loop thread's, and the runouts each iteration walks.
TEST(FlopSolve, ADiscountedSolvesConsoleFiguresCountTheWorkDone) {
    SolveFlopInput in = tiny_input();
    in.hero_range = {"AcKc", "AdKd", "AhKh", "AsKs"};
    in.villain_range = {"QcQd", "QcQh", "QdQh", "JsTs"};
    in.hero_range_weights = {};
    in.method = SolveMethod::Discounted;
    in.target_exploitability = 100.0;  // met at the first check
    in.iterations = 2000;
    SolveFigures figures;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    solve_flop_spot(in, &figures);
    testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    const CounterTally c = read_traversal_counters();
    const std::uint64_t run = figures.iterations;
    ASSERT_GT(run, 0u);
    ASSERT_LT(run, 2000u);
    const auto figure = [&](const std::string& pattern) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(out, m, std::regex(pattern))) << pattern << "\n" << out;
        return m.size() > 1 ? std::string(m[1]) : std::string();
    };
    EXPECT_EQ(figure(R"(Flop CFR done: (\d+) iters)"), std::to_string(run));
    EXPECT_EQ(figure(R"(PERF: terminal=\d+ms/iter \((\d+) calls)"), std::to_string(c.terminal_calls / run));
    EXPECT_EQ(figure(R"(\| decision=\d+ms/iter \((\d+) calls)"), std::to_string(c.decision_calls / run));
    EXPECT_EQ(figure(R"(total solve × (\d+) threads\))"), std::to_string(worker_pool_size() + 1));
    const std::string share = figure(R"(threads\) = ([0-9.]+)% of the threads' time)");
    EXPECT_LE(std::stod(share.empty() ? "101" : share), 100.0);
    const std::string walked = figure(R"(\[SUIT ISO\] Walking \d+ of 49 turn cards and (\d+) of 2352 runouts)");
    ASSERT_FALSE(walked.empty());
    EXPECT_LT(std::stoul(walked), 2352u);
    EXPECT_EQ(figure(R"(Full traversal: up to 2000 iterations × (\d+) of 2352 runouts/iter)"), walked);
}

// Both players have suit-isomorphic combos here, so the bucketed warm start
// runs; with no per-combo iterations the rows show what it handed over, and
// combos of one bucket must come out alike.
TEST(FlopWarmStart, BucketMatesStartWithTheSameStrategy) {
    SolveFlopInput in = tiny_input();
    in.hero_range = {"AhKd", "AdKh", "AcKh", "AsKd", "QcQd"};
    in.villain_range = {"JhTd", "JdTh", "7c7d"};
    in.hero_range_weights = {};
    in.stack = 5;  // the warm start walks every runout: a small tree keeps it quick
    in.iterations = 0;
    const SolveTurnOutput r = quiet_solve(in);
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
