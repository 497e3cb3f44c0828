#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "poker/hand_parse.h"
#include "turn/retained_turn_solve.h"
#include "turn/turn_queries.h"
#include "turn/turn_solve.h"
#include "turn_spot.h"

namespace tevlo {
namespace {

class TurnQueries : public ::testing::Test {
protected:
    static void SetUpTestSuite() { solve_turn_spot(test::small_turn_spot(150)); }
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
    EXPECT_EQ(b->hero_facing_bet.size(), 5u);
    EXPECT_EQ(frequencies(b->hero_facing_bet), frequencies(b->hero_facing_bet_by_bet[0]));
    for (const ComboResult& r : b->hero) {
        EXPECT_EQ(r.equity, 0.0f);
        for (const ActionResult& a : r.actions) EXPECT_EQ(a.ev, 0.0f);
    }
    for (const TurnNodeStrategy& n : b->river_node_strategies) {
        EXPECT_GE(n.path_keys.size(), 2u);
        EXPECT_EQ(n.hero_weights, std::vector<float>(5, 1.0f));
    }
    // Each river card has its own tables, so two cards give different rows.
    const auto other = query_turn_river_bundle(Keys{"check", "check"}, "Ac");
    ASSERT_TRUE(other);
    EXPECT_NE(frequencies(other->hero), frequencies(b->hero));
    // Keys left over once a deal is reached are ignored.
    const auto longer = query_turn_river_bundle(Keys{"check", "check", "bet_0"}, "Jh");
    ASSERT_TRUE(longer);
    EXPECT_EQ(frequencies(longer->hero), frequencies(b->hero));
}

TEST_F(TurnQueries, LookupsThatFindNothingAnswerNothing) {
    struct Case {
        Keys keys;
        std::string card;
    };
    const Case cases[] = {
        {{"check", "check"}, "jh"},       // names compare exactly
        {{"check", "check"}, "Kd"},       // not a river card of the solve
        {{"bet_0"}, "Jh"},                // keys end on a decision
        {{"bet_0", "fold"}, "Jh"},        // a fold leads to a terminal
        {{"bet_1", "call"}, "Jh"},        // no such action
        {{}, "Jh"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(query_turn_river_bundle(c.keys, c.card)) << c.card;
        EXPECT_FALSE(query_local_node_ev_turn(c.card, c.keys)) << c.card;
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

    const auto jh = query_local_node_ev_turn("3s", Keys{"check", "check"});
    ASSERT_TRUE(jh);
    double hero_mean = 0, villain_mean = 0;
    for (const auto& [cls, v] : jh->hero_ev) hero_mean += v / jh->hero_ev.size();
    for (const auto& [cls, v] : jh->villain_ev) villain_mean += v / jh->villain_ev.size();
    // One combo per class and unit weights: the means add up to the pot at
    // the solve's starting pot (10).
    EXPECT_NEAR(hero_mean + villain_mean, 10.0, 1e-6);
}

}  // namespace
}  // namespace tevlo
