// The river-street queries on the retained turn solve, and the path list of
// the turn results.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>

#include "../flop/engine_spots.h"
#include "turn/retained_turn_solve.h"
#include "turn/turn_queries.h"
#include "turn/turn_results.h"
#include "turn/turn_solve.h"
#include "turn_spot.h"

namespace tevlo {
namespace {

class TurnQueries : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::internal::CaptureStdout();
        solve_turn_spot(test::small_turn_spot(150));
        testing::internal::GetCapturedStdout();
    }
};

using Keys = std::vector<std::string>;

std::vector<float> frequencies(const std::vector<ComboResult>& rows) {
    std::vector<float> f;
    for (const ComboResult& r : rows)
        for (const ActionResult& a : r.actions) f.push_back(a.frequency);
    return f;
}

TEST_F(TurnQueries, RiverBundleHoldsTheRowsOfTheStreetBelowTheCard) {
    const auto b = query_turn_river_bundle(Keys{"check", "check"}, "Jh");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->action_keys, (Keys{"check", "bet_0"}));
    ASSERT_EQ(b->hero.size(), 5u);
    ASSERT_EQ(b->villain.size(), 5u);
    ASSERT_EQ(b->hero_facing_bet_by_bet.size(), 1u);
    ASSERT_EQ(b->villain_facing_bet_by_bet.size(), 1u);
    EXPECT_EQ(b->hero_facing_bet, b->hero_facing_bet_by_bet[0]);
    // No combo holds the Jh: every row has its action EVs and an equity on
    // the complete board.
    for (const ComboResult& r : b->hero) {
        SCOPED_TRACE(r.combo);
        EXPECT_TRUE(r.equity >= 0.0f && r.equity <= 1.0f);
        for (const ActionResult& a : r.actions) EXPECT_TRUE(std::isfinite(a.ev));
    }
    EXPECT_EQ(b->hero[0].equity, 1.0f);  // aces beat every villain combo on Ks 7d 2c 4h Jh
    for (const TurnNodeStrategy& n : b->river_node_strategies) {
        EXPECT_GE(n.path_keys.size(), 1u);
        EXPECT_EQ(n.hero_weights.size(), 5u);
        EXPECT_EQ(n.villain_weights.size(), 5u);
    }
    // Each river card has its own tables, so two cards give different rows.
    const auto other = query_turn_river_bundle(Keys{"check", "check"}, "Ac");
    ASSERT_TRUE(other);
    EXPECT_NE(frequencies(other->hero), frequencies(b->hero));
}

TEST_F(TurnQueries, LookupsThatFindNothingAnswerNothing) {
    struct Case {
        Keys keys;
        std::string card;
    };
    const Case cases[] = {
        {{"check", "check"}, "jh"},  // names compare exactly
        {{"check", "check"}, "Kd"},  // not a river card of the solve
        {{"bet_0"}, "Jh"},           // keys end on a decision
        {{"bet_0", "fold"}, "Jh"},   // a fold leads to a terminal
        {{"bet_1", "call"}, "Jh"},   // no such action
        {{}, "Jh"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(query_turn_river_bundle(c.keys, c.card)) << c.card << " after " << c.keys.size() << " keys";
        EXPECT_FALSE(query_local_node_ev_turn(c.card, c.keys)) << c.card << " after " << c.keys.size() << " keys";
    }
}

TEST_F(TurnQueries, KeysLeftOnceTheDealIsReachedAreNotRead) {
    Keys many{"check", "check"};
    many.resize(5002, "check");
    const Keys cases[] = {
        {"check", "check", "bogus"},
        {"check", "check", "bet_0", "call"},
        many,
    };
    const auto bundle = query_turn_river_bundle(Keys{"check", "check"}, "Jh");
    const auto ev = query_local_node_ev_turn("Jh", Keys{"check", "check"});
    ASSERT_TRUE(bundle && ev);
    for (const Keys& keys : cases) {
        const auto longer = query_turn_river_bundle(keys, "Jh");
        ASSERT_TRUE(longer) << keys.size() << " keys";
        EXPECT_EQ(*longer, *bundle);
        const auto longer_ev = query_local_node_ev_turn("Jh", keys);
        ASSERT_TRUE(longer_ev) << keys.size() << " keys";
        EXPECT_EQ(longer_ev->hero_ev, ev->hero_ev);
        EXPECT_EQ(longer_ev->villain_ev, ev->villain_ev);
    }
}

TEST_F(TurnQueries, LocalEvsCoverTheLiveHandClassesOfTheRiverBoard) {
    // No combo holds the Ac, so every class of both ranges is live there.
    const auto ev = query_local_node_ev_turn("Ac", Keys{"bet_0", "call"});
    ASSERT_TRUE(ev);
    std::set<std::string> hero_classes, villain_classes;
    for (const auto& [cls, v] : ev->hero_ev) {
        hero_classes.insert(cls);
        EXPECT_TRUE(std::isfinite(v));
    }
    for (const auto& [cls, v] : ev->villain_ev) villain_classes.insert(cls);
    EXPECT_EQ(hero_classes, (std::set<std::string>{"AA", "KQs", "65s", "QJs", "T9s"}));
    EXPECT_EQ(villain_classes, (std::set<std::string>{"KQs", "88", "ATs", "99", "JTs"}));
    // Chips per combo, counted from the turn: after a bet of 7.5 and the call
    // the pot is 25; the aces win it on every line (17.5 net at least), and
    // no combo can lose more than its stack of 40.
    EXPECT_EQ(ev->hero_ev.front().first, "AA");
    EXPECT_GE(ev->hero_ev.front().second, 17.5 - 1e-6);
    for (const auto& [cls, v] : ev->villain_ev) EXPECT_GE(v, -40.0) << cls;
}

TEST(TurnResults, PathBundlesListEveryRiverDealDepthFirstWithoutFolds) {
    auto spot = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {"3s", "Jh"},
                                       engine_test::Ranges{{"AsAd", "KhQh"}, {"KdQd", "8s8h"}}, 10, 100, {0.5}, {0.5});
    TurnSolveState s;
    s.shapes = std::move(spot->shapes);
    s.deals = std::move(spot->deals);
    s.units = std::move(spot->units);
    s.tables = std::move(spot->tables);
    s.hero_combo_texts = spot->hero_texts;
    s.villain_combo_texts = spot->villain_texts;
    s.pot = 10;
    const std::vector<Keys> want{{"check", "check"},
                                 {"check", "bet_0", "call"},
                                 {"check", "bet_0", "raise_0", "call"},
                                 {"check", "bet_0", "raise_0", "raise_0", "call"},
                                 {"bet_0", "call"},
                                 {"bet_0", "raise_0", "call"},
                                 {"bet_0", "raise_0", "raise_0", "call"}};
    const std::vector<TurnPathBundle> got = turn_path_bundles(s);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].path_keys, want[i]);
        EXPECT_TRUE(got[i].river_bundles.empty());
    }
}

}  // namespace
}  // namespace tevlo
