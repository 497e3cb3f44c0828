// The river solve entry: iteration policy, grouping of combos, convergence,
// and inputs it must survive.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "river/combo_groups.h"
#include "river/river_best_response.h"
#include "river/river_solve.h"
#include "test_river_cfr_fixture.h"

namespace tevlo {
namespace {

using testing_spots::combos_of;
using testing_spots::make_spot;
using testing_spots::Spot;

TEST(RiverSolve, IterationPolicy) {
    struct Case {
        std::optional<std::uint64_t> iterations, warmup_iters, reset_at;
        std::optional<bool> full_trace;
        std::uint64_t expect_iterations, expect_warmup, expect_reset;
    };
    const std::vector<Case> cases{
        {{}, {}, {}, {}, 10, 0, 0},
        {5000, {}, {}, {}, 5000, 500, 500},
        {5000, 0, {}, {}, 5000, 500, 500},
        {20000, {}, {}, {}, 20000, 1000, 1000},
        {999, {}, {}, {}, 999, 0, 0},
        {1000, {}, {}, {}, 1000, 100, 100},
        {100, 7, {}, {}, 100, 7, 7},
        {100, 7, {}, true, 100, 7, 0},
        {5000, {}, 0, false, 5000, 500, 0},
        {5000, {}, 42, true, 5000, 500, 42},
    };
    for (const Case& c : cases) {
        SolveInput in;
        in.iterations = c.iterations;
        in.warmup_iters = c.warmup_iters;
        in.reset_accumulators_at = c.reset_at;
        in.debug_cfr_full_trace = c.full_trace;
        const RiverIterationPolicy p = river_iteration_policy(in);
        EXPECT_EQ(p.iterations, c.expect_iterations);
        EXPECT_EQ(p.config.warmup, c.expect_warmup);
        EXPECT_EQ(p.config.reset_at, c.expect_reset);
        EXPECT_EQ(p.log_every, 500u);
        EXPECT_EQ(p.config.full_trace, c.full_trace.value_or(false));
        EXPECT_EQ(p.config.dump_period, c.full_trace.value_or(false) ? 1u : 10u);
    }
}

TEST(RiverSolve, CombosThatMeetEveryOpponentAlikeAreGrouped) {
    // Three hero combos against two villain combos. Heroes 0 and 2 have equal
    // rows; hero 1 differs only by a blocked pair where the others lose.
    PairTable t;
    t.stride = 2;
    t.blocked = {0, 0, 0, 1, 0, 0};
    t.equity = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    const ComboGroups heroes = group_hero_combos(t, 3, 2);
    EXPECT_EQ(heroes.group_count, 2u);
    EXPECT_EQ(heroes.representative, (std::vector<std::uint64_t>{0, 1, 0}));
    EXPECT_EQ(heroes.weights, (std::vector<double>{2.0, 1.0, 0.0}));
    const ComboGroups villains = group_villain_combos(t, 3, 2);
    EXPECT_EQ(villains.group_count, 2u);
    EXPECT_EQ(villains.weights, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(group_hero_combos(t, 0, 2).group_count, 0u);
}

// A spot with a few dozen combos per side and two bet sizes, solved with the
// river solve's own grouping.
TEST(RiverSolve, ConvergesAndKeepsThePot) {
    const std::vector<std::string> board{"Qh", "Td", "7c", "4s", "2h"};
    Spot s = make_spot(combos_of("AKQ", board), combos_of("QJT9", board), board, 100, 100, {0.5, 1.0});
    ASSERT_GE(s.hero.size(), 24u);
    ASSERT_GE(s.villain.size(), 24u);
    const ComboGroups hg = group_hero_combos(s.table, s.hero.size(), s.villain.size());
    const ComboGroups vg = group_villain_combos(s.table, s.hero.size(), s.villain.size());
    RiverCfrConfig config;
    config.warmup = 50;
    config.reset_at = 50;
    CfrTrace trace;
    const RiverCfrResult r = run_river_cfr(s.hero, s.hero.size(), s.villain, s.villain.size(), hg.weights,
                                           vg.weights, s.table, s.pot, s.stack, s.sizes, 1000, 500, config, trace,
                                           s.hero_texts, s.villain_texts, s.hero_strength, s.villain_strength);
    const ExploitabilityResult e = river_exploitability(r.tree, r.tree.root, s.hero.size(), s.villain.size(),
                                                        hg.weights, vg.weights, s.table, r.hero_strategy,
                                                        r.villain_strategy);
    EXPECT_NEAR(e.hero_avg_ev + e.villain_avg_ev, s.pot, 1e-9);
    EXPECT_LT(e.exploitability, 0.005 * s.pot);
    EXPECT_GE(e.hero_br_gain, -1e-9);
    EXPECT_GE(e.villain_br_gain, -1e-9);
}

SolveInput spot_input() {
    SolveInput in;
    const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
    in.hero_range = combos_of("AK9", board);
    in.villain_range = combos_of("KQ5", board);
    in.board = board;
    in.pot = 100;
    in.stack = 100;
    in.bet_sizes = {0.5, 1.0};
    in.iterations = 20;
    return in;
}

TEST(RiverSolve, MergedCombosShowTheirRepresentativesStrategy) {
    SolveInput in = spot_input();
    // KhQh and KdQd meet the villain range alike (no villain combo holds
    // their cards; both lose to it).
    in.hero_range = {"KhQh", "KdQd", "AsAc"};
    in.villain_range = {"9s9c", "5s5c"};
    const SolveOutput out = solve_river_spot(in);
    ASSERT_EQ(out.hero.size(), 3u);
    const auto row = [&](const std::string& text) {
        for (const ComboResult& r : out.hero)
            if (r.combo == text) return r;
        ADD_FAILURE() << text;
        return ComboResult{};
    };
    const ComboResult a = row("KhQh");
    const ComboResult b = row("KdQd");
    ASSERT_EQ(a.actions.size(), b.actions.size());
    for (std::size_t k = 0; k < a.actions.size(); ++k) {
        EXPECT_EQ(a.actions[k].frequency, b.actions[k].frequency);
        EXPECT_EQ(a.actions[k].ev, b.actions[k].ev);
    }
}

TEST(RiverSolve, MemoryEstimateCoversMatricesAndTables) {
    SolveInput in = spot_input();
    const std::uint64_t small = river_solve_memory_bytes(in);
    const GameTree tree = build_river_tree(in.pot, in.stack, in.stack, in.bet_sizes, kRiverNodeLimit);
    const std::uint64_t pairs = in.hero_range.size() * in.villain_range.size();
    EXPECT_GE(small, river_cfr_storage_bytes(tree.nodes, in.hero_range.size(), in.villain_range.size()) + 5 * pairs);
    in.villain_range.insert(in.villain_range.end(), in.villain_range.begin(), in.villain_range.end());
    EXPECT_GT(river_solve_memory_bytes(in), small);
    in.bet_sizes.clear();
    EXPECT_EQ(river_solve_memory_bytes(in), 0u);
}

TEST(RiverSolve, SurvivesInputsItCannotUse) {
    struct Case {
        const char* name;
        void (*edit)(SolveInput&);
        std::size_t hero_rows;
        std::size_t bet_lists;
    };
    // The unedited spot has 45 combos per side.
    const std::vector<Case> cases{
        {"empty hero range", [](SolveInput& in) { in.hero_range.clear(); }, 0, 2},
        {"empty villain range", [](SolveInput& in) { in.villain_range.clear(); }, 45, 2},
        {"every hand holds a board card", [](SolveInput& in) { in.hero_range = {"Ks2s", "9h5d"}; }, 0, 2},
        {"bad hand strings", [](SolveInput& in) { in.villain_range = {"XxYy", "AsAs", ""}; }, 45, 2},
        {"pot 0", [](SolveInput& in) { in.pot = 0; }, 45, 2},
        {"stack 0", [](SolveInput& in) { in.stack = 0; }, 45, 2},
        {"NaN pot", [](SolveInput& in) { in.pot = std::numeric_limits<double>::quiet_NaN(); }, 45, 2},
        {"zero and negative sizes", [](SolveInput& in) { in.bet_sizes = {0.0, -1.0}; }, 45, 2},
        {"seven sizes", [](SolveInput& in) { in.bet_sizes = {0.1, 0.25, 0.5, 0.75, 1, 1.5, 3}; }, 45, 7},
        {"bad and short board", [](SolveInput& in) { in.board = {"Ks", "zz", "5d"}; }, 45, 2},
        {"no bet sizes", [](SolveInput& in) { in.bet_sizes.clear(); }, 0, 0},
        {"zero iterations", [](SolveInput& in) { in.iterations = 0; }, 45, 2},
        {"zero log_every", [](SolveInput& in) { in.log_every = 0; }, 45, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolveInput in = spot_input();
        c.edit(in);
        const SolveOutput out = solve_river_spot(in);
        EXPECT_EQ(out.hero.size(), c.hero_rows);
        EXPECT_EQ(out.hero_facing_bet_by_bet.size(), c.bet_lists);
        EXPECT_EQ(out.villain_facing_bet_by_bet.size(), c.bet_lists);
    }
}

}  // namespace
}  // namespace tevlo
