// The CFR+ loop: progress, cancellation, warm-up, the accumulator reset and
// its extraction.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/solve_control.h"
#include "river/river_cfr_loop.h"
#include "river/river_extraction.h"
#include "test_river_cfr_fixture.h"

namespace tevlo {
namespace {

using testing_spots::combos_of;
using testing_spots::make_spot;
using testing_spots::session_of;
using testing_spots::Spot;

// The spot the best-response test solves; two sizes give the root three edges.
Spot small_spot() {
    const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
    return make_spot(combos_of("AK95", board), combos_of("KQJ93", board), board, 100, 150, {0.5, 1.0});
}

// The trace is local and discarded; only the returned result is checked.
RiverCfrResult run(const Spot& s, std::uint64_t iterations, const RiverCfrConfig& config) {
    CfrTrace trace;
    return run_river_cfr(s.hero, s.hero.size(), s.villain, s.villain.size(), s.hero_weights, s.villain_weights,
                         s.table, s.pot, s.stack, s.sizes, iterations, 500, config, trace, s.hero_texts,
                         s.villain_texts, s.hero_strength, s.villain_strength);
}

// The result a plain session gives after `iterations` iterations, resetting
// the averages after iteration reset_at (0: never).
AverageStrategyMaps reference(const Spot& s, std::uint64_t iterations, std::uint64_t warmup, std::uint64_t reset_at) {
    RiverCfrSession session = session_of(s);
    for (std::uint64_t t = 1; t <= iterations; ++t) {
        river_cfr_iteration(session, t, warmup);
        // The reset follows iteration reset_at, so the averages hold only iterations reset_at + 1
        // onward.
        if (t == reset_at) reset_river_accumulators(session.storage);
    }
    return average_strategy_maps(tables_to_strategy_maps(session.tree.nodes, session.storage),
                                 tables_to_regret_maps(session.tree.nodes, session.storage));
}

TEST(RiverCfrLoop, RunsEveryIterationAndSetsProgress) {
    const Spot s = small_spot();
    const RiverCfrResult r = run(s, 7, {});
    // Progress lives in globals shared by every solve; after a full run both total and current
    // equal the requested count.
    EXPECT_EQ(solver_progress_total.load(), 7u);
    EXPECT_EQ(solver_progress_current.load(), 7u);
    const AverageStrategyMaps expected = reference(s, 7, 0, 0);
    // Exact equality shows the loop runs the same iterations a plain session does.
    EXPECT_EQ(r.hero_strategy, expected.hero);
    EXPECT_EQ(r.villain_strategy, expected.villain);
    ASSERT_EQ(r.root_strategies.size(), s.hero.size());
    EXPECT_FALSE(r.root_uniform);
    EXPECT_EQ(r.villain_bet_responses.size(), s.villain.size());
    // Inner lists have one entry per bet size.
    EXPECT_EQ(r.villain_bet_responses[0].size(), 2u);
    EXPECT_EQ(r.hero_lines.size(), s.hero.size());
    EXPECT_TRUE(r.hero_ev.empty());  // action EVs come only from traced iterations
}

TEST(RiverCfrLoop, CancelReturnsTheStateReached) {
    const Spot s = small_spot();
    solver_progress_current.store(0);  // the canceller waits for this solve's own progress
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done.load() && solver_progress_current.load() < 5) std::this_thread::yield();
        solve_cancel_requested.store(true);
    });
    const RiverCfrResult r = run(s, 1'000'000, {});
    done.store(true);
    canceller.join();
    // Progress counts completed iterations; matching the reference at that count shows
    // cancellation stops between iterations with the averages intact.
    const std::uint64_t reached = solver_progress_current.load();
    EXPECT_EQ(solver_progress_total.load(), 1'000'000u);
    ASSERT_GE(reached, 5u);
    ASSERT_LT(reached, 1'000'000u);
    const AverageStrategyMaps expected = reference(s, reached, 0, 0);
    EXPECT_EQ(r.hero_strategy, expected.hero);
    EXPECT_EQ(r.villain_strategy, expected.villain);
    // The flag is global; leaving it set would cancel every later solve.
    solve_cancel_requested.store(false);
}

TEST(RiverCfrLoop, WarmUpAndReset) {
    const Spot s = small_spot();
    RiverCfrConfig all_warm;
    all_warm.warmup = 6;
    const RiverCfrResult warm = run(s, 6, all_warm);
    // When every iteration is warm-up nothing is averaged, and each root falls back to 1 / 3 over
    // its three edges.
    EXPECT_TRUE(warm.root_uniform);
    for (const auto& root : warm.root_strategies)
        for (double p : root) EXPECT_DOUBLE_EQ(p, 1.0 / 3);

    RiverCfrConfig reset;
    reset.warmup = 2;
    reset.reset_at = 4;  // averages restart with iteration 5
    const RiverCfrResult r = run(s, 9, reset);
    const AverageStrategyMaps expected = reference(s, 9, 2, 4);
    EXPECT_EQ(r.hero_strategy, expected.hero);
    EXPECT_EQ(r.villain_strategy, expected.villain);
    // Without the reset the hero's averages differ, so the reset changes the result.
    EXPECT_NE(r.hero_strategy, reference(s, 9, 2, 0).hero);
}

TEST(RiverCfrLoop, CompactDurations) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {1'520'000'000, "1.52s"}, {1'000'000'000, "1s"},  {1'000'000'001, "1.000000001s"},
        {12'500'000, "12.5ms"},   {3'000, "3\u00b5s"},     {800, "800ns"},
        {0, "0ns"},
    };
    // The unit is the largest one in which the value is at least 1, and trailing zeros are trimmed
    // but no digit is rounded away: 1'000'000'001 ns keeps all nine decimals.
    for (const auto& [ns, text] : cases) EXPECT_EQ(fmt_duration_compact(ns), text) << ns;
}

}  // namespace
}  // namespace tevlo
