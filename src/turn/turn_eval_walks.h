// Evaluation walks of a solved turn tree: both players' values under their
// average strategies, and each player's best-response values. Child k of a
// river-dealing Chance node plays on river_matrices[k] (the node's own
// matrix past the list's end). Values are counterfactual: weighted by the
// opponent's reach, not normalised. Output lists are zero-filled by the
// caller and as long as the storage's combo counts.
#pragma once

#include <cstdint>
#include <span>

#include "flop/cfr_storage.h"
#include "river/equity_matrix.h"
#include "river/river_tree.h"

namespace tevlo {

void turn_strategy_ev(std::uint64_t node, std::span<const TreeNode> nodes, std::span<const double> hero_reach,
                      std::span<const double> villain_reach, std::span<const EquityMatrix> river_matrices,
                      const EquityMatrix& matrix, const CfrStorage& storage, std::span<double> hero_values,
                      std::span<double> villain_values);

void turn_hero_best_response(std::uint64_t node, std::span<const TreeNode> nodes,
                             std::span<const double> hero_reach, std::span<const double> villain_reach,
                             std::span<const EquityMatrix> river_matrices, const EquityMatrix& matrix,
                             const CfrStorage& storage, std::span<double> hero_values);

void turn_villain_best_response(std::uint64_t node, std::span<const TreeNode> nodes,
                                std::span<const double> hero_reach, std::span<const double> villain_reach,
                                std::span<const EquityMatrix> river_matrices, const EquityMatrix& matrix,
                                const CfrStorage& storage, std::span<double> villain_values);

}  // namespace tevlo
