// Hand-made trees and matrices for the traversal and walk tests.
#pragma once

#include <cstdint>
#include <vector>

#include "flop/cfr_storage.h"
#include "river/equity_matrix.h"
#include "river/river_tree.h"

namespace tevlo::engine_test {

// h x v matrix whose every pair can meet with the given hero share.
inline EquityMatrix uniform_matrix(std::size_t h, std::size_t v, float share, std::vector<double> hero_w = {},
                                   std::vector<double> villain_w = {}) {
    if (hero_w.empty()) hero_w.assign(h, 1.0);
    if (villain_w.empty()) villain_w.assign(v, 1.0);
    return assemble_equity_matrix(h, v, std::vector<float>(h * v, share), std::vector<std::uint8_t>(h * v, 0),
                                  hero_w, villain_w);
}

inline Decision decision_node(Player p, std::vector<std::pair<Action, std::uint64_t>> edges) {
    Decision d{p, {}};
    for (auto [a, c] : edges) d.edges.push_back({a, c});
    return d;
}

// Hero checks to a showdown (pot 10) or bets 5 into a villain fold.
inline GameTree check_or_bet_tree() {
    GameTree t;
    t.nodes = {decision_node(Player::Hero, {{Action::check(), 1}, {Action::bet(0), 2}}), Showdown{10, 0, 0},
               FoldWin{Player::Hero, 15, 5, 0}};
    return t;
}

// Number of edges and chance links pointing at each node.
inline std::vector<int> parent_counts(const GameTree& t) {
    std::vector<int> parents(t.nodes.size(), 0);
    for (const TreeNode& n : t.nodes) {
        if (const auto* d = std::get_if<Decision>(&n))
            for (const Edge& e : d->edges) ++parents[e.child];
        if (const auto* c = std::get_if<Chance>(&n))
            for (std::uint64_t k : c->children) ++parents[k];
    }
    return parents;
}

}  // namespace tevlo::engine_test
