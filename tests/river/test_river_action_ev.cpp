// The EV of every action at every node of a solved river tree: against the
// pairwise walks along every path, and in a closed-form game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "river/combo_groups.h"
#include "river/river_action_ev.h"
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

// A combo's strategy as the EV walks read it: normalised, uniform when absent.
std::vector<double> strategy_of(const AverageStrategyMap& map, std::uint64_t node, std::uint64_t c, std::size_t n) {
    std::vector<double> s(n, 1.0 / static_cast<double>(n));
    const auto it = map.find({node, c});
    if (it == map.end()) return s;
    std::fill(s.begin(), s.end(), 0.0);
    for (std::size_t a = 0; a < n && a < it->second.size(); ++a) s[a] = it->second[a];
    return normalise_or_uniform(s);
}

// The definition, pair by pair: along every path (pre-order, first edge
// first), each action's EV for each acting combo is the sum over the
// opponent combos it can meet of their reach times the pair's EV with the
// action forced, over the sum of that reach.
struct Reference {
    const GameTree& tree;
    const PairTable& table;
    const AverageStrategyMap& hero;
    const AverageStrategyMap& villain;
    std::vector<std::uint64_t> nodes;
    std::vector<std::vector<double>> evs;  // per visit: combos x edges

    void walk(std::uint64_t node, const std::vector<double>& rh, const std::vector<double>& rv) {
        const auto* d = std::get_if<Decision>(&tree.nodes[node]);
        if (d == nullptr) return;
        const std::size_t visit = nodes.size();
        nodes.push_back(node);
        evs.emplace_back();
        const bool is_hero = d->to_act == Player::Hero;
        const std::vector<double>& own = is_hero ? rh : rv;
        const std::vector<double>& opp = is_hero ? rv : rh;
        const std::size_t n = d->edges.size();
        for (std::uint64_t c = 0; c < own.size(); ++c) {
            double den = 0.0;
            std::vector<double> num(n, 0.0);
            for (std::uint64_t k = 0; k < opp.size(); ++k) {
                const std::uint64_t i = is_hero ? c : k;
                const std::uint64_t j = is_hero ? k : c;
                if (table.blocked[i * table.stride + j] != 0 || opp[k] == 0.0) continue;
                den += opp[k];
                const double e = table.equity[i * table.stride + j];
                for (std::size_t a = 0; a < n; ++a)
                    num[a] += opp[k] * (is_hero ? pair_ev_hero(tree, node, i, j, e, node, true, a, hero, villain)
                                                : pair_ev_villain(tree, node, i, j, e, node, true, a, hero, villain));
            }
            for (std::size_t a = 0; a < n; ++a) evs[visit].push_back(den > 0.0 ? num[a] / den : NAN);
        }
        for (std::size_t a = 0; a < n; ++a) {
            std::vector<double> next = own;
            for (std::uint64_t c = 0; c < own.size(); ++c)
                next[c] *= strategy_of(is_hero ? hero : villain, node, c, n)[a];
            walk(d->edges[a].child, is_hero ? next : rh, is_hero ? rv : next);
        }
    }
};

std::size_t merged_nodes(const GameTree& tree) {
    std::vector<int> parents(tree.nodes.size(), 0);
    for (const TreeNode& n : tree.nodes)
        if (const auto* d = std::get_if<Decision>(&n))
            for (const Edge& e : d->edges) ++parents[e.child];
    std::size_t merged = 0;
    for (std::size_t s = 0; s < tree.nodes.size(); ++s)
        merged += std::holds_alternative<Decision>(tree.nodes[s]) && parents[s] > 1 ? 1 : 0;
    return merged;
}

// Deep stacks, so that raise wars from different bets meet in merged nodes;
// grouped weights, so that merged combos (weight 0) are valued too. With
// hand strengths the products come from prefix sums, without from the dense
// matrices. The node strategies of the reply show each path's own EVs.
TEST(RiverActionEv, EqualsThePairwiseWalksAlongEveryPath) {
    const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
    const Spot s = make_spot(combos_of("AK9", board), combos_of("KQ5", board), board, 100, 600, {0.5, 1.0});
    const ComboGroups hg = group_hero_combos(s.table, s.hero.size(), s.villain.size());
    const ComboGroups vg = group_villain_combos(s.table, s.hero.size(), s.villain.size());
    CfrTrace trace;
    const RiverCfrResult r = run_river_cfr(s.hero, s.hero.size(), s.villain, s.villain.size(), hg.weights,
                                           vg.weights, s.table, s.pot, s.stack, s.sizes, 30, 500, {}, trace,
                                           s.hero_texts, s.villain_texts, s.hero_strength, s.villain_strength);
    ASSERT_GT(merged_nodes(r.tree), 0u);

    Reference ref{r.tree, s.table, r.hero_strategy, r.villain_strategy, {}, {}};
    ref.walk(r.tree.root, hg.weights, vg.weights);

    for (const bool strengths : {true, false}) {
        SCOPED_TRACE(strengths ? "prefix products" : "dense products");
        const RiverActionEvs evs =
            river_action_evs(r.tree, s.table, hg.weights, vg.weights, r.hero_strategy, r.villain_strategy,
                             strengths ? s.hero_strength : std::vector<std::uint32_t>{},
                             strengths ? s.villain_strength : std::vector<std::uint32_t>{});
        ASSERT_EQ(evs.node, ref.nodes);
        std::size_t finite = 0;
        for (std::size_t visit = 0; visit < ref.nodes.size(); ++visit) {
            const std::vector<double>& want = ref.evs[visit];
            const std::size_t n = std::get<Decision>(r.tree.nodes[ref.nodes[visit]]).edges.size();
            for (std::size_t c = 0; c * n < want.size(); ++c) {
                const std::span<const double> got = combo_action_evs(evs, visit, c);
                ASSERT_EQ(got.size(), n);
                for (std::size_t a = 0; a < n; ++a) {
                    const double w = want[c * n + a];
                    if (std::isnan(w)) {
                        EXPECT_TRUE(std::isnan(got[a])) << "visit " << visit << " combo " << c;
                    } else {
                        ++finite;
                        EXPECT_NEAR(got[a], w, 1e-9 * s.pot) << "visit " << visit << " combo " << c << " edge " << a;
                    }
                }
            }
        }
        EXPECT_GT(finite, ref.nodes.size());

        std::set<std::uint64_t> merged_seen;
        const RiverResultInputs in = testing_spots::result_inputs(s, r, evs, hg.weights, vg.weights);
        for (const TurnNodeStrategy& record : river_node_strategies(in)) {
            std::uint64_t node = r.tree.root;
            std::size_t visit = 0;
            for (const std::string& key : record.path_keys) {
                const Decision& d = std::get<Decision>(r.tree.nodes[node]);
                std::size_t k = 0;
                while (river_action_key(d.edges[k].action) != key) ++k;
                node = d.edges[k].child;
                visit = child_visit(evs, visit, k);
            }
            ASSERT_EQ(ref.nodes[visit], node);
            if (std::count(ref.nodes.begin(), ref.nodes.end(), node) > 1) merged_seen.insert(node);
            const std::size_t n = record.action_keys.size();
            for (std::size_t c = 0; c < record.combos.size(); ++c)
                for (std::size_t a = 0; a < n; ++a) {
                    const float want = static_cast<float>(combo_action_evs(evs, visit, c)[a]);
                    const float got = record.combos[c].actions[a].ev;
                    if (std::isnan(want)) EXPECT_TRUE(std::isnan(got));
                    else EXPECT_EQ(got, want);
                }
        }
        EXPECT_FALSE(merged_seen.empty());
    }
}

// The polarised bettor against a bluff-catcher. Hero, first to act, holds the
// nuts (KcKd, a set) or air (QcJc, king high), one combo each; the villain
// holds one bluff-catcher (As8s, a pair of eights). Pot 100, one size of 1.0
// with stacks of 100: every bet is all-in. Closed form: the hero bets the
// nuts and half its air, the villain calls half the time; the air's check
// and bet are both worth 0, the nuts' bet 150; the villain's call and fold
// are both worth 0. As7d, added to the hero's range, shares a card with the
// villain's only combo: it meets nobody, and changes nothing.
SolveInput closed_form_spot() {
    SolveInput in;
    in.hero_range = {"KcKd", "QcJc", "As7d"};
    in.villain_range = {"As8s"};
    in.board = {"Kh", "8d", "5c", "3s", "2h"};
    in.pot = 100;
    in.stack = 100;
    in.bet_sizes = {1.0};
    in.iterations = 3000;
    return in;
}

const ComboResult& row_of(const std::vector<ComboResult>& rows, const std::string& combo) {
    for (const ComboResult& r : rows)
        if (r.combo == combo) return r;
    ADD_FAILURE() << "no row for " << combo;
    static const ComboResult none;
    return none;
}

const ActionResult& action_of(const ComboResult& row, const std::string& action) {
    for (const ActionResult& a : row.actions)
        if (a.action == action) return a;
    ADD_FAILURE() << row.combo << " has no " << action;
    static const ActionResult none;
    return none;
}

double ev_of(const ComboResult& row, const std::string& action) { return action_of(row, action).ev; }
double freq_of(const ComboResult& row, const std::string& action) { return action_of(row, action).frequency; }

TEST(RiverActionEv, ClosedFormGameMixesAtEqualEvsAndValuesDominatedActionsLower) {
    const SolveOutput out = solve_river_spot(closed_form_spot());
    const ComboResult& nuts = row_of(out.hero, "KcKd");
    const ComboResult& air = row_of(out.hero, "QcJc");
    ASSERT_EQ(out.villain_facing_bet_by_bet.size(), 1u);
    const ComboResult& catcher = row_of(out.villain_facing_bet_by_bet[0], "As8s");

    // Each EV is what the solved strategies give after the action, in chips
    // for the combo (rows carry single-precision frequencies).
    const double call = freq_of(catcher, "call");
    const double nuts_bets = freq_of(nuts, "bet_100");
    const double air_bets = freq_of(air, "bet_100");
    const double exact = 0.01;
    EXPECT_NEAR(ev_of(nuts, "bet_100"), 100 + 100 * call, exact);
    EXPECT_NEAR(ev_of(air, "bet_100"), 100 * (1 - call) - 100 * call, exact);
    EXPECT_NEAR(ev_of(catcher, "call"), (200 * air_bets - 100 * nuts_bets) / (air_bets + nuts_bets), exact);
    EXPECT_EQ(ev_of(catcher, "fold"), 0.0f);
    // After a check the villain's bluff-catcher checks back (or bets into the
    // nuts' call and the air's fold): the air's check is worth nothing.
    const double villain_bets = freq_of(row_of(out.villain, "As8s"), "bet_100");
    EXPECT_NEAR(ev_of(nuts, "check"), 100 * (1 - villain_bets) + 200 * villain_bets *
                                          freq_of(row_of(out.hero_facing_bet, "KcKd"), "call"), exact);
    EXPECT_NEAR(ev_of(air, "check"), -100 * villain_bets * freq_of(row_of(out.hero_facing_bet, "QcJc"), "call"),
                exact);

    // The air mixes at equal EVs, and so does the bluff-catcher facing the
    // bet, within what 3000 iterations reach (the EVs move by 2 chips per
    // percent of the other player's frequency).
    const double converged = 2.0;
    EXPECT_GT(air_bets, 0.4);
    EXPECT_LT(air_bets, 0.6);
    EXPECT_NEAR(ev_of(air, "check"), ev_of(air, "bet_100"), converged);
    EXPECT_GT(call, 0.4);
    EXPECT_LT(call, 0.6);
    EXPECT_NEAR(ev_of(catcher, "call"), ev_of(catcher, "fold"), converged);
    // The nuts' check is dominated by the bet.
    EXPECT_GT(nuts_bets, 0.99);
    EXPECT_NEAR(ev_of(nuts, "bet_100"), 150.0, converged);
    EXPECT_LT(ev_of(nuts, "check"), ev_of(nuts, "bet_100") - 40);

    // As7d meets no villain combo anywhere: no EV exists for it.
    for (const auto* rows : {&out.hero, &out.hero_facing_bet})
        for (const ActionResult& a : row_of(*rows, "As7d").actions) EXPECT_TRUE(std::isnan(a.ev)) << a.action;
    ASSERT_FALSE(out.river_node_strategies.empty());
    for (const TurnNodeStrategy& node : out.river_node_strategies)
        for (const ActionResult& a : row_of(node.combos, "As7d").actions) EXPECT_TRUE(std::isnan(a.ev));
}

}  // namespace
}  // namespace tevlo
