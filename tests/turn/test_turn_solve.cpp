// The turn solve end to end on a small spot: convergence with the average
// EVs adding up to the pot, its result lists and retained state, refused
// inputs, early stop, and how river-card lists, weights and the warm-up are
// read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "common/solve_control.h"
#include "flop/eval/eval_walks.h"
#include "poker/hand_parse.h"
#include "turn/retained_turn_solve.h"
#include "turn/turn_exploitability.h"
#include "turn/turn_queries.h"
#include "turn/turn_solve.h"
#include "turn_spot.h"

namespace tevlo {
namespace {

// Swallows the solver's progress printing so test output stays readable; the solve's result is
// returned unchanged.
SolveTurnOutput quiet_solve(const SolveTurnInput& in) {
    testing::internal::CaptureStdout();
    SolveTurnOutput out = solve_turn_spot(in);
    testing::internal::GetCapturedStdout();
    return out;
}

// Reads the retained state under its mutex; value() throws if no solve has been retained, so a
// solve must run first.
TurnExploitability retained_exploitability() {
    RetainedTurnSolve& slot = retained_turn_solve();
    std::lock_guard lock(slot.mutex);
    const TurnSolveState& s = slot.state.value();
    return turn_exploitability(s.engine(), s.tables, s.pot);
}

// Unlike the exploitability reader, this one answers an empty list when nothing is retained, so it
// can compare states before and after refused solves.
std::vector<std::string> retained_river_cards() {
    RetainedTurnSolve& slot = retained_turn_solve();
    std::lock_guard lock(slot.mutex);
    return slot.state ? slot.state->river_cards : std::vector<std::string>{};
}

// Every result list must be empty; the refused-input test uses this to recognise the empty result.
bool all_empty(const SolveTurnOutput& o) {
    return o.turn_hero.empty() && o.turn_villain_after_check.empty() && o.turn_hero_facing_bet_by_bet.empty() &&
           o.turn_villain_by_hero_bet_by_bet.empty() && o.turn_action_keys.empty() && o.river_cards.empty() &&
           o.river_bundles.empty() && o.turn_path_bundles.empty() && o.turn_node_strategies.empty();
}

// The pair weight comes from the ranges, so the sum is a real check.
TEST(TurnSolve, ExploitabilityFallsAndTheAverageEvsAddUpToThePot) {
    SolveTurnInput in = test::small_turn_spot(2);
    // Only three weights for five combos; the two missing ones default to 1.0, as the
    // combo_weights cases below show.
    in.hero_range_weights = {1.0, 0.5, 2.0};
    quiet_solve(in);
    const TurnExploitability early = retained_exploitability();
    // The second solve replaces the retained state, so the two readings compare 2 and 400
    // iterations of the same spot.
    in.iterations = 400;
    quiet_solve(in);
    const TurnExploitability late = retained_exploitability();
    EXPECT_LT(late.exploitability, early.exploitability / 20);
    EXPECT_LT(late.exploit_pct, 1.0);
    EXPECT_GE(late.hero_br_gain, -1e-6);
    EXPECT_GE(late.villain_br_gain, -1e-6);
    // The average EVs add up to the pot of 10 after 2 iterations as much as after 400, so the sum
    // holds whatever the convergence.
    EXPECT_NEAR(late.avg_ev_sum, 10.0, 1e-9);
    EXPECT_NEAR(early.avg_ev_sum, 10.0, 1e-9);
}

TEST(TurnSolve, EveryRiverCardIsSolvedWhenNoListIsGiven) {
    SolveTurnInput in = test::small_turn_spot(2);
    in.fixed_river_cards.clear();
    const SolveTurnOutput out = quiet_solve(in);
    // 52 cards less the four on the board leave 48; 2c is on the board, so the list starts at 2d
    // and ends at As.
    ASSERT_EQ(out.river_cards.size(), 48u);
    EXPECT_EQ(out.river_cards.front(), "2d");
    EXPECT_EQ(out.river_cards.back(), "As");
    const TurnExploitability early = retained_exploitability();
    // Each iteration visits eight of the 48 cards below every deal; the
    // rotation still reaches all of them.
    in.iterations = 600;
    in.log_every = 600;
    quiet_solve(in);
    const TurnExploitability late = retained_exploitability();
    // The bounds are looser than with three fixed cards (a tenth rather than a twentieth, 3%
    // rather than 1%), since each iteration samples only part of the cards.
    EXPECT_LT(late.exploitability, early.exploitability / 10);
    EXPECT_LT(late.exploit_pct, 3.0);
    EXPECT_NEAR(late.avg_ev_sum, 10.0, 1e-9);
}

TEST(TurnSolve, ResultListsFollowTheTurnStreet) {
    const SolveTurnOutput out = quiet_solve(test::small_turn_spot(100));
    const std::size_t nh = 5, nv = 5;
    EXPECT_EQ(out.turn_action_keys, (std::vector<std::string>{"check", "bet_0"}));
    // The fixed river cards keep the order they were given in.
    EXPECT_EQ(out.river_cards, (std::vector<std::string>{"3s", "Jh", "Ac"}));
    // The output carries no river bundles; those come from the retained-solve queries.
    EXPECT_TRUE(out.river_bundles.empty());
    ASSERT_EQ(out.turn_hero.size(), nh);
    ASSERT_EQ(out.turn_villain_after_check.size(), nv);
    ASSERT_EQ(out.turn_hero_facing_bet_by_bet.size(), 1u);
    ASSERT_EQ(out.turn_villain_by_hero_bet_by_bet.size(), 1u);
    EXPECT_EQ(out.turn_hero[0].combo, "AsAd");
    EXPECT_EQ(out.turn_villain_after_check[1].combo, "8s8h");
    // On Ks 7d 2c 4h the aces beat every villain combo on every listed river.
    EXPECT_EQ(out.turn_hero[0].equity, 1.0f);

    // Each of the four row lists must have frequencies summing to 1 within 1e-4, finite EVs and
    // equities within [0, 1].
    for (const auto* rows : {&out.turn_hero, &out.turn_villain_after_check, &out.turn_hero_facing_bet_by_bet[0],
                             &out.turn_villain_by_hero_bet_by_bet[0]}) {
        for (const ComboResult& r : *rows) {
            SCOPED_TRACE(r.combo);
            double sum = 0.0;
            for (const ActionResult& a : r.actions) {
                sum += a.frequency;
                EXPECT_TRUE(std::isfinite(a.ev));
            }
            EXPECT_NEAR(sum, 1.0, 1e-4);
            EXPECT_TRUE(r.equity >= 0.0f && r.equity <= 1.0f);
        }
    }
    // Check and bet are different actions with EVs of their own.
    bool differ = false;
    for (const ComboResult& r : out.turn_hero) differ = differ || r.actions[0].ev != r.actions[1].ev;
    EXPECT_TRUE(differ);

    // One path bundle per river deal of the turn street, folds never on a path.
    EXPECT_EQ(out.turn_path_bundles.size(), 7u);
    for (const TurnPathBundle& b : out.turn_path_bundles) {
        EXPECT_TRUE(b.river_bundles.empty());
        for (const std::string& k : b.path_keys) EXPECT_NE(k, "fold");
    }
    EXPECT_EQ(out.turn_path_bundles.front().path_keys, (std::vector<std::string>{"check", "check"}));

    ASSERT_FALSE(out.turn_node_strategies.empty());
    const TurnNodeStrategy& root = out.turn_node_strategies.front();
    EXPECT_TRUE(root.path_keys.empty());
    EXPECT_TRUE(root.is_hero);
    EXPECT_EQ(root.hero_weights, std::vector<float>(nh, 1.0f));
    EXPECT_EQ(root.villain_weights, std::vector<float>(nv, 1.0f));
    // With unit weights the root node's rows are the turn rows.
    EXPECT_EQ(root.combos, out.turn_hero);

    // Both progress counters end at the iteration count.
    EXPECT_EQ(solver_progress_current.load(), 100u);
    EXPECT_EQ(solver_progress_total.load(), 100u);
}

TEST(TurnSolve, ZeroIterationsStillExtractsFromTheFreshTables) {
    const SolveTurnOutput out = quiet_solve(test::small_turn_spot(0));
    EXPECT_EQ(solver_progress_current.load(), 0u);
    EXPECT_EQ(solver_progress_total.load(), 0u);
    ASSERT_EQ(out.turn_hero.size(), 5u);
    // No iteration has run, so check and bet each keep the even 0.5 of the fresh tables.
    for (const ComboResult& r : out.turn_hero) EXPECT_FLOAT_EQ(r.actions[0].frequency, 0.5f);
}

TEST(TurnSolve, UnsolvableInputsGiveTheEmptyResultAndKeepTheRetainedSolve) {
    quiet_solve(test::small_turn_spot(1));
    const std::vector<std::string> kept = retained_river_cards();
    ASSERT_FALSE(kept.empty());

    // Each of the four inputs is refused: combos that meet the board, a three-card board, a
    // repeated card and an unreadable card.
    SolveTurnInput blocked = test::small_turn_spot(10);
    blocked.hero_range = {"KsQs", "7d7c", "xx"};  // every combo meets the board
    blocked.fixed_river_cards = {"5c"};
    SolveTurnInput short_board = test::small_turn_spot(10);
    short_board.board = {"Ks", "7d", "2c"};
    SolveTurnInput repeated = test::small_turn_spot(10);
    repeated.board = {"Ks", "7d", "2c", "ks"};
    SolveTurnInput bad_card = test::small_turn_spot(10);
    bad_card.board = {"Ks", "7d", "2c", "1h"};
    for (const SolveTurnInput* in : {&blocked, &short_board, &repeated, &bad_card}) {
        // The error text goes to stderr and is captured to keep the test output quiet.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(all_empty(quiet_solve(*in)));
        testing::internal::GetCapturedStderr();
        // After each refusal the retained river cards are still those of the one-iteration solve,
        // so a refused solve leaves the retained state untouched.
        EXPECT_EQ(retained_river_cards(), kept);
    }
}

TEST(TurnSolve, NoUsableRiverCardLeavesTheDealsEmptyAndTheValuesFinite) {
    SolveTurnInput in = test::small_turn_spot(50);
    in.fixed_river_cards = {"Ks", "xx", "7D"};  // on the board, unreadable, upper-case suit
    const SolveTurnOutput out = quiet_solve(in);
    EXPECT_TRUE(out.river_cards.empty());
    // With no river card the turn street still gives its seven path bundles and finite EVs.
    EXPECT_EQ(out.turn_path_bundles.size(), 7u);
    ASSERT_EQ(out.turn_hero.size(), 5u);
    for (const ComboResult& r : out.turn_hero)
        for (const ActionResult& a : r.actions) EXPECT_TRUE(std::isfinite(a.ev)) << r.combo;
    // The pair weight then comes from the turn board.
    RetainedTurnSolve& slot = retained_turn_solve();
    std::lock_guard lock(slot.mutex);
    EXPECT_TRUE(slot.state->deals.first_cards.empty());
    EXPECT_GT(possible_pair_weight(slot.state->engine()), 0.0);
}

TEST(TurnSolve, EachSolveReplacesTheRetainedStateWhole) {
    quiet_solve(test::small_turn_spot(20));
    SolveTurnInput other = test::small_turn_spot(20);
    other.hero_range = {"QdQc", "JhJd"};
    other.fixed_river_cards = {"8d"};
    quiet_solve(other);
    const std::vector<std::string> keys{"check", "check"};
    // Jh belonged only to the first solve's river list, so after the replacement the query finds
    // nothing there.
    EXPECT_FALSE(query_turn_river_bundle(keys, "Jh"));
    const auto b = query_turn_river_bundle(keys, "8d");
    ASSERT_TRUE(b);
    ASSERT_EQ(b->hero.size(), 2u);
    EXPECT_EQ(b->hero[0].combo, "QdQc");
    // The villain range was not changed and still gives five rows, while the hero now has two.
    EXPECT_EQ(b->villain.size(), 5u);
}

TEST(TurnSolve, ZeroWeightsStopEarlyAtTheSecondQualifyingCheck) {
    SolveTurnInput in = test::small_turn_spot(1000);
    in.hero_range_weights = {0, 0, 0, 0, 0};
    in.log_every = 10;
    testing::internal::CaptureStdout();
    solve_turn_spot(in);
    const std::string out = testing::internal::GetCapturedStdout();
    // Warm-up 250: checks after 350 qualify, the second in a row stops.
    EXPECT_NE(out.find("   [EARLY STOP] Turn solver converged at iter 370 (0.0000% pot)"), std::string::npos) << out;
    // The progress counter still reports the full 1000 after the early stop.
    EXPECT_EQ(solver_progress_current.load(), 1000u);
}

TEST(TurnSolve, FixedRiverCardsAreReadStrictly) {
    const std::array<std::uint8_t, 4> board{0, 1, 2, 3};  // the four deuces
    struct Case {
        std::vector<std::string> entries;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{"Ah", " 2c", "3c ", "ah", "AH", "Xs", "Ah"}, {"Ah", "3c", "Ah"}},
        {{"Td\u00a0", "T", "", "Tdx"}, {"Td", "Tdx"}},  // names are the trimmed entries
        {{"2c", "2s"}, {}},
    };
    for (const Case& c : cases) {
        const RiverCardList l = fixed_river_card_list(c.entries, board);
        EXPECT_EQ(l.names, c.names);
        // Ids and names stay parallel, one id for each kept name.
        ASSERT_EQ(l.ids.size(), l.names.size());
    }
    const RiverCardList l = fixed_river_card_list({"Ah"}, board);
    // Ah is 12 * 4 + 2 = 50: the ace as rank index 12, hearts as suit index 2.
    EXPECT_EQ(l.ids, (std::vector<std::uint8_t>{12 * 4 + 2}));

    // Card 0 and card 51 are on the board, so the list runs from 2d to Ah, the card just below 51.
    const RiverCardList all = all_river_cards(std::array<std::uint8_t, 4>{0, 5, 10, 51});
    ASSERT_EQ(all.names.size(), 48u);
    EXPECT_EQ(all.names.front(), "2d");
    EXPECT_EQ(all.names.back(), "Ah");
}

TEST(TurnSolve, WeightsAndWarmUpFollowTheirDefaults) {
    const std::vector<double> given{0.5, -0.5, std::numeric_limits<double>::quiet_NaN()};
    // 0.5 is kept, the negative and the NaN weight become 0.0, and the two missing entries become
    // 1.0; an empty list gives all ones.
    EXPECT_EQ(combo_weights(given, 5), (std::vector<double>{0.5, 0.0, 0.0, 1.0, 1.0}));
    EXPECT_EQ(combo_weights({}, 2), (std::vector<double>{1.0, 1.0}));

    struct Case {
        std::uint64_t iterations;
        std::optional<std::uint64_t> warmup;
        std::uint64_t want;
    };
    // The cases pin the warm-up: 500 iterations without a value give 125, a quarter; 150 with 0 or
    // 40 keep that value; 200 with 0 still gives 50; and 199 without a value gives 0.
    const Case cases[] = {{500, std::nullopt, 125}, {150, 0, 0}, {150, 40, 40}, {200, 0, 50}, {199, std::nullopt, 0}};
    for (const Case& c : cases) EXPECT_EQ(turn_warmup(c.iterations, c.warmup), c.want) << c.iterations;
}

}  // namespace
}  // namespace tevlo
