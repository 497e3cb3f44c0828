// Average strategies, average action EVs, root strategies and the villain's
// answers to the hero's bets, taken from the map form of a solved river spot;
// and the action keys and display labels of river actions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "river/river_cfr_maps.h"
#include "river/river_tree.h"

namespace tevlo {

// v / sum(v) when v is not empty and its sum is above 1e-18; otherwise a
// uniform list over max(|v|, 1) positions.
std::vector<double> normalise_or_uniform(std::span<const double> v);

// v / d when d > 1e-18 (not renormalised); otherwise a uniform list over
// max(|v|, 1) positions.
std::vector<double> divide_or_uniform(std::span<const double> v, double d);

struct AverageStrategyMaps {
    AverageStrategyMap hero;
    AverageStrategyMap villain;
};

// Strategy sums over den where den > 1e-18; keys without such a den fall back
// to regret matching when some regret is above 1e-12; otherwise no entry.
AverageStrategyMaps average_strategy_maps(const ActionListMap& hero_strategy_sum,
                                          const NodeComboMap<double>& hero_den,
                                          const ActionListMap& villain_strategy_sum,
                                          const NodeComboMap<double>& villain_den,
                                          const ActionListMap& hero_regret_sum,
                                          const ActionListMap& villain_regret_sum);

// Convenience form over the whole map state.
AverageStrategyMaps average_strategy_maps(const StrategySumMaps& sums, const RegretMaps& regrets);

// One EV entry per EV-sum entry: E / den, or zeros when den is missing or tiny.
ActionEvMap average_ev_map(const ActionListMap& ev_sum, const NodeComboMap<double>& den);

// n strategies at `node` (empty when it is not a Decision): strategy sums over
// den, uniform over the node's edges when there is no strategy-sum entry.
std::vector<std::vector<double>> node_strategies_by_combo(std::span<const TreeNode> nodes,
                                                          std::uint64_t node, std::uint64_t n,
                                                          const ActionListMap& strategy_sum,
                                                          const NodeComboMap<double>& den);

// True when no hero combo has a den above 1e-18 at the root.
bool root_uniform(std::uint64_t root, std::uint64_t n_hero, const NodeComboMap<double>& hero_den);

// (fold, continue) of villain combo c against the hero's first Bet of size
// index b at `node`; (0.5, 0.5) when there is no such bet or answer node.
std::pair<double, double> villain_fold_continue(std::span<const TreeNode> nodes, std::uint64_t node,
                                                std::uint64_t b, std::uint64_t c,
                                                const AverageStrategyMap& villain);

// Per villain combo, one (fold, continue) pair per bet size, at the root.
std::vector<std::vector<std::pair<double, double>>> villain_bet_responses(
    std::span<const TreeNode> nodes, std::uint64_t root, std::uint64_t n_villain,
    std::size_t n_sizes, const AverageStrategyMap& villain);

// "check", "fold", "call", "bet_{i}", "raise_{i}".
std::string river_action_key(const Action& action);

// "Check", "Fold", "Call", and "Bet{100 x size, no decimals, ties to even}"
// for bets and raises alike.
std::vector<std::string> river_display_labels(std::span<const Edge> edges,
                                              std::span<const double> sizes);

}  // namespace tevlo
