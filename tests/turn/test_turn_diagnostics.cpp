// The turn solve's diagnostic texts: the exploitability log's status, rows
// and header, the reach-weight file and the dump of one river node's tables.
#include <gtest/gtest.h>

#include <cmath>

#include "../flop/engine_spots.h"
#include "turn/turn_diagnostics.h"
#include "turn/turn_result_diagnostics.h"

namespace tevlo {
namespace {

TEST(TurnDiagnostics, LogStatusFollowsGainsAndShareOfPot) {
    struct Case {
        double hero_gain, villain_gain, pct;
        const char* status;
    };
    const Case cases[] = {{-0.000002, 0, 1, "NEG"}, {0, -0.000002, 90, "NEG"}, {-0.000001, 0, 20, "OK"},
                          {0, 0, 50, "MED"},        {0, 0, 50.01, "HIGH"},     {0, 0, std::nan(""), "HIGH"}};
    for (const Case& c : cases) {
        TurnExploitability x;
        x.hero_br_gain = c.hero_gain;
        x.villain_br_gain = c.villain_gain;
        x.exploit_pct = c.pct;
        // Streaming the share names the failing case, since the status alone repeats across cases.
        EXPECT_EQ(turn_log_status(x), c.status) << c.pct;
    }
}

// The row prints every field fixed-point with six decimals and left-aligned in a padded column (8
// wide for the iteration, 16 for the exploitability and gains, 14 for the EVs), the share with two
// decimals and a "%pot" suffix, and a newline at the end.
TEST(TurnDiagnostics, LogRowIsPaddedFixedPoint) {
    TurnExploitability x;
    x.exploitability = 1.5;
    x.hero_br_gain = 1.0;
    x.villain_br_gain = 0.5;
    x.hero_avg_ev = 6.25;
    x.villain_avg_ev = 3.75;
    x.avg_ev_sum = 10.0;
    x.exploit_pct = 15.0;
    EXPECT_EQ(turn_log_row(500, x),
              "500     ,1.500000        ,1.000000        ,0.500000        ,6.250000      ,3.750000      ,"
              "10.000000     ,15.00%pot   ,OK          \n");
    const std::vector<std::string> board{"Ks", "7d", "2c", "4h"}, rivers{"3s", "Jh"};
    const std::vector<double> turn{0.3, 0.8}, river{1.0};
    // The header's fields go in order: board, river cards, hero and villain combo counts (5 and
    // 6), iterations 400, warm-up 100, turn and river bet sizes, and pot 22.0, which the text
    // prints as "22" while bet sizes keep one decimal.
    const std::string header = turn_log_header({board, rivers, 5, 6, 400, 100, turn, river, 22.0});
    EXPECT_NE(header.find("Board: Ks 7d 2c 4h  River cards sampled: 3s Jh\n"), std::string::npos);
    EXPECT_NE(header.find("Hero: 5 combos  Villain: 6 combos  Iters: 400  Warmup: 100\n"), std::string::npos);
    EXPECT_NE(header.find("Turn bets: [0.3, 0.8]  River bets: [1.0]  Pot: 22\n"), std::string::npos);
    // The header's column line uses the same padded widths as the rows, so the log reads as
    // aligned columns.
    EXPECT_NE(header.find("iter    ,exploitability  ,hero_br_gain    ,"), std::string::npos);
}

TEST(TurnDiagnostics, WeightFileFallsBackToTheParentNode) {
    // A root without a bet: the second line finds its parent (the root), the
    // third reports that its parent is missing as well.
    TurnNodeStrategy root;
    root.is_hero = true;
    root.action_keys = {"check"};
    // One hero combo with a single check at frequency 1.0; the text gives weights four decimals
    // and frequencies three.
    root.combos = {ComboResult{"AsAd", {ActionResult{"check", 1.0f, 0.0f}}, 0.0f}};
    root.hero_weights = {1.0f};
    root.villain_weights = {1.0f};
    const std::vector<TurnNodeStrategy> nodes{root};
    // KdKc has no combo row at this hero node, yet it still gets a villain-weight line, with
    // nothing after the weight but the trailing spaces.
    const std::vector<std::string> hero{"AsAd"}, villain{"KdKc"};
    const std::string text = weight_debug_text(nodes, hero, villain);
    EXPECT_NE(text.find("NODE: Turn Root\n"), std::string::npos);
    EXPECT_NE(text.find("  Actor: HERO  actions: [\"check\"]\n"), std::string::npos);
    EXPECT_NE(text.find("  AsAd       hw=1.0000  check=1.000\n"), std::string::npos);
    EXPECT_NE(text.find("  KdKc       vw=1.0000  \n"), std::string::npos);
    EXPECT_NE(text.find("  [Chance node: weights = parent() x action(bet_0)]\n"), std::string::npos);
    EXPECT_NE(text.find("  *** parent 'bet_0' not found either\n"), std::string::npos);
}

// The dump follows check, the villain's largest bet, call, the first river
// card and the hero's check to a villain node, and shows the tables of the
// villain's deuces there.
TEST(TurnDiagnostics, Combo22DumpStopsWhereTheFixedWalkFails) {
    const std::vector<std::string> board{"Ks", "7d", "9c", "4h"};
    // One flag serves all three blocks; each call rewrites it, since the third block expects false
    // after the second set it true.
    bool reached = false;
    {
        // The two opening blocks differ only in the villain's second combo, 2d2h here and 2s2h
        // below, which turns the dump from not reaching the target to reaching it.
        auto s = engine_test::turn_spot(board, {"3s"}, {{"AsAd"}, {"KdKc", "2d2h"}}, 10, 100, {0.5}, {0.5});
        const std::string text = combo22_dump_text(s->shapes, s->deals, s->tables, s->villain_texts, 10, 10, reached);
        EXPECT_FALSE(reached);
        EXPECT_NE(text.find("No unblocked 22 combos found in villain range"), std::string::npos) << text;
        // Even when no deuce combo is found, the text still records the walk's first edge from the
        // turn root to villain node 1.
        EXPECT_NE(text.find("  nid[turn_root=0] --Check--> nid[vnode=1]\n"), std::string::npos);
    }
    {
        auto s = engine_test::turn_spot(board, {"3s"}, {{"AsAd"}, {"KdKc", "2s2h"}}, 10, 100, {0.5}, {0.5});
        // The deuces' regrets at the target: the first action ahead.
        const std::string first = combo22_dump_text(s->shapes, s->deals, s->tables, s->villain_texts, 10, 10, reached);
        EXPECT_TRUE(reached);
        EXPECT_NE(first.find("--- Combo: 2s2h  (villain key index j=1) ---\n"), std::string::npos) << first;
        // On the fresh tables the deuces' first action shows 0.5, an even split across two
        // actions.
        EXPECT_NE(first.find("strat_t=0.5000  (50.0%)"), std::string::npos);
        // The whole second regret array is cleared, then 3.0 is written at each level-1 villain
        // decision, so regret matching puts 3/3 = 1.0 on that one action.
        for (float& r : s->tables.villain.regret[1]) r = 0.0f;
        for (std::uint64_t n = 0; n < s->shapes.tree.nodes.size(); ++n) {
            const auto* d = std::get_if<Decision>(&s->shapes.tree.nodes[n]);
            if (d == nullptr || d->to_act != Player::Villain || s->shapes.level[n] != 1) continue;
            const TableRows rows = table_rows(s->shapes, s->deals, n, 0);
            s->tables.villain.regret[1][rows.offset + 1] = 3.0f;  // action 0 of entry 1 (2s2h)
        }
        const std::string text = combo22_dump_text(s->shapes, s->deals, s->tables, s->villain_texts, 10, 10, reached);
        EXPECT_NE(text.find("regret=3.000000"), std::string::npos) << text;
        EXPECT_NE(text.find("strat_t=1.0000  (100.0%)"), std::string::npos) << text;
    }
    {
        // With 0 in place of 100, villain node 1 has no Bet edge; the walk stops there with an
        // error line and the flag left false.
        auto s = engine_test::turn_spot(board, {"3s"}, {{"AsAd"}, {"KdKc", "2s2h"}}, 10, 0, {0.5}, {0.5});
        const std::string text = combo22_dump_text(s->shapes, s->deals, s->tables, s->villain_texts, 10, 10, reached);
        EXPECT_FALSE(reached);
        EXPECT_NE(text.find("ERROR: No Bet edge from villain nid=1\n"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace tevlo
