// The river reply: strategy rows, root action names, per-combo EVs, rows
// facing bets and the deeper node strategies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "river/combo_groups.h"
#include "river/river_best_response.h"
#include "river/river_extraction.h"
#include "river/river_results.h"
#include "river/river_solve.h"
#include "test_river_cfr_fixture.h"

namespace tevlo {
namespace {

using testing_spots::combos_of;
using testing_spots::make_spot;
using testing_spots::Spot;

// Action names in the row's order.
std::vector<std::string> names_of(const ComboResult& row) {
    std::vector<std::string> out;
    for (const ActionResult& a : row.actions) out.push_back(a.action);
    return out;
}

TEST(RiverResults, StrategyMapToRows) {
    ComboStrategyMap map;
    // Each entry maps an action name to a pair of frequency and EV. The checks below read the
    // frequency from the first element and the EV from the second.
    map["KdAs"].actions = {{"bet_0", {0.25, 1.5}}, {"call_small", {1, 1}}, {"check", {0.5, 2}}, {"fold", {0.25, 0}}};
    map["AhAd"].actions = {{"fold_big", {1, 0}}, {"call_big", {0, 0}}};
    map["AsAc"].actions = {{"raise_0", {1.0 / 3, 0}}, {"call", {0, 0}}, {"bet_1", {0, 0}}, {"Check", {0, 0}}};
    // Rows come back in byte order of combo text: "AhAd" < "AsAc" < "KdAs", since 'h' < 's' and
    // 'A' < 'K'.
    const std::vector<ComboResult> rows = strategy_map_to_rows(map);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].combo, "AhAd");
    // "fold_big" and "call_big" are both dropped, while "fold" and "call" elsewhere are kept. A
    // row that keeps no name still appears.
    EXPECT_TRUE(rows[0].actions.empty());  // every name left out; the row stays
    EXPECT_EQ(rows[1].combo, "AsAc");
    // "Check" comes first and the rest follow in byte order. Row KdAs shows the same rule: "check"
    // first, then bet_0 and fold, with "call_small" dropped.
    EXPECT_EQ(names_of(rows[1]), (std::vector<std::string>{"Check", "bet_1", "call", "raise_0"}));
    // Frequencies are stored as float, so 1/3 is compared after narrowing.
    EXPECT_EQ(rows[1].actions[3].frequency, static_cast<float>(1.0 / 3));
    EXPECT_EQ(rows[2].combo, "KdAs");
    EXPECT_EQ(names_of(rows[2]), (std::vector<std::string>{"check", "bet_0", "fold"}));
    EXPECT_EQ(rows[2].actions[1].ev, 1.5f);
    // The map carries no equity, so every row's equity stays 0.
    for (const ComboResult& r : rows) EXPECT_EQ(r.equity, 0.0f);
    EXPECT_TRUE(strategy_map_to_rows({}).empty());
}

// The cases show the naming rule. The size × 100 is rounded: 0.125 gives 12.5, named bet_13, and
// 0.004 gives 0. A repeated name gets _1, _2 in order of appearance, so the third 33 is bet_33_2.
// 1e300 is capped at 2147483647, the largest 32-bit int.
TEST(RiverResults, RootActionNames) {
    const std::vector<std::pair<std::vector<double>, std::vector<std::string>>> cases{
        {{0.5, 1.0, 2.0}, {"check", "bet_50", "bet_100", "bet_200"}},
        {{0.33, 0.5, 0.33, 1.5, 0.333}, {"check", "bet_33", "bet_50", "bet_33_1", "bet_150", "bet_33_2"}},
        {{0.5, 0.5}, {"check", "bet_50", "bet_50_1"}},
        {{0.125}, {"check", "bet_13"}},
        {{1.5}, {"check", "bet_150"}},
        {{0.004, 0.0}, {"check", "bet_0", "bet_0_1"}},
        {{1e300}, {"check", "bet_2147483647"}},
    };
    for (const auto& [sizes, names] : cases) EXPECT_EQ(root_action_names(sizes), names);
}

// Pot 100 and stack 300, so sizes up to 3.0 stay below all-in. Solved for 30 iterations.
SolveInput spot_input(std::vector<double> sizes) {
    SolveInput in;
    const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
    in.hero_range = combos_of("AK9", board);
    in.villain_range = combos_of("KQ5", board);
    in.board = board;
    in.pot = 100;
    in.stack = 300;
    in.bet_sizes = std::move(sizes);
    in.iterations = 30;
    return in;
}

TEST(RiverResults, ReplyNamesRootActionsBySizeAndDeeperActionsByIndex) {
    {
        const SolveOutput out = solve_river_spot(spot_input({0.5, 1.0}));
        ASSERT_FALSE(out.hero.empty());
        // Root row names are in byte order after check, so bet_100 comes before bet_50.
        EXPECT_EQ(names_of(out.hero[0]), (std::vector<std::string>{"check", "bet_100", "bet_50"}));
        ASSERT_FALSE(out.villain.empty());
        EXPECT_EQ(names_of(out.villain[0]), (std::vector<std::string>{"check", "bet_100", "bet_50"}));
        // One list of rows facing a bet per bet size.
        ASSERT_EQ(out.villain_facing_bet_by_bet.size(), 2u);
        // Rows facing a bet keep the node's own order: fold, call, then raises named by index.
        EXPECT_EQ(names_of(out.villain_facing_bet_by_bet[0][0]),
                  (std::vector<std::string>{"fold", "call", "raise_0", "raise_1"}));
        ASSERT_EQ(out.hero_facing_bet_by_bet.size(), 2u);
        // hero_facing_bet has the same length as the list for the first size.
        EXPECT_EQ(out.hero_facing_bet.size(), out.hero_facing_bet_by_bet[0].size());
        for (const auto& list : out.villain_facing_bet_by_bet)
            EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                                       [](const ComboResult& a, const ComboResult& b) { return a.combo < b.combo; }));
    }
    {
        const SolveOutput out = solve_river_spot(spot_input({0.5, 1.0, 2.0}));
        EXPECT_EQ(names_of(out.hero[0]), (std::vector<std::string>{"check", "bet_100", "bet_200", "bet_50"}));
        EXPECT_EQ(names_of(out.villain[0]), (std::vector<std::string>{"check", "bet_100", "bet_200", "bet_50"}));
        EXPECT_EQ(out.hero_facing_bet_by_bet.size(), 3u);
        EXPECT_EQ(out.villain_facing_bet_by_bet.size(), 3u);
        // The first action facing the 200% bet is fold.
        EXPECT_EQ(names_of(out.villain_facing_bet_by_bet[2][0])[0], "fold");
    }
    {
        // The first size gives no bet: the root's bet is Bet(1), named and
        // valued as the second size.
        const SolveOutput out = solve_river_spot(spot_input({0.0, 0.5}));
        // The zero size has no name and no entry in the rows. check and bet_50 alone carry all the
        // frequency, so none is lost to the missing size.
        for (const ComboResult& row : out.hero) {
            ASSERT_EQ(names_of(row), (std::vector<std::string>{"check", "bet_50"}));
            EXPECT_NEAR(row.actions[0].frequency + row.actions[1].frequency, 1.0f, 1e-6f);
        }
        // The lists stay indexed by size position: the zero size's list is empty and the second
        // size's list has rows.
        EXPECT_TRUE(out.villain_facing_bet_by_bet[0].empty());
        EXPECT_FALSE(out.villain_facing_bet_by_bet[1].empty());
    }
}

// Every size the root offers has its row entry, so each combo's root
// frequencies add up to 1, also past the second size; sizes that end in the
// same all-in give one bet.
TEST(RiverResults, RootRowsOfEverySizeSumToOne) {
    // With pot 100 and stack 300, the third case's bets are 50, 300, 300 capped from 400, and 100.
    // That gives three distinct bets plus check, so four actions.
    const std::vector<std::pair<std::vector<double>, std::size_t>> cases{
        {{0.5, 1.0, 2.0}, 4},
        {{0.25, 0.5, 0.75, 1.25}, 5},
        {{0.5, 3.0, 4.0, 1.0}, 4},  // 3.0 and 4.0 are both the all-in
    };
    for (const auto& [sizes, actions] : cases) {
        SCOPED_TRACE(::testing::PrintToString(sizes));
        const SolveOutput out = solve_river_spot(spot_input(sizes));
        // Both hero and villain root rows are checked.
        for (const auto* rows : {&out.hero, &out.villain}) {
            ASSERT_FALSE(rows->empty());
            for (const ComboResult& row : *rows) {
                EXPECT_EQ(row.actions.size(), actions) << row.combo;
                double sum = 0.0;
                for (const ActionResult& a : row.actions) sum += a.frequency;
                EXPECT_NEAR(sum, 1.0, 1e-6) << row.combo;
            }
        }
    }
}

// Root rows are keyed by combo text, so AsAh listed twice gives one row. The facing-bet list and
// the node reach keep one entry per input combo, which makes three.
TEST(RiverResults, RepeatedHandGivesOneRootRowButRowsEverywhereElse) {
    SolveInput in = spot_input({1.0});
    in.hero_range = {"AsAh", "KhKd", "AsAh"};
    const SolveOutput out = solve_river_spot(in);
    EXPECT_EQ(out.hero.size(), 2u);
    ASSERT_EQ(out.hero_facing_bet_by_bet.size(), 1u);
    EXPECT_EQ(out.hero_facing_bet_by_bet[0].size(), 3u);
    for (const TurnNodeStrategy& n : out.river_node_strategies) EXPECT_EQ(n.hero_weights.size(), 3u);
}

// A solved spot's results built stage by stage.
struct Solved {
    Spot spot;
    ComboGroups hg, vg;
    RiverCfrResult result;
    RiverActionEvs evs;
    RiverResultInputs in;
    Solved() {
        const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
        spot = make_spot(combos_of("AK95", board), combos_of("KQJ93", board), board, 100, 150, {0.5, 1.0});
        // Group weights replace range weights. Per the reach test below, merged combos have no
        // strategy entries of their own.
        hg = group_hero_combos(spot.table, spot.hero.size(), spot.villain.size());
        vg = group_villain_combos(spot.table, spot.hero.size(), spot.villain.size());
        CfrTrace trace;
        result = run_river_cfr(spot.hero, spot.hero.size(), spot.villain, spot.villain.size(), hg.weights, vg.weights,
                               spot.table, spot.pot, spot.stack, spot.sizes, 40, 500, {}, trace, spot.hero_texts,
                               spot.villain_texts, spot.hero_strength, spot.villain_strength);
        evs = river_action_evs(result.tree, spot.table, hg.weights, vg.weights, result.hero_strategy,
                               result.villain_strategy, spot.hero_strength, spot.villain_strength);
        in = testing_spots::result_inputs(spot, result, evs, hg.weights, vg.weights);
    }
};

// A combo's average strategy at a node, normalised; uniform when absent.
std::vector<double> strategy_at(const AverageStrategyMap& map, std::uint64_t node, std::uint64_t c, std::size_t n) {
    // The map is keyed by node and combo index.
    const auto it = map.find({node, c});
    if (it == map.end()) return std::vector<double>(n, 1.0 / static_cast<double>(n));
    std::vector<double> s(n, 0.0);
    std::copy_n(it->second.begin(), std::min(n, it->second.size()), s.begin());
    return normalise_or_uniform(s);
}

// Root: each action's EV is the pair walk with that action forced, averaged
// over the villain combos the hero combo meets (the root EVs as they always
// were), and the EVs weighted by the strategy give the combo's EV. After a
// check the villain's EVs average over the hero combos by their reach
// there: range weight times the probability of the check.
TEST(RiverResults, RootAndAfterCheckEvsFollowTheAverageStrategies) {
    const Solved s;
    const GameTree& tree = s.result.tree;
    const std::uint64_t h = s.spot.hero.size();
    const std::uint64_t v = s.spot.villain.size();
    const std::vector<std::string> names = root_action_names(s.spot.sizes);
    // Gives the optional edge positions at a node for check and for each bet size. The test
    // requires all three to exist at the root.
    const CheckAndBetEdges edges = check_and_bet_edges(tree.nodes, tree.root, s.spot.sizes.size());
    ASSERT_TRUE(edges.check && edges.bets[0] && edges.bets[1]);
    // Positions are listed in the same order as root_action_names: check, then sizes. names[k]
    // therefore names positions[k].
    const std::vector<std::size_t> positions{*edges.check, *edges.bets[0], *edges.bets[1]};
    const ComboStrategyMap hero = hero_strategy_map(s.in);
    ASSERT_EQ(hero.size(), h);
    for (std::uint64_t i = 0; i < h; ++i) {
        const ComboStrategy& row = hero.at(s.spot.hero_texts[i]);
        double total = 0.0, expected = 0.0, freq = 0.0, weighted = 0.0;
        std::vector<double> forced(positions.size(), 0.0);
        for (std::uint64_t j = 0; j < v; ++j) {
            // Blocked pairs and villain combos with zero group weight are left out of both the
            // total and the sums.
            if (s.spot.table.blocked[i * v + j] || s.vg.weights[j] == 0.0) continue;
            const double w = s.vg.weights[j];
            const double e = s.spot.table.equity[i * v + j];
            total += w;
            // With false and 0, the walk follows both average strategies throughout. With true and
            // positions[k], the root action is forced to that edge.
            expected += w * pair_ev_hero(tree, tree.root, i, j, e, tree.root, false, 0, s.result.hero_strategy,
                                         s.result.villain_strategy);
            for (std::size_t k = 0; k < positions.size(); ++k)
                forced[k] += w * pair_ev_hero(tree, tree.root, i, j, e, tree.root, true, positions[k],
                                              s.result.hero_strategy, s.result.villain_strategy);
        }
        for (std::size_t k = 0; k < positions.size(); ++k)
            ASSERT_NEAR(row.actions.at(names[k]).second, forced[k] / total, 1e-9) << s.spot.hero_texts[i];
        for (const auto& [name, fe] : row.actions) {
            freq += fe.first;
            weighted += fe.first * fe.second;
        }
        ASSERT_NEAR(freq, 1.0, 1e-9);
        // The combo's EV is the frequency-weighted sum of its action EVs.
        ASSERT_NEAR(weighted, expected / total, 1e-9) << s.spot.hero_texts[i];
    }

    const Decision& root = std::get<Decision>(tree.nodes[tree.root]);
    const std::uint64_t after_check = root.edges[*edges.check].child;
    const ComboStrategyMap villain = villain_strategy_map(s.in);
    ASSERT_EQ(villain.size(), v);
    for (std::uint64_t j = 0; j < v; ++j) {
        const ComboStrategy& row = villain.at(s.spot.villain_texts[j]);
        double total = 0.0, expected = 0.0, weighted = 0.0;
        for (std::uint64_t i = 0; i < h; ++i) {
            if (s.spot.table.blocked[i * v + j] || s.hg.weights[i] == 0.0) continue;
            // Hero reach after the check is the hero's group weight times the hero's check
            // probability at the root in the average strategy.
            const double reach =
                s.hg.weights[i] * strategy_at(s.result.hero_strategy, tree.root, i, root.edges.size())[*edges.check];
            total += reach;
            expected += reach * pair_ev_villain(tree, after_check, i, j, s.spot.table.equity[i * v + j],
                                                after_check, false, 0, s.result.hero_strategy,
                                                s.result.villain_strategy);
        }
        for (const auto& [name, fe] : row.actions) weighted += fe.first * fe.second;
        // Checks the villain's frequency-weighted EV after the check against the reach-weighted
        // average of pair walks.
        ASSERT_NEAR(weighted, expected / total, 1e-9) << s.spot.villain_texts[j];
    }
}

// Both lists of rows facing a bet carry, per combo, the EVs of their node's
// actions (sorted by combo text, as the rows are).
TEST(RiverResults, FacingBetRowsCarryTheirNodesActionEvs) {
    const Solved s;
    const GameTree& tree = s.result.tree;
    const FacingBetRows rows = facing_bet_rows(s.in);
    const std::size_t nb = s.spot.sizes.size();
    const CheckAndBetEdges root = check_and_bet_edges(tree.nodes, tree.root, nb);
    ASSERT_TRUE(root.check);
    const std::uint64_t after_check = std::get<Decision>(tree.nodes[tree.root]).edges[*root.check].child;
    const CheckAndBetEdges checked = check_and_bet_edges(tree.nodes, after_check, nb);
    // child_visit steps from a visit of the EV walk along one edge to the child's visit, starting
    // from visit 0. This gives the visit after hero's check.
    const std::uint64_t checked_visit = child_visit(s.evs, 0, *root.check);
    for (std::size_t b = 0; b < nb; ++b) {
        SCOPED_TRACE(b);
        ASSERT_TRUE(root.bets[b] && checked.bets[b]);
        // Pairs each list with its visit and its combo texts. The villain faces hero's root bet;
        // the hero faces the villain's bet after a check.
        const struct {
            const std::vector<ComboResult>& rows;
            std::uint64_t visit;
            const std::vector<std::string>& texts;
        } lists[] = {{rows.villain_facing_bet_by_bet[b], child_visit(s.evs, 0, *root.bets[b]), s.spot.villain_texts},
                     {rows.hero_facing_bet_by_bet[b], child_visit(s.evs, checked_visit, *checked.bets[b]),
                      s.spot.hero_texts}};
        for (const auto& list : lists) {
            ASSERT_EQ(list.rows.size(), list.texts.size());
            std::set<float> seen;
            for (const ComboResult& row : list.rows) {
                // A row's combo index is found by its text, because the rows are sorted by text
                // rather than by index.
                const std::size_t c = std::find(list.texts.begin(), list.texts.end(), row.combo) - list.texts.begin();
                const std::span<const double> evs = combo_action_evs(s.evs, list.visit, c);
                ASSERT_EQ(evs.size(), row.actions.size()) << row.combo;
                for (std::size_t a = 0; a < evs.size(); ++a) {
                    ASSERT_TRUE(std::isfinite(evs[a])) << row.combo;
                    EXPECT_EQ(row.actions[a].ev, static_cast<float>(evs[a])) << row.combo;
                    seen.insert(row.actions[a].ev);
                }
            }
            // Folds are worth what was put in; calls and raises vary by hand.
            EXPECT_GT(seen.size(), 3u);
        }
    }
}

TEST(RiverResults, NodeStrategiesCarryTheReachOfEveryCombo) {
    const Solved s;
    const std::vector<TurnNodeStrategy> nodes = river_node_strategies(s.in);
    ASSERT_FALSE(nodes.empty());
    const GameTree& tree = s.result.tree;
    const Decision& root = std::get<Decision>(tree.nodes[tree.root]);
    // Edge 0 at the root is the check, as the root rows order it.
    const std::uint64_t after_check = root.edges[0].child;
    const Decision& vnode = std::get<Decision>(tree.nodes[after_check]);
    bool found = false;
    for (const TurnNodeStrategy& n : nodes) {
        // Every node listed sits at least two actions deep, and no path passes through a fold.
        ASSERT_GE(n.path_keys.size(), 2u);
        EXPECT_EQ(std::count(n.path_keys.begin(), n.path_keys.end(), "fold"), 0);
        EXPECT_EQ(n.combos.size(), n.is_hero ? s.spot.hero.size() : s.spot.villain.size());
        // Only the node reached by hero's check and then the villain's first bet is examined.
        if (n.path_keys != std::vector<std::string>{"check", "bet_0"}) continue;
        found = true;
        EXPECT_TRUE(n.is_hero);
        // Both raises facing the 50 bet are the all-in: one raise.
        EXPECT_EQ(n.action_keys, (std::vector<std::string>{"fold", "call", "raise_0"}));
        ASSERT_EQ(n.hero_weights.size(), s.spot.hero.size());
        for (std::uint64_t i = 0; i < s.spot.hero.size(); ++i)
            EXPECT_FLOAT_EQ(n.hero_weights[i], static_cast<float>(s.result.root_strategies[i][0]));
        // Edge 1 of the villain node is bet(0), so the villain's reach is its probability of edge
        // 1.
        ASSERT_EQ(vnode.edges[1].action, Action::bet(0));
        for (std::uint64_t j = 0; j < s.spot.villain.size(); ++j) {
            // Merged combos have no entry here (no copy-back in this test):
            // they pass 1 / edges of their reach on.
            const auto it = s.result.villain_strategy.find({after_check, j});
            // A combo with no entry passes an equal share: 1 over the edge count.
            double p = 1.0 / static_cast<double>(vnode.edges.size());
            if (it != s.result.villain_strategy.end()) {
                double sum = 0;
                for (double x : it->second) sum += x;
                // Stored strategy values are normalised by their sum.
                p = it->second[1] / sum;
            }
            EXPECT_FLOAT_EQ(n.villain_weights[j], static_cast<float>(p));
        }
        // The action EVs of this path's visit.
        const std::uint64_t visit = child_visit(s.evs, child_visit(s.evs, 0, 0), 1);
        for (std::size_t c = 0; c < n.combos.size(); ++c) {
            const ComboResult& row = n.combos[c];
            const std::span<const double> evs = combo_action_evs(s.evs, visit, c);
            ASSERT_EQ(evs.size(), row.actions.size());
            float freq = 0.0f;
            for (std::size_t a = 0; a < evs.size(); ++a) {
                freq += row.actions[a].frequency;
                EXPECT_EQ(row.actions[a].ev, static_cast<float>(evs[a]));
            }
            // Frequencies are floats, so their sum is checked within 1e-5.
            EXPECT_NEAR(freq, 1.0f, 1e-5f);
        }
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tevlo
