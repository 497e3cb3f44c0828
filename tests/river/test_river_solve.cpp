// The river solve entry: iteration policy, grouping of combos, convergence,
// and inputs it must survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "poker/hand_parse.h"
#include "river/combo_groups.h"
#include "river/river_best_response.h"
#include "river/river_solve.h"
#include "test_river_cfr_fixture.h"

namespace tevlo {
namespace {

using testing_spots::combos_of;
using testing_spots::make_spot;
using testing_spots::Spot;

// The cases show the policy. With no iteration count, 10 iterations run. Warmup is a tenth of the
// iterations from 1000 up (1000 gives 100, 999 gives 0), and a warmup of 0 counts as unset.
// reset_at follows warmup unless full trace is on, in which case it is 0. An explicit reset_at is
// always kept.
TEST(RiverSolve, IterationPolicy) {
    struct Case {
        // An empty optional means the field is unset.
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

// The table is hero-major: the pair (i, j) sits at i × stride + j. Each combo's representative is
// the first combo of its group. The group weight sits on the representative, and other members get
// 0, so heroes {0, 2} give weight 2 on combo 0.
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
    // No hero combos means no groups.
    EXPECT_EQ(group_hero_combos(t, 0, 2).group_count, 0u);
}

// Same layout as above. Hero 1 differs from heroes 0 and 3 only against villain 2, where it holds
// 0.5 and they are blocked.
TEST(RiverSolve, GroupsCarryTheirCombosWeights) {
    // Four hero combos against three villain combos. Heroes 0, 1 and 3 differ
    // only against villain 2; hero 2 differs against villain 0.
    PairTable t;
    t.stride = 3;
    t.blocked = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    t.equity = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        std::vector<double> hero_weights, villain_weights;
        std::vector<std::uint64_t> representative;
        std::vector<double> weights;
        std::uint64_t groups;
    };
    // Traced for "an opponent of weight 0": ignoring villain 2, heroes 0, 1 and 3 all read (1, 0)
    // and hero 2 reads (0, 0), so there are two groups, with weight 3 on combo 0. For "a first
    // combo of weight 0", the group's 1 + 0.5 = 1.5 sits on combo 1. A weightless lone combo still
    // counts as a group.
    const std::vector<Case> cases{
        {"every weight 1", {1, 1, 1, 1}, {1, 1, 1}, {0, 1, 2, 0}, {2, 1, 1, 0}, 3},
        {"weights summed", {0.25, 1, 1, 0.5}, {1, 1, 1}, {0, 1, 2, 0}, {0.75, 1, 1, 0}, 3},
        // Villain 2 meets no one: heroes 0, 1 and 3 are one group.
        {"an opponent of weight 0", {1, 1, 1, 1}, {1, 1, 0}, {0, 0, 2, 0}, {3, 0, 1, 0}, 2},
        // The weight goes to the first combo that has some.
        {"a first combo of weight 0", {0, 1, 1, 0.5}, {1, 1, 0}, {1, 1, 2, 1}, {0, 1.5, 1, 0}, 2},
        {"a group without weight", {1, 1, 0, 1}, {1, 1, 1}, {0, 1, 2, 0}, {2, 1, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComboGroups g = group_hero_combos(t, 4, 3, c.hero_weights, c.villain_weights);
        EXPECT_EQ(g.representative, c.representative);
        EXPECT_EQ(g.weights, c.weights);
        EXPECT_EQ(g.group_count, c.groups);
    }
    // The villain side alike: villains 0 and 1 differ only against hero 1.
    PairTable u;
    u.stride = 3;
    u.blocked = {0, 0, 0, 0, 1, 0};
    u.equity = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<double> villain_weights{0, 0.5, 1};
    const ComboGroups apart = group_villain_combos(u, 2, 3, std::vector<double>{1, 1}, villain_weights);
    EXPECT_EQ(apart.representative, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(apart.weights, (std::vector<double>{0, 0.5, 1}));
    // With hero 1 weightless, villains 0 and 1 match. The merged group's representative is 1,
    // because villain 0 has weight 0, and it keeps weight 0.5.
    const ComboGroups merged = group_villain_combos(u, 2, 3, std::vector<double>{1, 0}, villain_weights);
    EXPECT_EQ(merged.representative, (std::vector<std::uint64_t>{1, 1, 2}));
    EXPECT_EQ(merged.weights, (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(merged.group_count, 2u);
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
    // Warmup and reset at iteration 50 of 1000.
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
    // The two average EVs must split the pot exactly, up to 1e-9.
    EXPECT_NEAR(e.hero_avg_ev + e.villain_avg_ev, s.pot, 1e-9);
    // Exploitability must stay below 0.5% of the pot, that is, below 0.5 chips.
    EXPECT_LT(e.exploitability, 0.005 * s.pot);
    EXPECT_GE(e.hero_br_gain, -1e-9);
    EXPECT_GE(e.villain_br_gain, -1e-9);
}

// Stack equals pot at 100, with bets of half and full pot.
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
    // Returns a copy of the row. An unknown text records a failure and gives an empty row.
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
        // Merged combos must match exactly in both frequency and EV.
        EXPECT_EQ(a.actions[k].frequency, b.actions[k].frequency);
        EXPECT_EQ(a.actions[k].ev, b.actions[k].ev);
    }
}

// Class weights as the page sends them: one per combo, here by hand class.
std::vector<double> class_weights(const std::vector<std::string>& range,
                                  const std::vector<std::pair<std::string, double>>& classes) {
    std::vector<double> out;
    for (const std::string& combo : range) {
        // Combos of unlisted classes keep weight 1. If several classes match, the last one listed
        // wins.
        double w = 1.0;
        for (const auto& [cls, weight] : classes)
            if (hand_class(combo) == cls) w = weight;
        out.push_back(w);
    }
    return out;
}

// Returns the first row with that combo text, or nullptr.
const ComboResult* row_of(const std::vector<ComboResult>& rows, const std::string& combo) {
    for (const ComboResult& r : rows)
        if (r.combo == combo) return &r;
    return nullptr;
}

// Every row of `expected` has its twin in `rows`: the same actions and
// frequencies, EVs within `ev_tolerance`.
void expect_rows(const std::vector<ComboResult>& rows, const std::vector<ComboResult>& expected, float ev_tolerance) {
    // Only rows listed in expected are looked up; extra rows in rows are ignored. That is how the
    // weight-zero test tolerates its added combos. Frequencies must match exactly.
    for (const ComboResult& want : expected) {
        const ComboResult* got = row_of(rows, want.combo);
        ASSERT_NE(got, nullptr) << want.combo;
        ASSERT_EQ(got->actions.size(), want.actions.size()) << want.combo;
        for (std::size_t a = 0; a < want.actions.size(); ++a) {
            SCOPED_TRACE(want.combo + " " + want.actions[a].action);
            EXPECT_EQ(got->actions[a].action, want.actions[a].action);
            EXPECT_EQ(got->actions[a].frequency, want.actions[a].frequency);
            EXPECT_NEAR(got->actions[a].ev, want.actions[a].ev, ev_tolerance);
        }
    }
}

// The reach of each combo of `expected_texts` at a node, found by text in
// `texts`.
void expect_reach(const std::vector<float>& reach, const std::vector<std::string>& texts,
                  const std::vector<float>& expected, const std::vector<std::string>& expected_texts) {
    // Matching by text is needed because the two ranges differ in length and order.
    ASSERT_EQ(expected.size(), expected_texts.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // A text that is not found gives texts.size(). The next assertion rejects it when reach
        // has one entry per text.
        const auto at = std::find(texts.begin(), texts.end(), expected_texts[k]) - texts.begin();
        ASSERT_LT(static_cast<std::size_t>(at), reach.size()) << expected_texts[k];
        EXPECT_EQ(reach[at], expected[k]) << expected_texts[k];
    }
}

// Stack 150 and 200 iterations. Some hand classes get lowered weights on both sides.
SolveInput weighted_spot() {
    SolveInput in = spot_input();
    in.stack = 150;
    in.iterations = 200;
    in.hero_range_weights = class_weights(in.hero_range, {{"AKo", 0.25}, {"A9s", 0.5}});
    in.villain_range_weights = class_weights(in.villain_range, {{"KQo", 0.75}, {"55", 0.25}});
    return in;
}

// Combos of weight 0 (the first hero combo, whose group's weight then goes
// to the next one; a hero combo in a group of its own; a villain combo that
// alone would split hero groups) leave every other combo's result as it is
// without them: strategies and reach to the bit, EVs to rounding.
TEST(RiverSolve, AComboOfWeightZeroIsAsIfItWereNotInTheRange) {
    // Three zero-weight combos are added: the first hero combo, QcJc inserted at index 20, and
    // AhQh at the front of the villain range. The reduced spot just drops the first hero combo.
    SolveInput with = weighted_spot();
    with.hero_range_weights[0] = 0.0;
    const std::string first = with.hero_range[0];
    with.hero_range.insert(with.hero_range.begin() + 20, "QcJc");
    with.hero_range_weights.insert(with.hero_range_weights.begin() + 20, 0.0);
    with.villain_range.insert(with.villain_range.begin(), "AhQh");
    with.villain_range_weights.insert(with.villain_range_weights.begin(), 0.0);
    SolveInput reduced = weighted_spot();
    reduced.hero_range.erase(reduced.hero_range.begin());
    reduced.hero_range_weights.erase(reduced.hero_range_weights.begin());

    const SolveOutput a = solve_river_spot(with);
    const SolveOutput b = solve_river_spot(reduced);
    // The extra rows are the first hero combo, QcJc, and AhQh.
    ASSERT_EQ(a.hero.size(), b.hero.size() + 2);
    ASSERT_EQ(a.villain.size(), b.villain.size() + 1);
    // EVs may differ by rounding, up to 1e-4; frequencies must match exactly.
    constexpr float kEv = 1e-4f;
    expect_rows(a.hero, b.hero, kEv);
    expect_rows(a.villain, b.villain, kEv);
    for (std::size_t s = 0; s < b.hero_facing_bet_by_bet.size(); ++s) {
        expect_rows(a.hero_facing_bet_by_bet[s], b.hero_facing_bet_by_bet[s], kEv);
        expect_rows(a.villain_facing_bet_by_bet[s], b.villain_facing_bet_by_bet[s], kEv);
    }
    ASSERT_EQ(a.river_node_strategies.size(), b.river_node_strategies.size());
    // Nodes are compared in list order, and their paths must agree.
    for (std::size_t n = 0; n < b.river_node_strategies.size(); ++n) {
        const TurnNodeStrategy& x = a.river_node_strategies[n];
        const TurnNodeStrategy& y = b.river_node_strategies[n];
        ASSERT_EQ(x.path_keys, y.path_keys);
        expect_rows(x.combos, y.combos, kEv);
        expect_reach(x.hero_weights, with.hero_range, y.hero_weights, reduced.hero_range);
        expect_reach(x.villain_weights, with.villain_range, y.villain_weights, reduced.villain_range);
    }
    // The first combo still plays as its group does; the one alone plays
    // every action alike.
    const ComboResult* grouped = row_of(a.hero, first);
    const ComboResult* twin = row_of(a.hero, with.hero_range[1]);
    ASSERT_TRUE(grouped && twin);
    for (std::size_t k = 0; k < twin->actions.size(); ++k)
        EXPECT_EQ(grouped->actions[k].frequency, twin->actions[k].frequency);
    const ComboResult* alone = row_of(a.hero, "QcJc");
    ASSERT_NE(alone, nullptr);
    // A combo alone in a group with no weight gets an even split over check and the two bets: 1/3
    // each.
    for (const ActionResult& r : alone->actions) EXPECT_FLOAT_EQ(r.frequency, 1.0f / 3.0f);
}

// A weight counts like that many copies of the combo: the weight 2 gives
// what the hand listed twice gives, to the bit.
TEST(RiverSolve, WeightsCountLikeCopiesOfTheCombo) {
    // QsJs listed twice with weight 1, against a single QsJs with weight 2.
    SolveInput twice = weighted_spot();
    twice.villain_range.push_back("QsJs");
    twice.villain_range.push_back("QsJs");
    twice.villain_range_weights.push_back(1.0);
    twice.villain_range_weights.push_back(1.0);
    SolveInput doubled = weighted_spot();
    doubled.villain_range.push_back("QsJs");
    doubled.villain_range_weights.push_back(2.0);
    const SolveOutput a = solve_river_spot(twice);
    const SolveOutput b = solve_river_spot(doubled);
    // A tolerance of 0 requires EVs to match exactly.
    expect_rows(a.hero, b.hero, 0.0f);
    expect_rows(a.villain, b.villain, 0.0f);
    ASSERT_EQ(a.hero_facing_bet_by_bet.size(), b.hero_facing_bet_by_bet.size());
    for (std::size_t s = 0; s < b.hero_facing_bet_by_bet.size(); ++s)
        EXPECT_EQ(a.hero_facing_bet_by_bet[s], b.hero_facing_bet_by_bet[s]);
}

// Weights change the result: fewer villain bluffs, fewer calls.
TEST(RiverSolve, FewerBluffsAreCalledLess) {
    // Hero's A9o (a pair of nines) beats only villain's Q5, the bluffs, and
    // loses to every other villain hand.
    const auto calls = [](double bluff_weight) {
        // Weights only the Q5 classes. class_weights replaces weighted_spot's villain weights, so
        // KQo and 55 return to 1.
        SolveInput in = weighted_spot();
        in.villain_range_weights = class_weights(in.villain_range, {{"Q5o", bluff_weight}, {"Q5s", bluff_weight}});
        const SolveOutput out = solve_river_spot(in);
        double sum = 0.0;
        int rows = 0;
        // hero_facing_bet_by_bet[0] holds hero rows facing the first bet size after hero's check.
        for (const ComboResult& row : out.hero_facing_bet_by_bet[0]) {
            if (hand_class(row.combo) != "A9o") continue;
            ++rows;
            for (const ActionResult& a : row.actions)
                if (a.action == "call") sum += a.frequency;
        }
        EXPECT_GT(rows, 0);
        // Returns the mean call frequency over the A9o rows.
        return sum / rows;
    };
    // Cutting the bluffs from weight 1 to 0.1 must lower the calls by more than 0.05.
    EXPECT_GT(calls(1.0), calls(0.1) + 0.05);
}

TEST(RiverSolve, MemoryEstimateCoversMatricesAndTables) {
    SolveInput in = spot_input();
    const std::uint64_t small = river_solve_memory_bytes(in);
    // The same stack is given for both players, together with the node limit kRiverNodeLimit.
    const GameTree tree = build_river_tree(in.pot, in.stack, in.stack, in.bet_sizes, kRiverNodeLimit);
    const std::uint64_t pairs = in.hero_range.size() * in.villain_range.size();
    // The estimate must cover at least the CFR storage plus 5 bytes per hero-villain pair.
    EXPECT_GE(small, river_cfr_storage_bytes(tree.nodes, in.hero_range.size(), in.villain_range.size()) + 5 * pairs);
    // Appending the villain range to itself doubles the pairs, so the estimate must grow.
    in.villain_range.insert(in.villain_range.end(), in.villain_range.begin(), in.villain_range.end());
    EXPECT_GT(river_solve_memory_bytes(in), small);
    in.bet_sizes.clear();
    // With no bet sizes, the estimate is 0.
    EXPECT_EQ(river_solve_memory_bytes(in), 0u);
}

TEST(RiverSolve, SurvivesInputsItCannotUse) {
    struct Case {
        const char* name;
        // A plain function pointer; the captureless lambdas below convert to it.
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
    // Each case starts from spot_input. A bad villain range still gives 45 hero rows. Hero combos
    // that hold board cards give none. There is one facing-bet list for each size given, even zero
    // or negative sizes, and none when there are no sizes.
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
