/*
 * Tests that build_turn_tree numbers turn nodes depth-first, puts each turn ending on a Chance
 * node and appends one river subtree per fixed river card under each ending. The expected trees
 * are traced by hand with a pot of 10 and size 0.5. Two helpers flatten a Decision node's edges
 * into action/child pairs so a whole node can be compared in one EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include <vector>

#include "turn/turn_tree.h"

namespace tevlo {
namespace {

// std::get throws std::bad_variant_access if node n is not a Decision, so a wrong node kind fails
// the test.
const Decision& decision(const GameTree& t, std::uint64_t n) { return std::get<Decision>(t.nodes[n]); }

std::vector<std::pair<Action, std::uint64_t>> edges_of(const GameTree& t, std::uint64_t n) {
    std::vector<std::pair<Action, std::uint64_t>> out;
    for (const Edge& e : decision(t, n).edges) out.emplace_back(e.action, e.child);
    return out;
}

using Edges = std::vector<std::pair<Action, std::uint64_t>>;

// With pot 10 and a 0.5 size, the bet is 5. A call makes the pot 20, the first raise brings each
// side to 15, and the second raise brings each side to 35. Node 10 then offers only fold and call.
TEST(TurnTree, TurnStreetIsNumberedDepthFirstFirstActionFirst) {
    const std::vector<double> sizes{0.5};
    const TurnTree t = build_turn_tree(10, 100, sizes, sizes, 0);
    // With no river cards the arena is the turn street alone.
    ASSERT_EQ(t.tree.nodes.size(), 21u);
    EXPECT_EQ(edges_of(t.tree, 0), (Edges{{Action::check(), 1}, {Action::bet(0), 2}}));
    EXPECT_EQ(edges_of(t.tree, 1), (Edges{{Action::check(), 3}, {Action::bet(0), 4}}));
    EXPECT_EQ(edges_of(t.tree, 4), (Edges{{Action::fold(), 5}, {Action::call(), 6}, {Action::raise(0), 7}}));
    EXPECT_EQ(edges_of(t.tree, 7), (Edges{{Action::fold(), 8}, {Action::call(), 9}, {Action::raise(0), 10}}));
    EXPECT_EQ(edges_of(t.tree, 10), (Edges{{Action::fold(), 11}, {Action::call(), 12}}));
    EXPECT_EQ(decision(t.tree, 1).to_act, Player::Villain);

    const FoldWin& f = std::get<FoldWin>(t.tree.nodes[5]);
    EXPECT_EQ(f.winner, Player::Villain);
    EXPECT_DOUBLE_EQ(f.pot, 15);
    EXPECT_DOUBLE_EQ(f.hero_invested, 0);
    EXPECT_DOUBLE_EQ(f.villain_invested, 5);

    struct End {
        std::uint64_t node;
        double pot, hero_put_in, villain_put_in;
    };
    // Check-check (node 3) adds nothing, and each call doubles the pot: 10, 20, 40, 80. The
    // bet-first line (nodes 13 to 20) mirrors the check-bet line.
    const std::vector<End> want{{3, 10, 0, 0},  {6, 20, 5, 5},   {9, 40, 15, 15}, {12, 80, 35, 35},
                                {14, 20, 5, 5}, {17, 40, 15, 15}, {20, 80, 35, 35}};
    ASSERT_EQ(t.ends.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.ends[i].node, want[i].node);
        EXPECT_DOUBLE_EQ(t.ends[i].pot, want[i].pot);
        EXPECT_DOUBLE_EQ(t.ends[i].hero_put_in, want[i].hero_put_in);
        EXPECT_DOUBLE_EQ(t.ends[i].villain_put_in, want[i].villain_put_in);
        EXPECT_TRUE(std::get<Chance>(t.tree.nodes[want[i].node]).children.empty());
    }
}

// Every river subtree must match a standalone build_river_tree built from that end's pot and
// stacks. Subtrees are laid out end by end and card by card, starting at 21.
TEST(TurnTree, RiverStreetsFollowEachEndInCardOrderWithTurnChipsAdded) {
    const std::vector<double> sizes{0.5};
    const TurnTree t = build_turn_tree(10, 100, sizes, sizes, 3);
    std::uint64_t expect_base = 21;
    for (const StreetEnd& e : t.ends) {
        const GameTree river = build_river_tree(e.pot, e.hero_stack, e.villain_stack, sizes, kTurnNodeLimit);
        const Chance& c = std::get<Chance>(t.tree.nodes[e.node]);
        ASSERT_EQ(c.children.size(), 3u);
        for (std::uint64_t k = 0; k < 3; ++k) {
            EXPECT_EQ(c.children[k], expect_base);
            EXPECT_TRUE(std::holds_alternative<Decision>(t.tree.nodes[c.children[k]]));
            expect_base += river.nodes.size();
        }
    }
    EXPECT_EQ(t.tree.nodes.size(), expect_base);
    // Below check-bet-call (5 in each) the river's terminals carry the turn chips.
    const std::uint64_t r = std::get<Chance>(t.tree.nodes[6]).children[0];
    // After check-bet-call the pot is 20 and each stack is 100 - 5 = 95.
    const GameTree river = build_river_tree(20, 95, 95, sizes, kTurnNodeLimit);
    bool saw_fold = false;
    for (std::uint64_t n = r; n < r + river.nodes.size(); ++n) {
        if (const auto* f = std::get_if<FoldWin>(&t.tree.nodes[n])) {
            saw_fold = true;
            EXPECT_GE(f->hero_invested, 5);
            EXPECT_GE(f->villain_invested, 5);
            EXPECT_GE(f->pot, 20);
        }
    }
    EXPECT_TRUE(saw_fold);
}

TEST(TurnTree, EmptyStacksLeaveOnlyChecks) {
    const std::vector<double> sizes{0.5};
    // A zero stack allows no bet, so only check-check remains: 3 nodes and one end.
    const TurnTree t = build_turn_tree(10, 0, sizes, sizes, 0);
    ASSERT_EQ(t.tree.nodes.size(), 3u);
    EXPECT_EQ(edges_of(t.tree, 0), (Edges{{Action::check(), 1}}));
    EXPECT_EQ(edges_of(t.tree, 1), (Edges{{Action::check(), 2}}));
    EXPECT_EQ(t.ends.size(), 1u);
}

TEST(TurnTree, SizesClampingToTheSameAllInGiveOneEdgeWithTheFirstIndex) {
    const std::vector<double> sizes{2.0, 3.0};
    // Bets of 2.0×10 = 20 and 3.0×10 = 30 both exceed the stack of 15. Both collapse to one all-in
    // edge, and it keeps index 0.
    const TurnTree t = build_turn_tree(10, 15, sizes, std::vector<double>{0.5}, 0);
    EXPECT_EQ(edges_of(t.tree, 0).size(), 2u);
    EXPECT_EQ(edges_of(t.tree, 0)[1].first, Action::bet(0));
}

}  // namespace
}  // namespace tevlo
