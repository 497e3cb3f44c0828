// The street builders' node numbering and limits, and the shape trees of flop
// and turn solves: each street's shape stored once below its Chance nodes,
// later streets carrying the chips of the earlier ones, and the node count of
// the same tree with a copy of the later streets per dealt card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "flop/tree/shape_tree.h"
#include "flop/tree/street_builder.h"

namespace tevlo {
namespace {

using Edges = std::vector<std::pair<Action, std::uint64_t>>;

const Decision& decision_at(const std::vector<TreeNode>& nodes, std::uint64_t n) {
    return std::get<Decision>(nodes.at(n));
}

Edges edges_of(const std::vector<TreeNode>& nodes, std::uint64_t n) {
    Edges out;
    for (const Edge& e : decision_at(nodes, n).edges) out.emplace_back(e.action, e.child);
    return out;
}

std::uint64_t follow(const std::vector<TreeNode>& nodes, std::uint64_t n, Action a) {
    for (const Edge& e : decision_at(nodes, n).edges)
        if (e.action == a) return e.child;
    ADD_FAILURE() << "no such action at node " << n;
    return n;
}

struct End {
    std::uint64_t node;
    double pot, hero_put_in, villain_put_in;
};

void expect_ends(const std::vector<TreeNode>& arena, const std::vector<StreetEnd>& got, const std::vector<End>& want,
                 double stack) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].node, want[k].node);
        EXPECT_DOUBLE_EQ(got[k].pot, want[k].pot);
        EXPECT_DOUBLE_EQ(got[k].hero_put_in, want[k].hero_put_in);
        EXPECT_DOUBLE_EQ(got[k].villain_put_in, want[k].villain_put_in);
        EXPECT_DOUBLE_EQ(got[k].hero_stack, stack - want[k].hero_put_in);
        ASSERT_TRUE(std::holds_alternative<Chance>(arena[want[k].node]));
        EXPECT_TRUE(std::get<Chance>(arena[want[k].node]).children.empty());
    }
}

// Pot 10, stacks 100, one half-pot size: bet 5, raise to 15, re-raise to 35.
TEST(StreetBuilder, FlopStreetIsNumberedDepthFirstLastActionFirst) {
    std::vector<TreeNode> arena;
    const std::vector<double> sizes{0.5};
    const StreetTree st = build_street_tree(arena, 10, 100, 100, sizes);
    ASSERT_EQ(arena.size(), 21u);
    EXPECT_EQ(st.root, 0u);
    EXPECT_EQ(edges_of(arena, 0), (Edges{{Action::check(), 1}, {Action::bet(0), 2}}));
    EXPECT_EQ(decision_at(arena, 0).to_act, Player::Hero);
    // The bet line is expanded before the check line.
    expect_ends(arena, st.ends,
                {{4, 20, 5, 5}, {7, 40, 15, 15}, {10, 80, 35, 35}, {11, 10, 0, 0}, {14, 20, 5, 5}, {17, 40, 15, 15},
                 {20, 80, 35, 35}},
                100);
    // The player facing the second raise may only fold or call.
    EXPECT_EQ(edges_of(arena, 8), (Edges{{Action::fold(), 9}, {Action::call(), 10}}));
    const FoldWin& fold = std::get<FoldWin>(arena[3]);
    EXPECT_EQ(fold.winner, Player::Hero);
    EXPECT_DOUBLE_EQ(fold.pot, 15);
    EXPECT_DOUBLE_EQ(fold.hero_invested, 5);
    EXPECT_DOUBLE_EQ(fold.villain_invested, 0);
}

TEST(StreetBuilder, TurnStreetIsNumberedDepthFirstFirstActionFirst) {
    std::vector<TreeNode> arena;
    const std::vector<double> sizes{0.5};
    const StreetTree st = build_turn_street(arena, 10, 100, sizes);
    ASSERT_EQ(arena.size(), 21u);
    EXPECT_EQ(edges_of(arena, 0), (Edges{{Action::check(), 1}, {Action::bet(0), 2}}));
    EXPECT_EQ(edges_of(arena, 1), (Edges{{Action::check(), 3}, {Action::bet(0), 4}}));
    EXPECT_EQ(edges_of(arena, 4), (Edges{{Action::fold(), 5}, {Action::call(), 6}, {Action::raise(0), 7}}));
    EXPECT_EQ(edges_of(arena, 7), (Edges{{Action::fold(), 8}, {Action::call(), 9}, {Action::raise(0), 10}}));
    EXPECT_EQ(edges_of(arena, 10), (Edges{{Action::fold(), 11}, {Action::call(), 12}}));
    EXPECT_EQ(decision_at(arena, 1).to_act, Player::Villain);
    const FoldWin& f = std::get<FoldWin>(arena[5]);
    EXPECT_EQ(f.winner, Player::Villain);
    EXPECT_DOUBLE_EQ(f.pot, 15);
    EXPECT_DOUBLE_EQ(f.hero_invested, 0);
    EXPECT_DOUBLE_EQ(f.villain_invested, 5);
    expect_ends(arena, st.ends,
                {{3, 10, 0, 0}, {6, 20, 5, 5}, {9, 40, 15, 15}, {12, 80, 35, 35}, {14, 20, 5, 5}, {17, 40, 15, 15},
                 {20, 80, 35, 35}},
                100);
}

TEST(StreetBuilder, SizeEdgeCasesOnBothBuilders) {
    struct Case {
        const char* name;
        double stack;
        std::vector<double> sizes;
        std::size_t nodes;
        std::vector<Action> root_actions;
    };
    const std::vector<Case> cases = {
        {"no sizes: check, check closes", 100, {}, 3, {Action::check()}},
        // Both sizes clamp to the all-in of 5: one edge with the first size's index.
        {"sizes clamp to the same all-in", 5, {1.0, 2.0}, 9, {Action::check(), Action::bet(0)}},
        {"nothing behind: a bet of 0 is no bet", 0, {0.5}, 3, {Action::check()}},
    };
    for (const Case& c : cases) {
        for (bool turn : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (turn ? " (turn)" : " (flop)"));
            std::vector<TreeNode> arena;
            const StreetTree st = turn ? build_turn_street(arena, 10, c.stack, c.sizes)
                                       : build_street_tree(arena, 10, c.stack, c.stack, c.sizes);
            EXPECT_EQ(arena.size(), c.nodes);
            std::vector<Action> actions;
            for (const Edge& e : decision_at(arena, st.root).edges) actions.push_back(e.action);
            EXPECT_EQ(actions, c.root_actions);
        }
    }
}

TEST(StreetBuilder, NodeLimitCutsOpenLinesIntoWorthlessShowdowns) {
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

TEST(StreetBuilder, AppendsAfterExistingNodes) {
    std::vector<TreeNode> arena(5, TreeNode{Showdown{}});
    const std::vector<double> sizes{0.5};
    const StreetTree st = build_street_tree(arena, 10, 100, 100, sizes);
    EXPECT_EQ(st.root, 5u);
    EXPECT_EQ(arena.size(), 26u);
    EXPECT_EQ(decision_at(arena, 5).edges[1].child, 7u);
    EXPECT_EQ(st.ends.front().node, 9u);
}

// Every child of a Chance node is the same next-street root.
std::uint64_t shared_child(const ShapeTree& s, std::uint64_t chance, std::size_t count) {
    const Chance& c = std::get<Chance>(s.tree.nodes.at(chance));
    EXPECT_EQ(c.children.size(), count);
    for (std::uint64_t k : c.children) EXPECT_EQ(k, c.children.front());
    return c.children.empty() ? 0 : c.children.front();
}

// Pot 10, stacks 5, every street sized [0.5]: a street is either the 9-node
// street (all-in or check) or, with nothing behind, check-check (3 nodes).
TEST(FlopShapes, SmallTreeCountsAsTheExpandedTreeAndSharesEachStreet) {
    const std::vector<double> sizes{0.5};
    const ShapeTree s = build_flop_shapes(10, 5, 5, sizes, sizes, sizes, 2, 2);
    // Flop 9; all-in ends: 2 turn cards x (3 + 1 end x 2 rivers x 3);
    // check-check end: 2 x (9 + 2 x 2 x 3 + 1 x 2 x 9).
    EXPECT_EQ(s.expanded_nodes, 123u);
    EXPECT_EQ(s.levels, 3u);
    EXPECT_EQ(s.first_deal, 2u);
    EXPECT_EQ(s.second_deal, 2u);
    EXPECT_EQ(s.tree.root, 0u);
    std::vector<std::uint64_t> ends;
    for (const StreetEnd& e : s.first_ends) ends.push_back(e.node);
    EXPECT_EQ(ends, (std::vector<std::uint64_t>{4, 5, 8}));

    std::size_t turn_deals = 0, river_roots = 0;
    for (std::uint64_t f : ends) {
        const std::uint64_t turn_root = shared_child(s, f, 2);
        EXPECT_EQ(decision_at(s.tree.nodes, turn_root).to_act, Player::Hero);
        EXPECT_EQ(s.level[turn_root], 1u);
    }
    for (std::uint64_t n = 0; n < s.tree.nodes.size(); ++n) {
        const auto* c = std::get_if<Chance>(&s.tree.nodes[n]);
        if (c == nullptr || s.level[n] != 1) continue;
        ++turn_deals;
        const std::uint64_t river_root = shared_child(s, n, 2);
        EXPECT_EQ(s.level[river_root], 2u);
        ++river_roots;
    }
    // One turn street per flop end, stored once: 1 + 3 + 1 closing Chance nodes.
    EXPECT_EQ(turn_deals, 5u);
    EXPECT_EQ(river_roots, 5u);
    EXPECT_LT(s.tree.nodes.size(), s.expanded_nodes);

    // After the flop all-in every turn street is hero check, villain check.
    const std::uint64_t turn_root = shared_child(s, 4, 2);
    const Decision& tr = decision_at(s.tree.nodes, turn_root);
    ASSERT_EQ(tr.edges.size(), 1u);
    EXPECT_EQ(tr.edges[0].action, Action::check());
    const Decision& tv = decision_at(s.tree.nodes, tr.edges[0].child);
    ASSERT_EQ(tv.edges.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Chance>(s.tree.nodes[tv.edges[0].child]));
}

TEST(FlopShapes, LaterStreetsCarryEarlierInvestments) {
    const std::vector<double> flop{0.5}, turn{1.0}, river{0.5};
    const ShapeTree s = build_flop_shapes(10, 100, 100, flop, turn, river, 2, 3);
    const auto& t = s.tree.nodes;
    // Flop: bet 5, call (pot 20).
    const std::uint64_t flop_called = follow(t, follow(t, 0, Action::bet(0)), Action::call());
    const std::uint64_t turn_root = shared_child(s, flop_called, 2);
    // Turn: the hero bets 20 and the villain folds.
    const FoldWin& turn_fold = std::get<FoldWin>(t[follow(t, follow(t, turn_root, Action::bet(0)), Action::fold())]);
    EXPECT_EQ(turn_fold.winner, Player::Hero);
    EXPECT_DOUBLE_EQ(turn_fold.pot, 40);
    EXPECT_DOUBLE_EQ(turn_fold.hero_invested, 25);
    EXPECT_DOUBLE_EQ(turn_fold.villain_invested, 5);
    // Turn: bet 20, call (pot 60); river: the hero bets 30, the villain folds.
    const std::uint64_t turn_called = follow(t, follow(t, turn_root, Action::bet(0)), Action::call());
    const std::uint64_t river_root = shared_child(s, turn_called, 3);
    const FoldWin& river_fold = std::get<FoldWin>(t[follow(t, follow(t, river_root, Action::bet(0)), Action::fold())]);
    EXPECT_DOUBLE_EQ(river_fold.pot, 90);
    EXPECT_DOUBLE_EQ(river_fold.hero_invested, 55);
    EXPECT_DOUBLE_EQ(river_fold.villain_invested, 25);
    const Showdown& river_sd = std::get<Showdown>(t[follow(t, follow(t, river_root, Action::check()), Action::check())]);
    EXPECT_DOUBLE_EQ(river_sd.pot, 60);
    EXPECT_DOUBLE_EQ(river_sd.hero_invested, 25);
    EXPECT_DOUBLE_EQ(river_sd.villain_invested, 25);
}

TEST(FlopShapes, ZeroCardCountsLeaveChanceNodesEmpty) {
    const std::vector<double> sizes{0.5};
    const ShapeTree no_turn = build_flop_shapes(10, 100, 100, sizes, sizes, sizes, 0, 5);
    EXPECT_EQ(no_turn.expanded_nodes, 21u);
    for (const StreetEnd& f : no_turn.first_ends) EXPECT_TRUE(std::get<Chance>(no_turn.tree.nodes[f.node]).children.empty());

    const ShapeTree no_river = build_flop_shapes(10, 100, 100, sizes, sizes, sizes, 1, 0);
    std::size_t empty_river_deals = 0;
    for (std::uint64_t n = 0; n < no_river.tree.nodes.size(); ++n)
        if (const auto* c = std::get_if<Chance>(&no_river.tree.nodes[n]); c && no_river.level[n] == 1) {
            EXPECT_TRUE(c->children.empty());
            ++empty_river_deals;
        }
    EXPECT_GE(empty_river_deals, 7u);  // at least one turn end below each of seven flop ends
}

TEST(TurnShapes, RiverStreetsFollowEachEndOnceWithTurnChipsAdded) {
    const std::vector<double> sizes{0.5};
    const ShapeTree s = build_turn_shapes(10, 100, sizes, sizes, 3);
    EXPECT_EQ(s.levels, 2u);
    std::uint64_t expanded = 21, stored = 21;
    for (const StreetEnd& e : s.first_ends) {
        const GameTree river = build_river_tree(e.pot, e.hero_stack, e.villain_stack, sizes, kTurnNodeLimit);
        const std::uint64_t root = shared_child(s, e.node, 3);
        EXPECT_EQ(root, stored + river.root);
        EXPECT_EQ(s.level[root], 1u);
        expanded += 3 * river.nodes.size();
        stored += river.nodes.size();
    }
    EXPECT_EQ(s.expanded_nodes, expanded);
    EXPECT_EQ(s.tree.nodes.size(), stored);

    // Below check, bet, call (5 each) the river's terminals carry the turn chips.
    const std::uint64_t r = shared_child(s, 6, 3);
    const auto& t = s.tree.nodes;
    const FoldWin& fold = std::get<FoldWin>(t[follow(t, follow(t, r, Action::bet(0)), Action::fold())]);
    EXPECT_DOUBLE_EQ(fold.pot, 30);
    EXPECT_DOUBLE_EQ(fold.hero_invested, 15);
    EXPECT_DOUBLE_EQ(fold.villain_invested, 5);
    const Showdown& sd = std::get<Showdown>(t[follow(t, follow(t, r, Action::check()), Action::check())]);
    EXPECT_DOUBLE_EQ(sd.pot, 20);
    EXPECT_DOUBLE_EQ(sd.hero_invested, 5);
    EXPECT_DOUBLE_EQ(sd.villain_invested, 5);
}

TEST(TurnShapes, NoRiverCardsOrNoStack) {
    const std::vector<double> sizes{0.5};
    const ShapeTree no_river = build_turn_shapes(10, 100, sizes, sizes, 0);
    EXPECT_EQ(no_river.expanded_nodes, 21u);
    for (const StreetEnd& e : no_river.first_ends) EXPECT_TRUE(std::get<Chance>(no_river.tree.nodes[e.node]).children.empty());

    const ShapeTree checks = build_turn_shapes(10, 0, sizes, sizes, 2);
    EXPECT_EQ(edges_of(checks.tree.nodes, 0), (Edges{{Action::check(), 1}}));
    EXPECT_EQ(edges_of(checks.tree.nodes, 1), (Edges{{Action::check(), 2}}));
    ASSERT_EQ(checks.first_ends.size(), 1u);
    EXPECT_EQ(checks.expanded_nodes, 3u + 2u * 3u);
}

// Every line from the root as text (actions, "|" for a deal, through the
// first card only since every card shares the next street) with its leaf's
// chips, and how many nodes point at each node (a Chance node once).
std::vector<std::string> lines_of(const ShapeTree& s) {
    std::vector<std::string> out;
    auto walk = [&](auto&& self, std::uint64_t n, const std::string& line) -> void {
        const TreeNode& node = s.tree.nodes.at(n);
        if (const auto* d = std::get_if<Decision>(&node)) {
            for (const Edge& e : d->edges) self(self, e.child, line + " " + action_name(e.action));
        } else if (const auto* c = std::get_if<Chance>(&node)) {
            if (c->children.empty()) out.push_back(line + " |");
            else self(self, c->children.front(), line + " |");
        } else if (const auto* f = std::get_if<FoldWin>(&node)) {
            out.push_back(line + " fold " + std::to_string(f->hero_invested) + "/" + std::to_string(f->villain_invested));
        } else {
            const auto& sd = std::get<Showdown>(node);
            out.push_back(line + " showdown " + std::to_string(sd.hero_invested) + "/" +
                          std::to_string(sd.villain_invested));
        }
    };
    walk(walk, s.tree.root, "");
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> parents_of(const ShapeTree& s) {
    std::vector<int> parents(s.tree.nodes.size(), 0);
    for (const TreeNode& node : s.tree.nodes) {
        if (const auto* d = std::get_if<Decision>(&node)) {
            for (const Edge& e : d->edges) ++parents[e.child];
        } else if (const auto* c = std::get_if<Chance>(&node); c && !c->children.empty()) {
            ++parents[c->children.front()];
        }
    }
    return parents;
}

// Two raise sizes into one all-in, and a bet-raise reached with and without a
// check first: shared by the CFR+ builders, kept apart line by line for
// the discounted method, with the same lines and chips either way.
TEST(Shapes, PerLineKeepsLinesIntoOneStateApart) {
    const std::vector<double> two{0.25, 0.5}, one{0.5};
    struct Case {
        const char* name;
        ShapeTree merged, per_line;
    };
    const Case cases[] = {
        {"flop", build_flop_shapes(100, 200, 1000, two, one, one, 1, 1),
         build_flop_shapes(100, 200, 1000, two, one, one, 1, 1, StateSharing::PerLine)},
        {"turn", build_turn_shapes(100, 200, two, one, 1),
         build_turn_shapes(100, 200, two, one, 1, StateSharing::PerLine)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> merged = parents_of(c.merged), apart = parents_of(c.per_line);
        EXPECT_GT(*std::max_element(merged.begin(), merged.end()), 1);
        EXPECT_EQ(apart[c.per_line.tree.root], 0);
        for (std::size_t n = 0; n < apart.size(); ++n)
            if (n != c.per_line.tree.root) EXPECT_EQ(apart[n], 1) << "node " << n;
        EXPECT_GT(c.per_line.tree.nodes.size(), c.merged.tree.nodes.size());
        EXPECT_GT(c.per_line.expanded_nodes, c.merged.expanded_nodes);
        EXPECT_EQ(lines_of(c.per_line), lines_of(c.merged));
    }
    EXPECT_EQ(state_sharing(SolveMethod::CfrPlus), StateSharing::Merge);
    EXPECT_EQ(state_sharing(SolveMethod::Discounted), StateSharing::PerLine);
}

}  // namespace
}  // namespace tevlo
