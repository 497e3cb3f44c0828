// The CFR+ step: the batched iteration against the direct recursive pass, a
// hand-worked first iteration, weights, warm-up and the terminal evaluations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "river/river_cfr_step.h"
#include "test_river_cfr_fixture.h"

namespace tevlo {
namespace {

using testing_spots::combos_of;
using testing_spots::make_spot;
using testing_spots::session_of;
using testing_spots::Spot;

void expect_tables_near(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const double tol = 1e-9 * std::max(1.0, std::abs(a[k]));
        ASSERT_NEAR(a[k], b[k], tol) << what << " entry " << k;
    }
}

struct StepCase {
    const char* name;
    Spot spot;
    bool strengths;
};

std::vector<StepCase> step_cases() {
    const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
    std::vector<StepCase> cases;
    // Two sizes, a few dozen combos, some of weight 0 (merged) on each side.
    Spot two = make_spot(combos_of("AKQ9", board), combos_of("KJT95", board), board, 100, 100, {0.5, 1.0});
    for (std::size_t k = 0; k < two.hero_weights.size(); k += 5) two.hero_weights[k] = 0.0;
    for (std::size_t k = 1; k < two.villain_weights.size(); k += 7) two.villain_weights[k] = 3.0;
    cases.push_back({"two_sizes_weights", two, true});
    cases.push_back({"two_sizes_dense_matrix", two, false});
    // Deep stacks and three sizes: the builder merges nodes facing the third bet.
    cases.push_back({"merged_nodes",
                     make_spot(combos_of("AK953", board), combos_of("QJT9", board), board, 100, 200,
                               {0.33, 0.75, 1.5}),
                     true});
    // Nine sizes: a node facing a bet has eleven edges.
    cases.push_back({"eleven_edges",
                     make_spot(combos_of("AK9", board), combos_of("QJ5", board), board, 10, 1000,
                               {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}),
                     true});
    // Ranges that mostly share cards, with a tie-heavy board (the board plays).
    const std::vector<std::string> broadway{"As", "Ks", "Qs", "Js", "Ts"};
    cases.push_back({"board_plays",
                     make_spot(combos_of("A98", broadway), combos_of("987", broadway), broadway, 50, 80, {0.75}),
                     true});
    return cases;
}

TEST(RiverCfrStep, BatchedIterationsMatchTheRecursivePass) {
    for (const StepCase& c : step_cases()) {
        SCOPED_TRACE(c.name);
        RiverCfrSession batched = session_of(c.spot, c.strengths);
        RiverCfrSession direct = session_of(c.spot, c.strengths);
        ASSERT_TRUE(batched.plan.usable);
        direct.plan.usable = false;
        for (std::uint64_t t = 1; t <= 12; ++t) {
            river_cfr_iteration(batched, t, 4);
            river_cfr_iteration(direct, t, 4);
        }
        expect_tables_near(batched.storage.hero_regret_sum, direct.storage.hero_regret_sum, "hero regrets");
        expect_tables_near(batched.storage.villain_regret_sum, direct.storage.villain_regret_sum, "villain regrets");
        expect_tables_near(batched.storage.hero_strategy_sum, direct.storage.hero_strategy_sum, "hero sums");
        expect_tables_near(batched.storage.villain_strategy_sum, direct.storage.villain_strategy_sum, "villain sums");
        expect_tables_near(batched.storage.hero_den, direct.storage.hero_den, "hero den");
        expect_tables_near(batched.storage.villain_den, direct.storage.villain_den, "villain den");
    }
}

TEST(RiverCfrStep, PrefixFormOnlyWhereTheStrengthsExplainTheMatrix) {
    const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
    Spot s = make_spot(combos_of("AK9", board), combos_of("QJ5", board), board, 100, 100, {0.5});
    EXPECT_TRUE(session_of(s).plan.hero.equity_prefix.has_value());
    EXPECT_TRUE(session_of(s).plan.villain.overlap_prefix.has_value());
    EXPECT_FALSE(session_of(s, false).plan.hero.equity_prefix.has_value());
    for (std::uint32_t& v : s.villain_strength) v = ~v;  // reversed: contradicts the shares
    const RiverCfrSession wrong = session_of(s);
    EXPECT_FALSE(wrong.plan.hero.equity_prefix.has_value());
    EXPECT_FALSE(wrong.plan.villain.equity_prefix.has_value());
    EXPECT_FALSE(wrong.plan.hero.equity.data.empty());
}

TEST(RiverCfrStep, MergedNodesAreVisitedOncePerPath) {
    const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
    const Spot s = make_spot(combos_of("AK9", board), combos_of("QJ5", board), board, 100, 200, {0.33, 0.75, 1.5});
    const RiverCfrSession session = session_of(s);
    ASSERT_FALSE(session.plan.merged_visits.empty());
    for (const auto& visits : session.plan.merged_visits) {
        EXPECT_GE(visits.size(), 2u);
        for (std::uint32_t dn : visits) EXPECT_EQ(session.plan.nodes[dn].node, session.plan.nodes[visits[0]].node);
    }
}

// One hero combo (aces) against one villain combo (kings), pot 10, stack 10,
// one size: the hero's bet is all-in. After the first (uniform) iteration the
// villain facing the bet has, per unit of its weight: fold 0 (it loses nothing
// more), call 30 x 0 - 10 = -10 on half of the hero's reach, so W = (0, -5),
// V = -2.5 and regrets (2.5, 0).
TEST(RiverCfrStep, FirstIterationRegretsWorkedByHand) {
    const std::vector<std::string> board{"2c", "7d", "9h", "Js", "3c"};
    for (bool batched : {true, false}) {
        SCOPED_TRACE(batched ? "batched" : "recursive");
        const Spot s = make_spot({"AsAh"}, {"KsKh"}, board, 10, 10, {1.0});
        RiverCfrSession session = session_of(s);
        session.plan.usable = batched;
        river_cfr_iteration(session, 1, 0);
        const Decision& root = std::get<Decision>(session.tree.nodes[session.tree.root]);
        ASSERT_EQ(root.edges[1].action, Action::bet(0));
        const std::uint64_t facing = root.edges[1].child;
        const NodeSlot& slot = session.storage.slots[facing];
        ASSERT_EQ(slot.kind, kSlotVillain);
        ASSERT_EQ(slot.n_actions, 2u);
        EXPECT_DOUBLE_EQ(session.storage.villain_regret_sum[slot.offset + 0], 2.5);
        EXPECT_DOUBLE_EQ(session.storage.villain_regret_sum[slot.offset + 1], 0.0);
        // With no warm-up the first iteration averages: den is t x reach (1).
        EXPECT_DOUBLE_EQ(session.storage.villain_den[slot.den_offset], 1.0);
        EXPECT_DOUBLE_EQ(session.storage.villain_strategy_sum[slot.offset], 0.5);
    }
}

TEST(RiverCfrStep, WeightZeroCombosKeepZeroRegretsAndWarmUpDelaysTheAverage) {
    const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
    Spot s = make_spot(combos_of("AK9", board), combos_of("QJ5", board), board, 100, 100, {0.5, 1.0});
    s.hero_weights[0] = 0.0;
    RiverCfrSession session = session_of(s);
    const std::uint64_t d = 3;
    for (std::uint64_t t = 1; t <= d; ++t) river_cfr_iteration(session, t, d);
    for (double x : session.storage.hero_strategy_sum) ASSERT_EQ(x, 0.0);
    for (double x : session.storage.hero_den) ASSERT_EQ(x, 0.0);
    river_cfr_iteration(session, d + 1, d);
    const NodeSlot& root = session.storage.slots[session.tree.root];
    // The root is reached with the range weight; iteration d + 1 weighs d + 1.
    EXPECT_DOUBLE_EQ(session.storage.hero_den[root.den_offset + 1], static_cast<double>(d + 1));
    EXPECT_DOUBLE_EQ(session.storage.hero_den[root.den_offset + 0], 0.0);
    const std::uint64_t h = session.storage.n_hero;
    for (std::size_t s_idx = 0; s_idx < session.storage.slots.size(); ++s_idx) {
        const NodeSlot& slot = session.storage.slots[s_idx];
        if (slot.kind != kSlotHero) continue;
        for (std::uint64_t a = 0; a < slot.n_actions; ++a)
            EXPECT_EQ(session.storage.hero_regret_sum[slot.offset + a * h + 0], 0.0) << "node " << s_idx;
    }
}

TEST(RiverCfrStep, TerminalEvaluations) {
    // Two hero combos against three villain combos; pair (1, 2) is blocked.
    const std::vector<float> shares{1.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f};
    const std::vector<std::uint8_t> blocked{0, 0, 0, 0, 0, 1};
    const EquityMatrix m = assemble_equity_matrix(2, 3, shares, blocked, std::vector<double>{1, 1},
                                                  std::vector<double>{1, 1, 1});
    const std::vector<double> rv{0.5, 2.0, 4.0};
    const std::vector<double> rh{3.0, 1.0};
    std::vector<double> hero(2);
    std::vector<double> villain(3);

    fold_hero_values(m, 20.0 - 5.0, rv, hero);  // hero wins: P - Ih
    EXPECT_DOUBLE_EQ(hero[0], 15.0 * 6.5);
    EXPECT_DOUBLE_EQ(hero[1], 15.0 * 2.5);
    fold_villain_values(m, -7.0, rh, villain);  // villain folded: -Iv
    EXPECT_DOUBLE_EQ(villain[0], -7.0 * 4.0);
    EXPECT_DOUBLE_EQ(villain[2], -7.0 * 3.0);

    showdown_hero_values(m, 20.0, 5.0, rv, hero);
    EXPECT_DOUBLE_EQ(hero[0], 20.0 * (0.5 + 1.0) - 5.0 * 6.5);
    EXPECT_DOUBLE_EQ(hero[1], 20.0 * 2.0 - 5.0 * 2.5);
    showdown_villain_values(m, 20.0, 5.0, rh, villain);
    EXPECT_DOUBLE_EQ(villain[0], 20.0 * (4.0 - 3.0) - 5.0 * 4.0);
    EXPECT_DOUBLE_EQ(villain[1], 20.0 * (4.0 - 2.5) - 5.0 * 4.0);
    EXPECT_DOUBLE_EQ(villain[2], 20.0 * (3.0 - 0.0) - 5.0 * 3.0);
}

}  // namespace
}  // namespace tevlo
