// How good a river solution is: each player's EV under the two average
// strategies, each player's best-response EV against the other's average
// strategy, and their gains (the exploitability, in chips). The same pairwise
// walks give the EV of one combo pair with one action forced at one node.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "river/equity_matrix.h"
#include "river/river_cfr_maps.h"
#include "common/exploitability.h"
#include "river/river_strategy_view.h"
#include "river/river_tree.h"

namespace tevlo {

// Runs its per-combo walks on the worker pool; every sum is taken in combo
// order, so the result does not depend on the number of threads.
ExploitabilityResult river_exploitability(const GameTree& tree, std::uint64_t root,
                                          std::uint64_t h, std::uint64_t v,
                                          std::span<const double> hero_weights,
                                          std::span<const double> villain_weights,
                                          const PairTable& table, const AverageStrategyMap& hero,
                                          const AverageStrategyMap& villain);

// The same from a ready strategy view of the two maps.
ExploitabilityResult river_exploitability(const GameTree& tree, std::uint64_t root,
                                          std::uint64_t h, std::uint64_t v,
                                          std::span<const double> hero_weights,
                                          std::span<const double> villain_weights,
                                          const PairTable& table, const RiverStrategyView& view);

// EV of pair (i, j) with hero share e from `node`. When force is set, the
// player acting at forced_node plays forced_edge there (uniform when the
// index is not below its edge count).
double pair_ev_hero(const GameTree& tree, std::uint64_t node, std::uint64_t i, std::uint64_t j,
                    double e, std::uint64_t forced_node, bool force, std::uint64_t forced_edge,
                    const AverageStrategyMap& hero, const AverageStrategyMap& villain);
double pair_ev_villain(const GameTree& tree, std::uint64_t node, std::uint64_t i, std::uint64_t j,
                       double e, std::uint64_t forced_node, bool force, std::uint64_t forced_edge,
                       const AverageStrategyMap& hero, const AverageStrategyMap& villain);

// Both EVs of a pair (hero, villain) in one walk over a strategy view; the
// values equal those of pair_ev_hero and pair_ev_villain.
std::pair<double, double> pair_ev_view(const GameTree& tree, std::uint64_t node, std::uint64_t i,
                                       std::uint64_t j, double e, std::uint64_t forced_node,
                                       bool force, std::uint64_t forced_edge,
                                       const RiverStrategyView& view);

// Best-response value of hero combo a against the villain reach r (one value
// per villain combo), per unit of villain reach.
double best_response_hero(const GameTree& tree, std::uint64_t node, std::uint64_t a,
                          std::uint64_t v, std::span<const double> r, const PairTable& table,
                          const AverageStrategyMap& villain);
// Mirror image: villain combo a against the hero reach r.
double best_response_villain(const GameTree& tree, std::uint64_t node, std::uint64_t a,
                             std::uint64_t h, std::span<const double> r, const PairTable& table,
                             const AverageStrategyMap& hero);

// Strategy assumed for an opponent hand that has no map entry, from the
// acting player's own equity x: folds with 1 - x where it can, else checks
// with 1 - x, and spreads x over the other (betting) actions; normalised.
std::vector<double> equity_default_strategy(std::span<const Edge> edges, std::size_t n, double x);

struct CheckAndBetEdges {
    std::optional<std::size_t> check;
    std::vector<std::optional<std::size_t>> bets;  // entry i: position of the edge Bet(i)
};

// Positions of a node's Check edge and of its Bet edge of each size index
// below k; the later edge wins when several qualify.
CheckAndBetEdges check_and_bet_edges(std::span<const TreeNode> nodes, std::uint64_t node,
                                     std::size_t k);

}  // namespace tevlo
