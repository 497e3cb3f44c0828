/*
 * Tests the text keys that name nodes of a river game tree. Each action becomes a token built from
 * its step position, the acting player and the action. A node's key joins the tokens of the first
 * four steps on its path and pads unused slots with RNNNN. build_river_node_keys gives such a key
 * to every node of a built tree, using decision states computed for the same tree and sizes, and
 * leaves unreachable nodes without one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "river/node_keys.h"

namespace tevlo {
namespace {

TEST(NodeKeys, Tokens) {
    struct Case {
        std::size_t position;
        Player player;
        Action action;
        const char* token;
    };
    // Per these cases, position p gives R and then p + 1; the hero is O and the villain I; then CH
    // means check, CA call and FO fold, and B plus the size index plus one marks a bet or raise,
    // so bet(9) becomes B10.
    const std::vector<Case> cases = {
        {0, Player::Hero, Action::check(), "R1OCH"},
        {1, Player::Villain, Action::bet(1), "R2IB2"},
        {2, Player::Hero, Action::raise(0), "R3OB1"},  // a raise reads like a bet of its size
        {2, Player::Hero, Action::bet(0), "R3OB1"},
        {3, Player::Villain, Action::call(), "R4ICA"},
        {1, Player::Hero, Action::fold(), "R2OFO"},
        {0, Player::Hero, Action::bet(9), "R1OB10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(river_key_token(c.position, c.player, c.action), c.token) << c.token;
}

TEST(NodeKeys, PathKeysFillOrCutToFourTokens) {
    const RiverPathStep hc{Player::Hero, Action::check()};
    const RiverPathStep vb{Player::Villain, Action::bet(1)};
    const RiverPathStep hr{Player::Hero, Action::raise(0)};
    const RiverPathStep vr{Player::Villain, Action::raise(9)};
    const RiverPathStep hcall{Player::Hero, Action::call()};
    struct Case {
        std::vector<RiverPathStep> path;
        const char* key;
    };
    // Steps past the fourth are dropped, so the five-step path keys like its first four.
    const std::vector<Case> cases = {
        {{}, "RNNNN_RNNNN_RNNNN_RNNNN"},
        {{hc}, "R1OCH_RNNNN_RNNNN_RNNNN"},
        {{hc, vb}, "R1OCH_R2IB2_RNNNN_RNNNN"},
        {{hc, vb, hr, vr}, "R1OCH_R2IB2_R3OB1_R4IB10"},
        {{hc, vb, hr, vr, hcall}, "R1OCH_R2IB2_R3OB1_R4IB10"},
    };
    for (const Case& c : cases) EXPECT_EQ(river_node_key(c.path), c.key);

    const std::vector<std::string> two = {"R1OCH", "R2IB2"};
    // join_river_key pads a partial token list the same way.
    EXPECT_EQ(join_river_key(two), "R1OCH_R2IB2_RNNNN_RNNNN");
}

TEST(NodeKeys, TableNamesEveryReachableNode) {
    const std::vector<double> sizes = {0.5, 1.0};
    const GameTree t = build_river_tree(100, 100, 100, sizes, kRiverNodeLimit);
    // The tree and its decision states are built from the same sizes and the same three amounts.
    const DecisionStates states = decision_states(t, sizes, street_root_state(100, 100, 100));
    const RiverNodeKeys keys = build_river_node_keys(t, states);
    ASSERT_EQ(keys.size(), t.nodes.size());
    // Every node of a freshly built tree is reachable, so every slot holds a key.
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_TRUE(keys[i].has_value()) << "node " << i;

    // Node numbers of this tree are fixed by the builder's creation order.
    struct Case {
        std::uint64_t node;
        const char* key;
    };
    const std::vector<Case> cases = {
        {0, "RNNNN_RNNNN_RNNNN_RNNNN"},
        {1, "R1OCH_RNNNN_RNNNN_RNNNN"},
        {4, "R1OCH_R2ICH_RNNNN_RNNNN"},
        {6, "R1OCH_R2IB2_RNNNN_RNNNN"},
        {9, "R1OCH_R2IB1_R3OB1_RNNNN"},
        {11, "R1OCH_R2IB1_R3OB1_R4ICA"},
        {14, "R1OB1_R2IFO_RNNNN_RNNNN"},
        {17, "R1OB1_R2IB1_R3OFO_RNNNN"},
    };
    // value_or turns a missing key into a readable mismatch instead of an exception.
    for (const Case& c : cases) EXPECT_EQ(keys[c.node].value_or("<none>"), c.key) << "node " << c.node;
}

TEST(NodeKeys, UnreachableNodeHasNoKey) {
    const std::vector<double> sizes = {1.0};
    GameTree t = build_river_tree(100, 100, 100, sizes, kRiverNodeLimit);
    const DecisionStates states = decision_states(t, sizes, street_root_state(100, 100, 100));
    t.nodes.emplace_back(Showdown{10, 0, 0});  // appended, no edge leads to it
    const RiverNodeKeys keys = build_river_node_keys(t, states);
    // The table has one slot per node, including the appended one, which stays empty.
    ASSERT_EQ(keys.size(), t.nodes.size());
    EXPECT_FALSE(keys.back().has_value());
    EXPECT_TRUE(keys.front().has_value());
}

// Deep stacks: terminal nodes five actions deep carry the key of their first four.
TEST(NodeKeys, DeepTerminalKeepsItsFirstFourSteps) {
    const std::vector<double> sizes = {1.0};
    const GameTree t = build_river_tree(100, 100000, 100000, sizes, kRiverNodeLimit);
    const DecisionStates states = decision_states(t, sizes, street_root_state(100, 100000, 100000));
    const RiverNodeKeys keys = build_river_node_keys(t, states);
    // check, bet, raise, raise, call: five actions.
    std::uint64_t at = t.root;
    // Follows the path by matching each action against the current node's edges.
    for (const Action& a : {Action::check(), Action::bet(0), Action::raise(0), Action::raise(0), Action::call()}) {
        const auto& d = std::get<Decision>(t.nodes[at]);
        for (const Edge& e : d.edges)
            if (e.action == a) at = e.child;
    }
    ASSERT_TRUE(std::holds_alternative<Showdown>(t.nodes[at]));
    // The final call is the fifth step and falls outside the key.
    EXPECT_EQ(keys[at].value_or("<none>"), "R1OCH_R2IB1_R3OB1_R4IB1");
}

// A merged node keeps the key of the first path that reaches it.
TEST(NodeKeys, MergedNodeKeepsOneKey) {
    const std::vector<double> sizes = {0.25, 0.5};
    const GameTree t = build_river_tree(100, 200, 1000, sizes, kRiverNodeLimit);
    const DecisionStates states = decision_states(t, sizes, street_root_state(100, 200, 1000));
    const RiverNodeKeys keys = build_river_node_keys(t, states);
    std::uint64_t a = t.root;
    // Follows a bet and two raises, taking the first edge whose action matches.
    for (const Action& x : {Action::bet(0), Action::raise(1), Action::raise(0)}) {
        for (const Edge& e : std::get<Decision>(t.nodes[a]).edges)
            if (e.action == x) {
                a = e.child;
                break;
            }
    }
    EXPECT_EQ(keys[a].value_or("<none>"), "R1OB1_R2IB2_R3OB1_RNNNN");
}

}  // namespace
}  // namespace tevlo
