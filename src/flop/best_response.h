// Best responses and exploitability of a solved multi-street tree. One walk
// per player gives the best-response counterfactual value of every combo of
// that player at once; the other player keeps his average strategy. Chance,
// terminal and pruning rules are those of the EV walk (strategy_ev.h).
#pragma once

#include <cstdint>
#include <span>

#include "flop/cfr_storage.h"
#include "river/equity_matrix.h"
#include "river/river_tree.h"

namespace tevlo {

// Chips, per unit of possible-pair weight. hero_avg_ev + villain_avg_ev is
// the pot; exploitability = hero_br_gain + villain_br_gain.
struct FlopExploitabilityResult {
    double hero_avg_ev = 0.0;
    double villain_avg_ev = 0.0;
    double hero_br_ev = 0.0;
    double villain_br_ev = 0.0;
    double exploitability = 0.0;
    double hero_br_gain = 0.0;
    double villain_br_gain = 0.0;
};

// Arguments as avg_strategy_ev, with one value list out (zero-filled by the
// caller). At his own decisions the responding player takes, per combo, the
// largest child value (a maximum that is not finite becomes 0), with both
// reaches passed down unchanged; at the other player's decisions that
// player's average strategy scales his reach and the values are summed.
// With no combos for the responding player nothing is written.
void flop_best_response_hero(std::uint64_t node, std::span<const TreeNode> nodes,
                             std::span<const double> hero_reach, std::span<const double> villain_reach,
                             std::span<double> hero_values, std::span<const EquityMatrix> runout_matrices,
                             std::uint64_t stride, const EquityMatrix& matrix,
                             std::span<const EquityMatrix> first_card_matrices, bool first_card_dealt,
                             std::uint64_t first_index, const CfrStorage& storage);

void flop_best_response_villain(std::uint64_t node, std::span<const TreeNode> nodes,
                                std::span<const double> hero_reach, std::span<const double> villain_reach,
                                std::span<double> villain_values,
                                std::span<const EquityMatrix> runout_matrices, std::uint64_t stride,
                                const EquityMatrix& matrix, std::span<const EquityMatrix> first_card_matrices,
                                bool first_card_dealt, std::uint64_t first_index, const CfrStorage& storage);

// The same walks under their short names.
inline constexpr auto* hero_best_response = &flop_best_response_hero;
inline constexpr auto* villain_best_response = &flop_best_response_villain;

// Sum of hero weight x villain weight over the pairs that can meet on the
// matrix's board.
double possible_pair_weight(const EquityMatrix& m);

// Walks the whole tree from its root with the flop matrix's weights as the
// reaches: the average EVs, then (unless no pair can meet) both best
// responses, all divided by the possible-pair weight W of the flop matrix
// (from the ranges alone, so that hero_avg_ev + villain_avg_ev = pot is a
// real check). With W at most 1e-18 the result is {0, pot, 0, pot, 0, 0, 0}.
FlopExploitabilityResult flop_exploitability(const GameTree& tree, std::span<const EquityMatrix> river_matrices,
                                             std::uint64_t rivers_per_turn, const EquityMatrix& flop_matrix,
                                             std::span<const EquityMatrix> turn_matrices,
                                             const CfrStorage& storage, double pot);

}  // namespace tevlo
