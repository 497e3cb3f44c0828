/*
 * Tests the river betting-tree builder: build_river_tree turns a pot, two stacks, a list of
 * pot-fraction sizes and a node limit into a GameTree of Decision, Showdown and FoldWin nodes
 * joined by edges. legal_actions steps a single BettingState to its successors, decision_states
 * recovers the state at each decision node, and amount_key and the name helpers cover rounding and
 * printing. The helpers decision_at, actions_of and follow let tests reach nodes by a line of
 * actions instead of by hard-coded indices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "river/river_tree.h"

namespace tevlo {
namespace {

// Uses nodes.at, so a bad index throws std::out_of_range; a terminal node throws runtime_error, so
// the callers never dereference a null pointer.
const Decision& decision_at(const GameTree& t, std::uint64_t i) {
    const auto* d = std::get_if<Decision>(&t.nodes.at(i));
    if (d == nullptr) throw std::runtime_error("node " + std::to_string(i) + " is not a decision");
    return *d;
}

// Keeps the edge order, which is the order the tests compare against.
std::vector<Action> actions_of(const Decision& d) {
    std::vector<Action> out;
    for (const Edge& e : d.edges) out.push_back(e.action);
    return out;
}

// Follows a line of actions from the root and returns the node reached.
std::uint64_t follow(const GameTree& t, const std::vector<Action>& line) {
    std::uint64_t at = t.root;
    // Each step takes the first edge with an equal action. A line that runs past a terminal node
    // throws in decision_at, and an action the node lacks throws here.
    for (const Action& a : line) {
        const Decision& d = decision_at(t, at);
        bool found = false;
        for (const Edge& e : d.edges) {
            if (e.action == a) {
                at = e.child;
                found = true;
                break;
            }
        }
        if (!found) throw std::runtime_error("no edge " + action_name(a));
    }
    return at;
}

// ASSERT_NE returns only from this helper, so the field checks are skipped when the node is not a
// showdown.
void expect_showdown(const GameTree& t, std::uint64_t i, double pot, double hero, double villain) {
    const auto* s = std::get_if<Showdown>(&t.nodes.at(i));
    ASSERT_NE(s, nullptr) << "node " << i;
    EXPECT_DOUBLE_EQ(s->pot, pot) << "node " << i;
    EXPECT_DOUBLE_EQ(s->hero_invested, hero) << "node " << i;
    EXPECT_DOUBLE_EQ(s->villain_invested, villain) << "node " << i;
}

// Sizes are fractions of the pot, and bet and raise indices point into this list: index 0 is half
// pot and index 1 is pot.
const std::vector<double> kHalfPot = {0.5, 1.0};

// Pot 100, stacks 100, sizes [0.5, 1.0]: the whole tree, numbered depth first,
// first edge first.
TEST(RiverTree, HalfAndPotSizesGiveTheFullTreeInCreationOrder) {
    // The arguments are the pot, the hero stack, the villain stack, the size list and the node
    // limit.
    const GameTree t = build_river_tree(100, 100, 100, kHalfPot, kRiverNodeLimit);
    ASSERT_EQ(t.root, 0u);
    // There are 8 decisions (the rows below) and 13 terminal nodes.
    ASSERT_EQ(t.nodes.size(), 21u);

    struct Row {
        std::uint64_t node;
        Player to_act;
        std::vector<Action> actions;
        std::vector<std::uint64_t> children;
    };
    // A node's children get consecutive ids when it is expanded, and expansion goes depth first.
    // The root makes 1 to 3, node 1 makes 4 to 6, node 5 makes 7 to 9, and node 2 only gets 14 to
    // 16 after node 1's subtree is finished. At node 5 only raise(0) appears, because both sizes
    // are capped at the hero's last 50 chips and the two all-ins collapse into one.
    const std::vector<Row> rows = {
        {0, Player::Hero, {Action::check(), Action::bet(0), Action::bet(1)}, {1, 2, 3}},
        {1, Player::Villain, {Action::check(), Action::bet(0), Action::bet(1)}, {4, 5, 6}},
        {5, Player::Hero, {Action::fold(), Action::call(), Action::raise(0)}, {7, 8, 9}},
        {9, Player::Villain, {Action::fold(), Action::call()}, {10, 11}},
        {6, Player::Hero, {Action::fold(), Action::call()}, {12, 13}},
        {2, Player::Villain, {Action::fold(), Action::call(), Action::raise(0)}, {14, 15, 16}},
        {16, Player::Hero, {Action::fold(), Action::call()}, {17, 18}},
        {3, Player::Villain, {Action::fold(), Action::call()}, {19, 20}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("node " + std::to_string(r.node));
        const Decision& d = decision_at(t, r.node);
        EXPECT_EQ(d.to_act, r.to_act);
        EXPECT_EQ(actions_of(d), r.actions);
        std::vector<std::uint64_t> children;
        for (const Edge& e : d.edges) children.push_back(e.child);
        EXPECT_EQ(children, r.children);
    }

    // The pot is the starting 100 plus both players' investments on this street. For example node
    // 11 is check, bet 50, raise all-in to 100, call, which gives 100 + 100 + 100 = 300.
    expect_showdown(t, 4, 100, 0, 0);     // check behind
    expect_showdown(t, 8, 200, 50, 50);   // check, bet 50, call
    expect_showdown(t, 11, 300, 100, 100);
    expect_showdown(t, 13, 300, 100, 100);
    expect_showdown(t, 15, 200, 50, 50);  // bet 50, call
    expect_showdown(t, 20, 300, 100, 100);

    // The uncalled bet stays in the pot: 100 + 50 = 150, with the hero having put in nothing.
    const auto* fold = std::get_if<FoldWin>(&t.nodes[7]);  // hero folds to the 50 bet
    ASSERT_NE(fold, nullptr);
    EXPECT_EQ(fold->winner, Player::Villain);
    EXPECT_DOUBLE_EQ(fold->pot, 150);
    EXPECT_DOUBLE_EQ(fold->hero_invested, 0);
    EXPECT_DOUBLE_EQ(fold->villain_invested, 50);

    // 100 + hero 100 + villain 50 = 250.
    const auto* fold2 = std::get_if<FoldWin>(&t.nodes[10]);  // villain folds to the all-in raise
    ASSERT_NE(fold2, nullptr);
    EXPECT_EQ(fold2->winner, Player::Hero);
    EXPECT_DOUBLE_EQ(fold2->pot, 250);
    EXPECT_DOUBLE_EQ(fold2->hero_invested, 100);
    EXPECT_DOUBLE_EQ(fold2->villain_invested, 50);
}

TEST(RiverTree, LegalActionsFacingAHalfPotBet) {
    // Hero has bet 50 into 100.
    BettingState s = street_root_state(150, 50, 100);
    // The fields are set by hand to mimic the state after the hero's bet; the pot of 150 already
    // includes that 50.
    s.hero_invested = 50;
    s.bets = 1;
    s.to_act = Player::Villain;

    // Outcomes come as fold, call, raise, and each carries the state it leads to.
    const auto outs = legal_actions(s, kHalfPot);
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_EQ(outs[0].action, Action::fold());
    EXPECT_EQ(outs[0].outcome, Outcome::Fold);
    EXPECT_EQ(outs[0].winner, Player::Hero);
    EXPECT_DOUBLE_EQ(outs[0].next.pot, 150);

    EXPECT_EQ(outs[1].action, Action::call());
    EXPECT_EQ(outs[1].outcome, Outcome::Showdown);
    EXPECT_DOUBLE_EQ(outs[1].next.pot, 200);
    EXPECT_DOUBLE_EQ(outs[1].next.villain_stack, 50);
    EXPECT_DOUBLE_EQ(outs[1].next.villain_invested, 50);

    // 0.5 x (150 + 50) = 100, limited to the 50 left after calling.
    EXPECT_EQ(outs[2].action, Action::raise(0));
    EXPECT_EQ(outs[2].outcome, Outcome::Continue);
    // 150 + 50 to call + 50 raise = 250. villain_invested is the total the villain has put in, and
    // the raise counts as the street's second bet.
    EXPECT_DOUBLE_EQ(outs[2].next.pot, 250);
    EXPECT_DOUBLE_EQ(outs[2].next.villain_stack, 0);
    EXPECT_DOUBLE_EQ(outs[2].next.villain_invested, 100);
    EXPECT_EQ(outs[2].next.bets, 2);
    EXPECT_EQ(outs[2].next.to_act, Player::Hero);
    EXPECT_EQ(outs[2].next.check_open, 0);
}

// A check sets check_open. A second check while it is set ends at a showdown with the pot
// unchanged, while a bet resets it.
TEST(RiverTree, CheckOpensAndCheckBehindCloses) {
    const auto root = legal_actions(street_root_state(100, 100, 100), kHalfPot);
    ASSERT_EQ(root[0].action, Action::check());
    EXPECT_EQ(root[0].outcome, Outcome::Continue);
    EXPECT_EQ(root[0].next.check_open, 1);
    EXPECT_EQ(root[0].next.to_act, Player::Villain);

    const auto after = legal_actions(root[0].next, kHalfPot);
    ASSERT_EQ(after[0].action, Action::check());
    EXPECT_EQ(after[0].outcome, Outcome::Showdown);
    EXPECT_DOUBLE_EQ(after[0].next.pot, 100);
    EXPECT_EQ(after[1].next.check_open, 0);  // a bet clears the opening check
    EXPECT_EQ(after[1].next.bets, 1);
}

// Root edges for bet-size lists that collapse or drop sizes.
TEST(RiverTree, RootBetsFromSizeLists) {
    // Bet indices keep their position in the size list, so surviving sizes are not renumbered.
    // Amounts that are equal after rounding keep only the first index. Sizes at or below zero, or
    // below 1e-9 chips, are dropped. Every size at or above the stack becomes one all-in under the
    // first such index: with stack 100, sizes 2.0 and 3.0 give a single bet(0).
    struct Case {
        const char* name;
        double pot, stack;
        std::vector<double> sizes;
        std::vector<Action> root;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"equal after rounding", 100, 1000, {0.33, 0.330000001}, {Action::check(), Action::bet(0)}},
        {"zero and negative sizes", 100, 1000, {0.0, -1.0, 0.5}, {Action::check(), Action::bet(2)}},
        {"sizes above the stack collapse to one all-in", 100, 100, {2.0, 3.0, 0.5},
         {Action::check(), Action::bet(0), Action::bet(2)}},
        {"tiny size below 1e-9 chips", 100, 1000, {1e-12, 1.0}, {Action::check(), Action::bet(1)}},
        {"not-a-number size becomes the all-in", 100, 80, {nan, 1.0}, {Action::check(), Action::bet(0)}},
        {"no stack: check only", 100, 0, {0.5, 1.0}, {Action::check()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GameTree t = build_river_tree(c.pot, c.stack, c.stack, c.sizes, kRiverNodeLimit);
        EXPECT_EQ(actions_of(decision_at(t, 0)), c.root);
    }
}

// With a single NaN size the root offers check and one bet, and that bet puts the whole 80-chip
// stack in.
TEST(RiverTree, NotANumberBetIsTheAllIn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> sizes = {nan};
    const auto outs = legal_actions(street_root_state(100, 80, 80), sizes);
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_DOUBLE_EQ(outs[1].next.hero_invested, 80);
    EXPECT_DOUBLE_EQ(outs[1].next.hero_stack, 0);
}

// Deep stacks, pot-sized bets: bet, raise, raise, then only fold or call.
TEST(RiverTree, RaisesStopAfterThreeBetsOnTheStreet) {
    const std::vector<double> pot_size = {1.0};
    const GameTree t = build_river_tree(100, 100000, 100000, pot_size, kRiverNodeLimit);
    const std::uint64_t after_bet = follow(t, {Action::bet(0)});
    EXPECT_EQ(actions_of(decision_at(t, after_bet)),
              (std::vector<Action>{Action::fold(), Action::call(), Action::raise(0)}));
    const std::uint64_t after_raise = follow(t, {Action::bet(0), Action::raise(0)});
    EXPECT_EQ(actions_of(decision_at(t, after_raise)),
              (std::vector<Action>{Action::fold(), Action::call(), Action::raise(0)}));
    // The third bet on the street (bet, raise, raise) leaves the villain only fold or call.
    const std::uint64_t capped = follow(t, {Action::bet(0), Action::raise(0), Action::raise(0)});
    const Decision& d = decision_at(t, capped);
    EXPECT_EQ(d.to_act, Player::Villain);
    EXPECT_EQ(actions_of(d), (std::vector<Action>{Action::fold(), Action::call()}));

    // bet 100 (pot 200); raise: call 100 + 300 (villain in 400, pot 600);
    // re-raise: call 300 + 900 (hero in 1300); call 900.
    const std::uint64_t called =
        follow(t, {Action::bet(0), Action::raise(0), Action::raise(0), Action::call()});
    // 2700 = 100 + 1300 + 1300.
    expect_showdown(t, called, 2700, 1300, 1300);
}

// Hero 200, villain 1000, pot 100, sizes [0.25, 0.5]: bet 25 + raise(1) and
// bet 50 + raise(0) both bring the villain to 100; the hero's re-raises then
// reach equal states (175 and the all-in 200), which share one node.
TEST(RiverTree, EqualBettingStatesShareOneNode) {
    const std::vector<double> sizes = {0.25, 0.5};
    const GameTree t = build_river_tree(100, 200, 1000, sizes, kRiverNodeLimit);
    // Both lines leave the hero with 175 in and a pot of 375 after taking different routes, so
    // they end on the same node id. This makes the result a shared graph rather than a strict
    // tree.
    const auto a = follow(t, {Action::bet(0), Action::raise(1), Action::raise(0)});
    const auto b = follow(t, {Action::bet(1), Action::raise(0), Action::raise(0)});
    EXPECT_EQ(a, b);
    const auto c = follow(t, {Action::bet(0), Action::raise(1), Action::raise(1)});
    const auto d = follow(t, {Action::bet(1), Action::raise(0), Action::raise(1)});
    EXPECT_EQ(c, d);
    // A hero total of 175 and the all-in 200 are different states, so they stay separate nodes.
    EXPECT_NE(a, c);

    // Every node is reachable from the root and no line leads back to an
    // ancestor (colour walk: 1 on the current path, 2 finished).
    std::vector<int> colour(t.nodes.size(), 0);
    bool cycle = false;
    // The generic lambda passes itself in so it can recurse. Reaching a shared node that is
    // already finished (colour 2) is not a cycle; only a node still on the current path (colour 1)
    // is.
    auto visit = [&](auto&& self, std::uint64_t i) -> void {
        if (colour[i] == 1) cycle = true;
        if (colour[i] != 0) return;
        colour[i] = 1;
        if (const auto* dd = std::get_if<Decision>(&t.nodes[i]))
            for (const Edge& e : dd->edges) self(self, e.child);
        colour[i] = 2;
    };
    visit(visit, t.root);
    EXPECT_FALSE(cycle);
    // Every node finishing with colour 2 shows the builder created no unreachable nodes.
    for (std::size_t i = 0; i < colour.size(); ++i) EXPECT_EQ(colour[i], 2) << "node " << i;
}

TEST(RiverTree, NodeLimitTruncatesToWorthlessShowdowns) {
    {
        // With a limit of 1, only the root is expanded; its three children become showdowns worth
        // 0 to both players.
        const GameTree t = build_river_tree(100, 100, 100, kHalfPot, 1);
        ASSERT_EQ(t.nodes.size(), 4u);
        EXPECT_EQ(actions_of(decision_at(t, 0)),
                  (std::vector<Action>{Action::check(), Action::bet(0), Action::bet(1)}));
        for (std::uint64_t i = 1; i < 4; ++i) expect_showdown(t, i, 0, 0, 0);
    }
    {
        // The check child is created pending but never expanded.
        const GameTree t = build_river_tree(100, 100, 100, kHalfPot, 2);
        ASSERT_EQ(t.nodes.size(), 4u);
        for (std::uint64_t i = 1; i < 4; ++i) expect_showdown(t, i, 0, 0, 0);
    }
    {
        // A limit large enough for the whole tree changes nothing.
        const GameTree t = build_river_tree(100, 100, 100, kHalfPot, 21);
        EXPECT_EQ(t.nodes.size(), 21u);
    }
}

TEST(RiverTree, EmptySizeListIsRefused) {
    EXPECT_THROW(build_river_tree(100, 100, 100, std::vector<double>{}, kRiverNodeLimit),
                 std::invalid_argument);
}

// decision_states maps node index to BettingState. Checking the count against the decisions shows
// it holds one entry for each decision and none for terminals.
TEST(RiverTree, DecisionStatesCoverEveryDecisionWithItsBettingState) {
    const GameTree t = build_river_tree(100, 100, 100, kHalfPot, kRiverNodeLimit);
    const BettingState root = street_root_state(100, 100, 100);
    const DecisionStates states = decision_states(t, kHalfPot, root);

    std::size_t decisions = 0;
    for (std::size_t i = 0; i < t.nodes.size(); ++i) {
        if (const auto* d = std::get_if<Decision>(&t.nodes[i])) {
            ++decisions;
            ASSERT_TRUE(states.count(i)) << "node " << i;
            EXPECT_EQ(states.at(i).to_act, d->to_act) << "node " << i;
        }
    }
    EXPECT_EQ(states.size(), decisions);
    EXPECT_EQ(decisions, 8u);

    // 250 = 100 + hero 100 + villain 50; the hero's raise was all-in, so the hero stack is 0.
    const BettingState& s9 = states.at(9);  // check, bet 50, all-in raise
    EXPECT_DOUBLE_EQ(s9.pot, 250);
    EXPECT_DOUBLE_EQ(s9.hero_invested, 100);
    EXPECT_DOUBLE_EQ(s9.villain_invested, 50);
    EXPECT_DOUBLE_EQ(s9.hero_stack, 0);
    EXPECT_EQ(s9.bets, 2);
    EXPECT_EQ(states.at(1).check_open, 1);
}

TEST(RiverTree, DecisionStatesOfAMergedTree) {
    const std::vector<double> sizes = {0.25, 0.5};
    const GameTree t = build_river_tree(100, 200, 1000, sizes, kRiverNodeLimit);
    const DecisionStates states = decision_states(t, sizes, street_root_state(100, 200, 1000));
    std::size_t decisions = 0;
    for (const TreeNode& n : t.nodes) decisions += std::holds_alternative<Decision>(n);
    EXPECT_EQ(states.size(), decisions);
    const auto merged = follow(t, {Action::bet(0), Action::raise(1), Action::raise(0)});
    // Whichever line reaches the merged node, its state is 100 + hero 175 + villain 100 = 375.
    EXPECT_DOUBLE_EQ(states.at(merged).pot, 375);
    EXPECT_DOUBLE_EQ(states.at(merged).hero_invested, 175);
}

// Amounts are scaled to millionths and rounded half away from zero, so 0.0000005 gives 1 and
// 33.0000001 gives 33000000. NaN gives 0, and out-of-range values clamp to the int64 limits.
TEST(RiverTree, AmountKeyRoundsHalfAwayAndSaturates) {
    EXPECT_EQ(amount_key(0.0000005), 1);
    EXPECT_EQ(amount_key(-0.0000005), -1);
    EXPECT_EQ(amount_key(33.0000001), 33000000);
    EXPECT_EQ(amount_key(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(amount_key(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(amount_key(-1e300), std::numeric_limits<std::int64_t>::min());
}

TEST(RiverTree, PrintedNames) {
    EXPECT_EQ(player_name(Player::Hero), "Hero");
    EXPECT_EQ(player_name(Player::Villain), "Villain");
    EXPECT_EQ(action_name(Action::check()), "Check");
    EXPECT_EQ(action_name(Action::fold()), "Fold");
    EXPECT_EQ(action_name(Action::call()), "Call");
    // Bets and raises print their size index, not a chip amount.
    EXPECT_EQ(action_name(Action::bet(0)), "Bet(0)");
    EXPECT_EQ(action_name(Action::raise(2)), "Raise(2)");
}

}  // namespace
}  // namespace tevlo
