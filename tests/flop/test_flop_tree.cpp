#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "flop/flop_tree.h"

namespace tevlo {
namespace {

const Decision& decision_at(const GameTree& t, std::uint64_t n) { return std::get<Decision>(t.nodes.at(n)); }

// Follows the edge with the given action from node n.
std::uint64_t follow(const GameTree& t, std::uint64_t n, Action a) {
    for (const Edge& e : decision_at(t, n).edges)
        if (e.action == a) return e.child;
    ADD_FAILURE() << "no such action at node " << n;
    return n;
}

TEST(StreetTree, KnownStreetNumbersNodesDepthFirstLastActionFirst) {
    std::vector<TreeNode> arena;
    const std::vector<double> sizes{0.5};
    const StreetTree st = build_street_tree(arena, 10, 100, 100, sizes);
    ASSERT_EQ(arena.size(), 21u);
    EXPECT_EQ(st.root, 0u);

    const Decision& root = std::get<Decision>(arena[0]);
    EXPECT_EQ(root.to_act, Player::Hero);
    ASSERT_EQ(root.edges.size(), 2u);
    EXPECT_EQ(root.edges[0].action, Action::check());
    EXPECT_EQ(root.edges[0].child, 1u);
    EXPECT_EQ(root.edges[1].action, Action::bet(0));
    EXPECT_EQ(root.edges[1].child, 2u);

    struct End {
        std::uint64_t node;
        double pot, hero_put_in, villain_put_in;
    };
    // Bet line first, then the check line; the raise puts in 15 and the
    // re-raise 30, so each player has 15 or 35 in after the call.
    const std::vector<End> expected = {{4, 20, 5, 5},   {7, 40, 15, 15},  {10, 80, 35, 35}, {11, 10, 0, 0},
                                       {14, 20, 5, 5},  {17, 40, 15, 15}, {20, 80, 35, 35}};
    ASSERT_EQ(st.ends.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(st.ends[k].node, expected[k].node);
        EXPECT_DOUBLE_EQ(st.ends[k].pot, expected[k].pot);
        EXPECT_DOUBLE_EQ(st.ends[k].hero_put_in, expected[k].hero_put_in);
        EXPECT_DOUBLE_EQ(st.ends[k].villain_put_in, expected[k].villain_put_in);
        EXPECT_DOUBLE_EQ(st.ends[k].hero_stack, 100 - expected[k].hero_put_in);
        EXPECT_TRUE(std::holds_alternative<Chance>(arena[expected[k].node]));
    }
    // The player facing the second raise may only fold or call.
    const Decision& last = std::get<Decision>(arena[8]);
    ASSERT_EQ(last.edges.size(), 2u);
    EXPECT_EQ(last.edges[0].action, Action::fold());
    EXPECT_EQ(last.edges[1].action, Action::call());
    const FoldWin& fold = std::get<FoldWin>(arena[3]);
    EXPECT_EQ(fold.winner, Player::Hero);
    EXPECT_DOUBLE_EQ(fold.pot, 15);
    EXPECT_DOUBLE_EQ(fold.hero_invested, 5);
    EXPECT_DOUBLE_EQ(fold.villain_invested, 0);
}

TEST(StreetTree, SizeEdgeCases) {
    struct Case {
        const char* name;
        double stack;
        std::vector<double> sizes;
        std::size_t nodes;
        std::vector<Action> root_actions;
    };
    const std::vector<Case> cases = {
        // No sizes: check, check closes.
        {"no sizes", 100, {}, 3, {Action::check()}},
        // Both sizes clamp to the all-in of 5: one edge, the first size's index.
        {"sizes clamp to all-in", 5, {1.0, 2.0}, 9, {Action::check(), Action::bet(0)}},
        // Nothing behind: a bet of 0 is no bet.
        {"no stack", 0, {0.5}, 3, {Action::check()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TreeNode> arena;
        build_street_tree(arena, 10, c.stack, c.stack, c.sizes);
        EXPECT_EQ(arena.size(), c.nodes);
        std::vector<Action> actions;
        for (const Edge& e : std::get<Decision>(arena[0]).edges) actions.push_back(e.action);
        EXPECT_EQ(actions, c.root_actions);
    }
}

TEST(StreetTree, NodeLimitCutsOpenLinesIntoWorthlessShowdowns) {
    std::vector<TreeNode> arena;
    const std::vector<double> sizes{0.5};
    // Root expanded (3 nodes), then the bet node (6 nodes); then 6 >= 3 + 1.
    const StreetTree st = build_street_tree(arena, 10, 100, 100, sizes, 3);
    ASSERT_EQ(arena.size(), 6u);
    ASSERT_EQ(st.ends.size(), 1u);
    EXPECT_EQ(st.ends[0].node, 4u);
    for (std::uint64_t n : {1u, 5u}) {
        const Showdown& s = std::get<Showdown>(arena[n]);
        EXPECT_EQ(s.pot, 0.0);
        EXPECT_EQ(s.hero_invested, 0.0);
        EXPECT_EQ(s.villain_invested, 0.0);
    }
}

TEST(StreetTree, AppendsAfterExistingNodes) {
    std::vector<TreeNode> arena(5, TreeNode{Showdown{}});
    const std::vector<double> sizes{0.5};
    const StreetTree st = build_street_tree(arena, 10, 100, 100, sizes);
    EXPECT_EQ(st.root, 5u);
    EXPECT_EQ(arena.size(), 26u);
    EXPECT_EQ(decision_at(GameTree{arena, 0}, 5).edges[1].child, 7u);
    EXPECT_EQ(st.ends.front().node, 9u);
}

// Pot 10, stacks 5, every street sized [0.5]: a street is either the 9-node
// street (bet all-in or check) or, with nothing behind, check-check (3 nodes).
TEST(FlopTree, SmallTreeNodeCountsAndShape) {
    const std::vector<double> sizes{0.5};
    const FlopTree ft = build_flop_tree(10, 5, 5, sizes, sizes, sizes, 2, 2);
    // Flop 9; all-in ends: 2 turn cards x (3 + 1 end x 2 rivers x 3);
    // check-check end: 2 x (9 + 2 x 2 x 3 + 1 x 2 x 9).
    EXPECT_EQ(ft.tree.nodes.size(), 123u);
    EXPECT_EQ(ft.tree.root, 0u);
    EXPECT_EQ(ft.flop_root, 0u);
    EXPECT_EQ(ft.turn_card_count, 2u);
    EXPECT_EQ(ft.river_card_count, 2u);
    EXPECT_EQ(ft.flop_chance_nodes, (std::vector<std::uint64_t>{4, 5, 8}));

    std::size_t turn_chance = 0;
    for (std::uint64_t f : ft.flop_chance_nodes) {
        const Chance& c = std::get<Chance>(ft.tree.nodes[f]);
        ASSERT_EQ(c.children.size(), 2u);
        for (std::uint64_t turn_root : c.children) EXPECT_EQ(decision_at(ft.tree, turn_root).to_act, Player::Hero);
    }
    for (std::size_t n = 9; n < ft.tree.nodes.size(); ++n)
        if (const auto* c = std::get_if<Chance>(&ft.tree.nodes[n])) {
            ++turn_chance;
            EXPECT_EQ(c->children.size(), 2u);
        }
    EXPECT_EQ(turn_chance, 2u * (1 + 3 + 1));

    // After the flop all-in every turn street is hero check, villain check.
    const std::uint64_t turn_root = std::get<Chance>(ft.tree.nodes[4]).children[1];
    const Decision& tr = decision_at(ft.tree, turn_root);
    ASSERT_EQ(tr.edges.size(), 1u);
    EXPECT_EQ(tr.edges[0].action, Action::check());
    const Decision& tv = decision_at(ft.tree, tr.edges[0].child);
    ASSERT_EQ(tv.edges.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Chance>(ft.tree.nodes[tv.edges[0].child]));
}

TEST(FlopTree, LaterStreetsCarryEarlierInvestments) {
    const std::vector<double> flop{0.5}, turn{1.0}, river{0.5};
    const FlopTree ft = build_flop_tree(10, 100, 100, flop, turn, river, 2, 3);
    const GameTree& t = ft.tree;
    // Flop: bet 5, call (pot 20).
    const std::uint64_t flop_called = follow(t, follow(t, 0, Action::bet(0)), Action::call());
    const std::uint64_t turn_root = std::get<Chance>(t.nodes[flop_called]).children[1];
    // Turn: the hero bets 20 and the villain folds.
    const FoldWin& turn_fold = std::get<FoldWin>(t.nodes[follow(t, follow(t, turn_root, Action::bet(0)), Action::fold())]);
    EXPECT_EQ(turn_fold.winner, Player::Hero);
    EXPECT_DOUBLE_EQ(turn_fold.pot, 40);
    EXPECT_DOUBLE_EQ(turn_fold.hero_invested, 25);
    EXPECT_DOUBLE_EQ(turn_fold.villain_invested, 5);
    // Turn: bet 20, call (pot 60); river: the hero bets 30, the villain folds.
    const std::uint64_t turn_called = follow(t, follow(t, turn_root, Action::bet(0)), Action::call());
    const Chance& river_deal = std::get<Chance>(t.nodes[turn_called]);
    ASSERT_EQ(river_deal.children.size(), 3u);
    const std::uint64_t river_root = river_deal.children[2];
    const FoldWin& river_fold =
        std::get<FoldWin>(t.nodes[follow(t, follow(t, river_root, Action::bet(0)), Action::fold())]);
    EXPECT_DOUBLE_EQ(river_fold.pot, 90);
    EXPECT_DOUBLE_EQ(river_fold.hero_invested, 55);
    EXPECT_DOUBLE_EQ(river_fold.villain_invested, 25);
    const Showdown& river_sd =
        std::get<Showdown>(t.nodes[follow(t, follow(t, river_root, Action::check()), Action::check())]);
    EXPECT_DOUBLE_EQ(river_sd.pot, 60);
    EXPECT_DOUBLE_EQ(river_sd.hero_invested, 25);
    EXPECT_DOUBLE_EQ(river_sd.villain_invested, 25);
    // Every river card has nodes of its own.
    EXPECT_NE(river_deal.children[0], river_deal.children[1]);
}

TEST(FlopTree, ZeroCardCountsLeaveChanceNodesEmpty) {
    const std::vector<double> sizes{0.5};
    const FlopTree no_turn = build_flop_tree(10, 100, 100, sizes, sizes, sizes, 0, 5);
    EXPECT_EQ(no_turn.tree.nodes.size(), 21u);
    for (std::uint64_t f : no_turn.flop_chance_nodes) EXPECT_TRUE(std::get<Chance>(no_turn.tree.nodes[f]).children.empty());

    const FlopTree no_river = build_flop_tree(10, 100, 100, sizes, sizes, sizes, 1, 0);
    std::size_t empty_chance = 0;
    for (std::size_t n = 21; n < no_river.tree.nodes.size(); ++n)
        if (const auto* c = std::get_if<Chance>(&no_river.tree.nodes[n])) empty_chance += c->children.empty();
    EXPECT_GT(empty_chance, 0u);
}

TEST(FlopTree, TurnCardMapMarksEachTurnSubtree) {
    const std::vector<double> sizes{0.5};
    const FlopTree ft = build_flop_tree(10, 5, 5, sizes, sizes, sizes, 2, 2);
    std::vector<std::int16_t> map(ft.tree.nodes.size(), -1);
    for (std::uint64_t f : ft.flop_chance_nodes) {
        const Chance& c = std::get<Chance>(ft.tree.nodes[f]);
        for (std::size_t i = 0; i < c.children.size(); ++i)
            mark_turn_subtree(c.children[i], ft.tree, static_cast<std::int16_t>(i), map);
    }
    for (std::size_t n = 0; n < 9; ++n) EXPECT_EQ(map[n], -1) << n;
    // The tree is symmetric in the two turn cards: (123 - 9) / 2 nodes each.
    EXPECT_EQ(std::count(map.begin(), map.end(), 0), 57);
    EXPECT_EQ(std::count(map.begin(), map.end(), 1), 57);
    // The first turn street under the first flop end, and its river streets,
    // come right after the flop street.
    EXPECT_EQ(map[9], 0);
    EXPECT_EQ(map[9 + 3 + 2 * 3], 1);
}

}  // namespace
}  // namespace tevlo
