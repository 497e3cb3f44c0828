// Games whose answer is known in closed form, built so that no later card can
// change who wins a pair: the solves must reach that answer, which they only
// do when every dealt card weighs its probability given both hands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "flop/solve/flop_solve.h"
#include "turn/turn_solve.h"

namespace tevlo {
namespace {

const ActionResult& action(const ComboResult& row, const std::string& key) {
    for (const ActionResult& a : row.actions)
        if (a.action == key) return a;
    ADD_FAILURE() << "no action " << key << " for " << row.combo;
    return row.actions.front();
}

const ComboResult& row_of(const std::vector<ComboResult>& rows, const std::string& combo) {
    for (const ComboResult& r : rows)
        if (r.combo == combo) return r;
    ADD_FAILURE() << "no row for " << combo;
    return rows.front();
}

// Board 2c 2d 7h 7s: the hero's 7c7d is quad sevens and the villain's 2h2s
// quad deuces on every river; the hero's ace-high hands lose to the deuces on
// every river (no river can give them more than a full house, and a river 7
// gives everyone sevens full). Pot 10, one pot-sized bet (all in) per
// street. The villain calls an all-in with half his bluff-catchers, the hero
// bluffs one air combo for two value bets, and the hero's nuts win 10 or 20:
// the hero's average is 15 x (nuts weight) / (range weight) = 7.5.
TEST(ClosedForm, PolarisedTurnAgainstABluffCatcher) {
    SolveTurnInput in;
    in.hero_range = {"7c7d", "AhKd", "AcQd"};
    in.hero_range_weights = {1.0, 0.5, 0.5};
    in.villain_range = {"2h2s"};
    in.board = {"2c", "2d", "7h", "7s"};
    in.pot = 10;
    in.stack = 10;
    in.turn_bet_sizes = {1.0};
    in.river_bet_sizes = {1.0};
    in.iterations = 20000;
    in.log_every = 20000;
    const SolveTurnOutput out = solve_turn_spot(in);
    ASSERT_EQ(out.turn_action_keys, (std::vector<std::string>{"check", "bet_0"}));

    // The game's value, through the EVs of the rows: the nuts' EV at the root
    // (the same for both actions, at equilibrium), the air's 0, weighted.
    const ComboResult& nuts = row_of(out.turn_hero, "7c7d");
    const ComboResult& air = row_of(out.turn_hero, "AhKd");
    EXPECT_NEAR(action(nuts, "check").ev, 15.0, 0.1);
    EXPECT_NEAR(action(nuts, "bet_0").ev, 15.0, 0.1);
    double nuts_ev = 0.0, air_ev = 0.0;
    for (const ActionResult& a : nuts.actions) nuts_ev += a.frequency * a.ev;
    for (const ActionResult& a : air.actions) air_ev += a.frequency * a.ev;
    EXPECT_NEAR(0.5 * nuts_ev + 0.5 * air_ev, 7.5, 0.05);
    EXPECT_FLOAT_EQ(nuts.equity, 1.0f);
    EXPECT_FLOAT_EQ(air.equity, 0.0f);

    // Facing the all-in the villain is indifferent: he calls half the time
    // (the chance-weight error that shrank every value past the deal made it
    // 0.526), and calling is worth what folding is.
    ASSERT_EQ(out.turn_villain_by_hero_bet_by_bet.size(), 1u);
    const ComboResult& catcher = out.turn_villain_by_hero_bet_by_bet[0].front();
    EXPECT_NEAR(action(catcher, "call").frequency, 0.5, 0.012);
    EXPECT_NEAR(action(catcher, "call").ev, action(catcher, "fold").ev, 0.1);
    // After a check, betting into a range that calls only with the nuts is
    // worth less than checking.
    const ComboResult& after_check = out.turn_villain_after_check.front();
    EXPECT_LT(action(after_check, "bet_0").ev, action(after_check, "check").ev - 1.0);
}

// Board Th Jh Qh: the hero's AhKh is a royal flush, the villain's 9h8h a
// straight flush on every runout. The hero wins the pot of 10 whatever he
// does (checking or betting are worth the same 10), the villain's best is to
// fold to a bet (calling loses his 10) and never to bet.
TEST(ClosedForm, FlopNutsAgainstASecondBestHand) {
    SolveFlopInput in;
    in.hero_range = {"AhKh"};
    in.villain_range = {"9h8h"};
    in.board = {"Th", "Jh", "Qh"};
    in.pot = 10;
    in.stack = 10;
    in.flop_bet_sizes = {1.0};
    in.turn_bet_sizes = {1.0};
    in.river_bet_sizes = {1.0};
    in.iterations = 2000;
    const SolveTurnOutput out = solve_flop_spot(in);
    ASSERT_EQ(out.turn_hero.size(), 1u);
    const ComboResult& hero = out.turn_hero.front();
    EXPECT_NEAR(action(hero, "check").ev, 10.0, 1e-3);
    EXPECT_NEAR(action(hero, "bet_0").ev, 10.0, 1e-3);
    EXPECT_FLOAT_EQ(hero.equity, 1.0f);

    ASSERT_EQ(out.turn_villain_by_hero_bet_by_bet.size(), 1u);
    const ComboResult& facing = out.turn_villain_by_hero_bet_by_bet[0].front();
    EXPECT_NEAR(action(facing, "fold").frequency, 1.0, 1e-3);
    EXPECT_NEAR(action(facing, "fold").ev, 0.0, 1e-3);
    EXPECT_NEAR(action(facing, "call").ev, -10.0, 1e-3);
    const ComboResult& checked = out.turn_villain_after_check.front();
    EXPECT_NEAR(action(checked, "check").frequency, 1.0, 1e-3);
    EXPECT_NEAR(action(checked, "check").ev, 0.0, 1e-3);
    EXPECT_NEAR(action(checked, "bet_0").ev, -10.0, 1e-3);
}

}  // namespace
}  // namespace tevlo
