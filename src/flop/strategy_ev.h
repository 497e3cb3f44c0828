// The EV walk of a solved multi-street tree: every combo's counterfactual
// value from a node on when both players follow their average strategies
// (average_strategy), every chance card is dealt with equal weight and the
// terminals pay by the matrix of the cards dealt so far.
//
// The hero value of combo i sums, over the villain combos j, villain_reach[j]
// times the hero's expected net payoff against j; the hero's own reach of i
// does not count (his strategy below the node does). The villain's values are
// the mirror image. Payoffs are the chips at the end net of what the player
// put in over the tree's streets.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "flop/cfr_storage.h"
#include "river/equity_matrix.h"
#include "river/river_tree.h"

namespace tevlo {

// Fills hero_values and villain_values (zero-filled by the caller, as long as
// the storage's combo counts). matrix is the board of `node`. While
// first_card_dealt is clear, child c of a chance node plays on
// first_card_matrices[c] and becomes the first index; once it is set, child
// c plays on runout_matrices[first_index x stride + c]. A position past the
// end of its list keeps the current matrix. Both reaches summing below 1e-10
// leave the values untouched. Sequential, read-only. Throws
// std::invalid_argument when the lists do not fit the storage.
void avg_strategy_ev(std::uint64_t node, std::span<const TreeNode> nodes, std::span<const double> hero_reach,
                     std::span<const double> villain_reach, std::span<double> hero_values,
                     std::span<double> villain_values, std::span<const EquityMatrix> runout_matrices,
                     std::uint64_t stride, const EquityMatrix& matrix,
                     std::span<const EquityMatrix> first_card_matrices, bool first_card_dealt,
                     std::uint64_t first_index, const CfrStorage& storage);

// value / divisor in double precision, narrowed.
std::vector<float> scale_to_f32(std::span<const double> values, double divisor);

}  // namespace tevlo
