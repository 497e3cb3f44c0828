// Pair EVs, best responses and the exploitability of river strategies.
#include <gtest/gtest.h>

#include <vector>

#include "river/river_best_response.h"
#include "river/river_extraction.h"
#include "test_river_cfr_fixture.h"

namespace tevlo {
namespace {

using testing_spots::combos_of;
using testing_spots::make_spot;
using testing_spots::session_of;
using testing_spots::Spot;

// Aces against kings, pot 10, stack 10, one size (the bet is all-in). Root:
// Check, Bet(0); facing the bet: Fold, Call; after a check: Check, Bet(0).
struct AcesVsKings {
    // One hero combo and one villain combo, so every call below uses index 0 on both sides and the
    // pair table holds a single unblocked pair; aces beat kings on this board, which is why the
    // pair EV calls pass equity 1.0.
    Spot spot = make_spot({"AsAh"}, {"KsKh"}, {"2c", "7d", "9h", "Js", "3c"}, 10, 10, {1.0});
    GameTree tree = build_river_tree(10, 10, 10, spot.sizes, kRiverNodeLimit);
    // Edge 1 of the root is Bet(0), so this child is the node where the villain faces the all-in
    // bet; edge 0, the check, leads to after_check.
    std::uint64_t facing_bet = std::get<Decision>(tree.nodes[0]).edges[1].child;
    std::uint64_t after_check = std::get<Decision>(tree.nodes[0]).edges[0].child;
    // Both maps are keyed by {node, combo}; a node or combo without a key is filled in by the
    // function under test, so only the constructor's two entries steer play.
    AverageStrategyMap hero;
    AverageStrategyMap villain;
    AcesVsKings() {
        hero[{0, 0}] = {0.0, 1.0};               // always bets
        villain[{facing_bet, 0}] = {0.25, 0.75};  // calls three times in four
    }
};

TEST(RiverBestResponse, WorkedAcesAgainstKings) {
    const AcesVsKings g;
    // Tracing the bet line: the villain folds a quarter of the time and the hero nets the pot of
    // 10, or it calls and the hero nets 20, the pot plus the called 10. The villain loses its 10
    // only when calling, so the two EVs sum to the pot.
    EXPECT_DOUBLE_EQ(pair_ev_hero(g.tree, 0, 0, 0, 1.0, 0, false, 0, g.hero, g.villain), 0.25 * 10 + 0.75 * 20);
    EXPECT_DOUBLE_EQ(pair_ev_villain(g.tree, 0, 0, 0, 1.0, 0, false, 0, g.hero, g.villain), 0.75 * -10);
    // Forcing the check: the villain has no entry there and plays uniformly;
    // after its bet the hero has no entry either (uniform fold / call).
    EXPECT_DOUBLE_EQ(pair_ev_hero(g.tree, 0, 0, 0, 1.0, 0, true, 0, g.hero, g.villain), 0.5 * 10 + 0.5 * (0.5 * 0 + 0.5 * 20));
    // A forced edge past the edge count plays uniformly.
    EXPECT_DOUBLE_EQ(pair_ev_hero(g.tree, 0, 0, 0, 1.0, 0, true, 7, g.hero, g.villain),
                     0.5 * 10 + 0.5 * 17.5);

    const ExploitabilityResult r = river_exploitability(g.tree, 0, 1, 1, g.spot.hero_weights, g.spot.villain_weights,
                                                        g.spot.table, g.hero, g.villain);
    EXPECT_DOUBLE_EQ(r.hero_avg_ev, 17.5);
    EXPECT_DOUBLE_EQ(r.villain_avg_ev, -7.5);
    // The hero's best response still bets (checking would win 10: the
    // villain, without an entry after the check, is assumed to check back
    // with its zero equity).
    EXPECT_DOUBLE_EQ(r.hero_br_ev, 17.5);
    EXPECT_DOUBLE_EQ(r.villain_br_ev, 0.0);  // always folds to the bet
    EXPECT_DOUBLE_EQ(r.hero_br_gain, 0.0);
    // Each gain is best-response EV minus average EV: the villain rises from -7.5 to 0 by folding,
    // while the hero already plays its best response.
    EXPECT_DOUBLE_EQ(r.villain_br_gain, 7.5);
    EXPECT_DOUBLE_EQ(r.exploitability, 7.5);
}

TEST(RiverBestResponse, BestResponseAtTerminalsAndWithoutReach) {
    const AcesVsKings g;
    const Decision& facing = std::get<Decision>(g.tree.nodes[g.facing_bet]);
    const std::uint64_t fold_win = facing.edges[0].child;  // the villain folded
    const std::vector<double> reach{0.3};
    // At the fold terminal the pot is 20 and the hero put in 10, so it nets 10; the value is per
    // unit of reach, so the 0.3 reach does not scale it.
    EXPECT_DOUBLE_EQ(best_response_hero(g.tree, fold_win, 0, 1, reach, g.spot.table, g.villain), 20.0 - 10.0);
    EXPECT_DOUBLE_EQ(best_response_villain(g.tree, fold_win, 0, 1, reach, g.spot.table, g.hero), 0.0);
    // With zero reach the result is 0 instead of a per-reach value.
    EXPECT_DOUBLE_EQ(best_response_hero(g.tree, 0, 0, 1, std::vector<double>{0.0}, g.spot.table, g.villain), 0.0);
}

TEST(RiverBestResponse, NothingToMeasureGivesZeros) {
    const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
    struct Case {
        const char* name;
        Spot spot;
    };
    // A single villain combo whose weight is then zeroed leaves nothing to weigh.
    Spot weightless = make_spot({"AsAh"}, {"QsQh"}, board, 100, 100, {0.5});
    weightless.villain_weights[0] = 0.0;
    // In the blocked case each villain combo shares a card with AsAh, Ah in one and As in the
    // other, so no pair is playable.
    const std::vector<Case> cases{
        {"empty hero range", make_spot({}, {"QsQh"}, board, 100, 100, {0.5})},
        {"every pair blocked", make_spot({"AsAh"}, {"AhAd", "AsQs"}, board, 100, 100, {0.5})},
        {"weights zero", weightless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GameTree tree = build_river_tree(100, 100, 100, c.spot.sizes, kRiverNodeLimit);
        const ExploitabilityResult r =
            river_exploitability(tree, 0, c.spot.hero.size(), c.spot.villain.size(), c.spot.hero_weights,
                                 c.spot.villain_weights, c.spot.table, {}, {});
        // EXPECT_EQ against 0.0 also rejects NaN, so each field must come out exactly zero when
        // the total pair weight is zero.
        for (double x : {r.hero_avg_ev, r.villain_avg_ev, r.hero_br_ev, r.villain_br_ev, r.hero_br_gain,
                         r.villain_br_gain, r.exploitability})
            EXPECT_EQ(x, 0.0);
    }
}

TEST(RiverBestResponse, EquityDefaultStrategy) {
    const std::vector<Edge> facing{{Action::fold(), 0}, {Action::call(), 0}, {Action::raise(0), 0}};
    const std::vector<Edge> open{{Action::check(), 0}, {Action::bet(0), 0}, {Action::bet(1), 0}};
    const std::vector<Edge> fold_only{{Action::fold(), 0}};
    // Fold or check takes one minus the equity, and the other edges share the equity equally: 0.6
    // gives fold 0.4 and 0.3 each to call and raise.
    EXPECT_EQ(equity_default_strategy(facing, 3, 0.6), (std::vector<double>{0.4, 0.3, 0.3}));
    EXPECT_EQ(equity_default_strategy(open, 3, 0.25), (std::vector<double>{0.75, 0.125, 0.125}));
    EXPECT_EQ(equity_default_strategy(open, 3, 1.0), (std::vector<double>{0.0, 0.5, 0.5}));
    EXPECT_EQ(equity_default_strategy(fold_only, 1, 1.0), (std::vector<double>{1.0}));  // 0 everywhere: uniform
    EXPECT_EQ(equity_default_strategy(facing, 3, 1.5), (std::vector<double>{0.0, 0.5, 0.5}));
}

TEST(RiverBestResponse, CheckAndBetEdges) {
    const std::vector<double> sizes{0.5, 0.5, 2.0};  // the second size merges with the first
    const GameTree tree = build_river_tree(100, 1000, 1000, sizes, kRiverNodeLimit);
    // The last argument is the number of sizes; bets holds, per size, the root edge index of that
    // bet, with nullopt for the size merged away, so sizes 0 and 2 map to edges 1 and 2.
    const CheckAndBetEdges root = check_and_bet_edges(tree.nodes, 0, 3);
    EXPECT_EQ(root.check, std::optional<std::size_t>(0));
    EXPECT_EQ(root.bets, (std::vector<std::optional<std::size_t>>{1, std::nullopt, 2}));
    const std::uint64_t facing = std::get<Decision>(tree.nodes[0]).edges[1].child;
    const CheckAndBetEdges f = check_and_bet_edges(tree.nodes, facing, 3);
    EXPECT_FALSE(f.check);
    const std::uint64_t terminal = std::get<Decision>(tree.nodes[facing]).edges[0].child;
    // Even at a terminal the vector has one slot per size passed, so it can be indexed by size
    // without checking the node kind.
    EXPECT_EQ(check_and_bet_edges(tree.nodes, terminal, 2).bets.size(), 2u);
}

// After some iterations every hero and villain combo has an entry at every
// reached node: the map walks, the strategy view and the exploitability agree,
// and neither gain is negative.
TEST(RiverBestResponse, MapWalksAndViewAgreeOnASolvedSpot) {
    const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
    const Spot s = make_spot(combos_of("AK95", board), combos_of("KQJ93", board), board, 100, 150, {0.5, 1.0});
    RiverCfrSession session = session_of(s);
    // Thirty iterations with no warm-up do not converge, which is why the exploitability stays
    // above zero at the end.
    for (std::uint64_t t = 1; t <= 30; ++t) river_cfr_iteration(session, t, 0);
    const AverageStrategyMaps avg = average_strategy_maps(tables_to_strategy_maps(session.tree.nodes, session.storage),
                                                          tables_to_regret_maps(session.tree.nodes, session.storage));
    const std::uint64_t h = s.hero.size();
    const std::uint64_t v = s.villain.size();
    const RiverStrategyView view = build_river_strategy_view(session.tree, h, v, avg.hero, avg.villain);

    double total = 0.0, hero_sum = 0.0, villain_sum = 0.0, hero_br = 0.0, villain_br = 0.0;
    const std::uint64_t root = session.tree.root;
    for (std::uint64_t i = 0; i < h; ++i)
        for (std::uint64_t j = 0; j < v; ++j) {
            // The pair table is flat in hero-major order, index i * v + j; blocked pairs carry no
            // EV and are skipped.
            if (s.table.blocked[i * v + j]) continue;
            const double e = s.table.equity[i * v + j];
            const double eh = pair_ev_hero(session.tree, root, i, j, e, root, false, 0, avg.hero, avg.villain);
            const double ev = pair_ev_villain(session.tree, root, i, j, e, root, false, 0, avg.hero, avg.villain);
            const auto pv = pair_ev_view(session.tree, root, i, j, e, root, false, 0, view);
            ASSERT_EQ(eh, pv.first);
            ASSERT_EQ(ev, pv.second);
            for (std::uint64_t forced = 0; forced < 3; ++forced)
                ASSERT_EQ(pair_ev_hero(session.tree, root, i, j, e, root, true, forced, avg.hero, avg.villain),
                          pair_ev_view(session.tree, root, i, j, e, root, true, forced, view).first);
            total += 1.0;
            hero_sum += eh;
            villain_sum += ev;
        }
    for (std::uint64_t i = 0; i < h; ++i) {
        std::vector<double> r(v);
        double e = 0.0;
        // Reach is 1 for each villain combo this hero combo does not block, and e counts them;
        // best_response_hero returns a value per unit of reach, so it is scaled back by e.
        for (std::uint64_t j = 0; j < v; ++j) e += r[j] = s.table.blocked[i * v + j] ? 0.0 : 1.0;
        if (e > 0) hero_br += e * best_response_hero(session.tree, root, i, v, r, s.table, avg.villain);
    }
    for (std::uint64_t j = 0; j < v; ++j) {
        std::vector<double> r(h);
        double e = 0.0;
        for (std::uint64_t i = 0; i < h; ++i) e += r[i] = s.table.blocked[i * v + j] ? 0.0 : 1.0;
        if (e > 0) villain_br += e * best_response_villain(session.tree, root, j, h, r, s.table, avg.hero);
    }
    const ExploitabilityResult r =
        river_exploitability(session.tree, root, h, v, s.hero_weights, s.villain_weights, s.table, avg.hero, avg.villain);
    EXPECT_NEAR(r.hero_avg_ev, hero_sum / total, 1e-9);
    EXPECT_NEAR(r.villain_avg_ev, villain_sum / total, 1e-9);
    EXPECT_NEAR(r.hero_br_ev, hero_br / total, 1e-9);
    EXPECT_NEAR(r.villain_br_ev, villain_br / total, 1e-9);
    EXPECT_NEAR(r.hero_avg_ev + r.villain_avg_ev, s.pot, 1e-9);
    EXPECT_GE(r.hero_br_gain, -1e-9);
    EXPECT_GE(r.villain_br_gain, -1e-9);
    EXPECT_GT(r.exploitability, 0.0);
}

}  // namespace
}  // namespace tevlo
