// The warm start's street-at-a-time iteration against the node-by-node one
// (cfr_iteration on bucket units, every card dealt): the regrets must agree
// to the last bit, on trees with and without merged nodes, with suit classes,
// repeated combos, unweighted combos and a turn spot's river list. And its
// parts: the terminal lanes against terminal_values, the street programs of
// a tree whose builder merged nodes, and a cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "common/solve_control.h"
#include "engine_spots.h"
#include "flop/deal/bucketing.h"
#include "flop/cfr_plus/cfr_walk.h"
#include "flop/cfr_plus/terminal_lanes.h"
#include "flop/cfr_plus/warm_start_walk.h"

namespace tevlo {
namespace {

using engine_test::Ranges;
using engine_test::SpotPtr;

std::vector<CardPair> pairs_of(const PlayerCombos& p) {
    std::vector<CardPair> out;
    for (const auto& c : p.cards) out.emplace_back(c[0], c[1]);
    return out;
}

// The spot's units made buckets (and suit classes where the spot has them).
UnitSpace bucket_space(const engine_test::Spot& s) {
    const DealContexts& d = s.deals;
    const BucketMap hb = build_bucket_map(pairs_of(d.hero), d.board, d.hero.weight);
    const BucketMap vb = build_bucket_map(pairs_of(d.villain), d.board, d.villain.weight);
    UnitSpace u = bucket_units(d, hb.bucket_of_combo, hb.n_buckets, vb.bucket_of_combo, vb.n_buckets);
    if (d.levels == 3)
        set_deal_classes(u, d, absent_suit_symmetries(d.board, pairs_of(d.hero), d.hero.weight, pairs_of(d.villain),
                                                      d.villain.weight));
    return u;
}

// Bucket regrets that differ: the node-by-node walk keeps them in the first
// entries of the combo rows, the warm start where warm_start_rows says.
struct Compared {
    std::size_t entries = 0, differing = 0, nonzero = 0;
};

Compared compare_regrets(const Engine& e, CfrTables& node_by_node, CfrTables& streets) {
    Compared out;
    for (std::uint64_t node = 0; node < e.shapes.tree.nodes.size(); ++node) {
        if (!has_table_rows(e.shapes.tree.nodes[node])) continue;
        const auto& d = std::get<Decision>(e.shapes.tree.nodes[node]);
        const bool hero = d.to_act == Player::Hero;
        const std::uint8_t l = e.shapes.level[node];
        for (std::uint64_t ctx = 0; ctx < e.deals.contexts(l); ++ctx) {
            const TableRows a = table_rows(e.shapes, e.deals, node, ctx);
            const float* x = node_by_node.side(hero).regret[l].data() + a.offset;
            const BucketRows b = warm_start_rows(e, streets, hero, l, node, ctx);
            for (std::uint64_t k = 0; k < d.edges.size(); ++k)
                for (std::uint32_t u = 0; u < e.units.level(hero, l).count(ctx); ++u) {
                    const float p = x[k * a.stride + u], q = b.regrets[k * b.stride + u];
                    out.entries += 1;
                    out.differing += std::memcmp(&p, &q, sizeof(float)) != 0;
                    out.nonzero += q != 0.0f;
                }
        }
    }
    return out;
}

bool has_merged_visit(const WarmStartPlan& plan) {
    for (const StreetProgram& p : plan.programs)
        for (const StreetProgram::Step& s : p.steps)
            if (s.earlier >= 0) return true;
    return false;
}

struct WalkCase {
    const char* name;
    SpotPtr spot;
    bool merged;  // the builders merged some nodes
};

constexpr int kWalkCases = 4;

WalkCase walk_case(int k) {
    switch (k) {
        case 0:
            // Clubs and diamonds absent and both ranges the same under their
            // swap: one card per suit class.
            return {"suit classes",
                    engine_test::flop_spot({"Ks", "7h", "2s"},
                                           Ranges{{"AcAd", "AhAs", "QcJc", "QdJd", "9h8h", "7c6c", "7d6d", "AcKc", "AdKd"},
                                                  {"JcTc", "JdTd", "KhQh", "8c8d", "AcKd", "AdKc", "6h5h"},
                                                  {1, 0.6, 0.5, 0.5, 1, 0.7, 0.7, 0.9, 0.9},
                                                  {0.9, 0.9, 1, 0.4, 0.6, 0.6, 1}},
                                           10, 30, {0.5}, {0.5}, {0.75}),
                    false};
        case 1:
            // Two sizes merge the lines that face an all-in.
            return {"merged nodes",
                    engine_test::flop_spot({"9s", "8s", "2s"},
                                           Ranges{{"AhKd", "AdKh", "QcQd", "QhQs", "JcJd", "AsKs", "9c9d", "7h6h"},
                                                  {"JhTh", "JdTd", "7c7d", "Tc9c", "Ah5s", "KcKd", "6c5c"},
                                                  {1, 0.5, 0.75, 1, 0.6, 1, 0.4, 0.9},
                                                  {1, 0.8, 0.5, 0.7, 1, 0.6, 0.9}},
                                           20, 40, {0.3, 0.8}, {0.3, 0.8}, {0.3, 0.8}),
                    true};
        case 2:
            // A combo listed twice (the lanes leave such spots to
            // terminal_values), and combos without weight.
            return {"repeated combo, unweighted combos",
                    engine_test::flop_spot({"Qs", "Jh", "2h"},
                                           Ranges{{"AcAd", "KcKd", "AcQc", "AdQd", "Tc9c"},
                                                  {"KcQc", "KdQd", "KcQc", "8c8d", "9c9d"},
                                                  {1, 0, 0.5, 0.5, 1},
                                                  {1, 1, 0.5, 0, 0.6}},
                                           20, 50, {0.5}, {0.75}, {0.5}),
                    false};
        default:
            // A turn spot with a river list: the deal weighs pairs by the
            // listed cards they hold (terminal_values again).
            return {"turn spot with a river list",
                    engine_test::turn_spot({"Ks", "7h", "2d", "4c"}, {"3s", "3h", "Ac", "Qd", "9h"},
                                           Ranges{{"AcAd", "AhAs", "KcQc", "KdQd", "7c6c"},
                                                  {"KhKc", "QhQc", "AdKd", "8c8d"}},
                                           10, 25, {0.5, 1.0}, {0.75}),
                    false};
    }
}

TEST(WarmStartWalk, EqualsTheNodeByNodeWalkToTheLastBit) {
    for (int k = 0; k < kWalkCases; ++k) {
        WalkCase c = walk_case(k);
        SCOPED_TRACE(c.name);
        engine_test::Spot& s = *c.spot;
        const UnitSpace units = bucket_space(s);
        const Engine e{s.shapes, s.deals, units};
        const WarmStartPlan plan = warm_start_plan(s.shapes);
        EXPECT_EQ(has_merged_visit(plan), c.merged);
        CfrTables node_by_node = new_cfr_tables(s.shapes, s.deals);
        CfrTables streets = new_cfr_tables(s.shapes, s.deals);
        for (std::uint64_t t = 1; t <= 3; ++t) {
            cfr_iteration(e, node_by_node, CfrIteration{t, 0, false});
            warm_start_iteration(e, plan, streets);
        }
        const Compared cmp = compare_regrets(e, node_by_node, streets);
        EXPECT_GT(cmp.nonzero, cmp.entries / 10);
        EXPECT_EQ(cmp.differing, 0u);
    }
}

TEST(WarmStartWalk, ACancelLeavesTheTablesAsTheyWere) {
    SpotPtr s = std::move(walk_case(0).spot);
    const UnitSpace units = bucket_space(*s);
    const Engine e{s->shapes, s->deals, units};
    CfrTables tables = new_cfr_tables(s->shapes, s->deals);
    solve_cancel_requested = true;
    warm_start_iteration(e, warm_start_plan(s->shapes), tables);
    solve_cancel_requested = false;
    for (bool hero : {true, false})
        for (std::size_t l = 0; l < 3; ++l) {
            for (float r : tables.side(hero).regret[l]) ASSERT_EQ(r, 0.0f);
            for (float r : tables.side(hero).sum_narrow[l]) ASSERT_EQ(r, 0.0f);
        }
}

TEST(WarmStartWalk, ANegligibleReachIsTheInOrderSumsVerdict) {
    const double t = 1e-7;
    const double below = std::nextafter(t, 0.0);
    // Four tenths of a unit in the last place of `below`: added one at a time
    // to `below` each rounds away, added up first they carry it past 1e-7.
    const double d = 0.4 * (t - below);
    std::vector<double> creeping(16, d);
    creeping[0] = below;
    std::vector<double> reaching = creeping;
    reaching[0] = t;
    struct Case {
        const char* name;
        std::vector<double> reach;
        bool negligible;
    };
    const std::vector<Case> cases{
        {"empty", {}, true},
        {"zeros", std::vector<double>(9, 0.0), true},
        {"well below", std::vector<double>(100, 1e-10), true},
        {"well above", std::vector<double>(3, 1e-7), false},
        {"in order just below, in another order not", creeping, true},
        {"in order at the threshold", reaching, false},
    };
    for (const Case& c : cases) EXPECT_EQ(negligible_reach(c.reach), c.negligible) << c.name;
}

// Visits of every node on a street, by walking it.
void count_visits(const std::vector<TreeNode>& nodes, std::uint64_t n, std::map<std::uint64_t, int>& visits) {
    visits[n] += 1;
    if (const auto* d = std::get_if<Decision>(&nodes[n]))
        for (const Edge& e : d->edges) count_visits(nodes, e.child, visits);
}

TEST(WarmStartPlan, AMergedNodeIsVisitedOncePerLineAfterItsEarlierVisit) {
    // Raises of both sizes put the opponent all in: the two lines meet.
    const ShapeTree shapes = build_flop_shapes(20, 100, 100, std::vector<double>{0.3, 0.8},
                                               std::vector<double>{0.3, 0.8}, std::vector<double>{0.3, 0.8}, 0, 0);
    const WarmStartPlan plan = warm_start_plan(shapes);
    const StreetProgram& p = plan.programs.at(plan.program.at(shapes.tree.root));
    std::map<std::uint64_t, int> visits;
    count_visits(shapes.tree.nodes, shapes.tree.root, visits);
    std::map<std::uint64_t, int> steps;
    int merged = 0;
    for (std::size_t i = 0; i < p.steps.size(); ++i) {
        const StreetProgram::Step& s = p.steps[i];
        steps[s.node] += 1;
        if (s.parent >= 0) {
            EXPECT_LT(static_cast<std::size_t>(s.parent), i);
            const auto& d = std::get<Decision>(shapes.tree.nodes[p.steps[static_cast<std::size_t>(s.parent)].node]);
            EXPECT_EQ(d.edges.at(s.edge).child, s.node);
        }
        if (s.earlier >= 0) {
            ++merged;
            EXPECT_LT(static_cast<std::size_t>(s.earlier), i);
            EXPECT_EQ(p.steps[static_cast<std::size_t>(s.earlier)].node, s.node);
        }
        for (std::uint32_t c = 0; c < s.children; ++c) EXPECT_EQ(p.steps[p.child[s.first_child + c]].parent, static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(steps, visits);
    EXPECT_GT(merged, 0);
}

// Random bucket reaches for `lanes` terminals at a few contexts of each
// level; every lane's values must equal terminal_values' for its node.
TEST(TerminalLanes, EachLaneEqualsTheOneNodeValues) {
    SpotPtr s = std::move(walk_case(0).spot);
    const UnitSpace units = bucket_space(*s);
    const Engine e{s->shapes, s->deals, units};
    ASSERT_TRUE(terminal_lanes_apply(e, 2));
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> reach(0.0, 2.0);
    for (std::uint8_t level : {std::uint8_t{1}, std::uint8_t{2}}) {
        for (std::uint64_t ctx : {std::uint64_t{0}, std::uint64_t{17}, s->deals.contexts(level) - 1}) {
            const std::uint32_t nh = units.level(true, level).count(ctx), nv = units.level(false, level).count(ctx);
            for (std::size_t lanes : {1, 3, 4, 5, 9, 16, 17, 25, 33, 41}) {
                SCOPED_TRACE(::testing::Message() << "level " << int{level} << " ctx " << ctx << " lanes " << lanes);
                const bool showdown = level == 2 && lanes % 2 == 1;
                std::vector<TreeNode> nodes;
                std::vector<std::vector<double>> rh(lanes), rv(lanes), vh(lanes), vv(lanes);
                std::vector<TerminalLane> lane;
                for (std::size_t l = 0; l < lanes; ++l) {
                    const double pot = 10.0 + static_cast<double>(l);
                    if (showdown) nodes.push_back(Showdown{pot, 3.0 + 0.25 * static_cast<double>(l), 7.0});
                    else nodes.push_back(FoldWin{l % 2 ? Player::Hero : Player::Villain, pot, 4.0, 6.0 - 0.5 * static_cast<double>(l % 3)});
                    rh[l].resize(nh);
                    rv[l].resize(nv);
                    // Some lanes idle on one side.
                    for (double& x : rh[l]) x = l % 4 == 3 ? 0.0 : reach(rng);
                    for (double& x : rv[l]) x = reach(rng);
                    vh[l].assign(nh, -1.0);
                    vv[l].assign(nv, -1.0);
                }
                for (std::size_t l = 0; l < lanes; ++l)
                    lane.push_back(terminal_lane(nodes[l], rh[l].data(), rv[l].data(), vh[l].data(), vv[l].data()));
                if (showdown) showdown_lanes(e, ctx, lane);
                else fold_lanes(e, level, ctx, lane);
                for (std::size_t l = 0; l < lanes; ++l) {
                    std::vector<double> wh(nh), wv(nv);
                    terminal_values(e, nodes[l], At{0, level, ctx}, rh[l], rv[l], wh, wv);
                    for (std::uint32_t u = 0; u < nh; ++u) ASSERT_EQ(std::memcmp(&vh[l][u], &wh[u], 8), 0) << "lane " << l << " hero unit " << u;
                    for (std::uint32_t u = 0; u < nv; ++u) ASSERT_EQ(std::memcmp(&vv[l][u], &wv[u], 8), 0) << "lane " << l << " villain unit " << u;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tevlo
