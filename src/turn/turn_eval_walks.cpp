/*
 * Provides three turn-level wrappers over the flop engine's walks: the average-strategy EV and the
 * two best responses. Each passes the river matrices' count as the stride, then an empty argument,
 * true and 0 in the same positions. This makes the three walks read the turn tree alike.
 */
#include "turn/turn_eval_walks.h"

#include "flop/best_response.h"
#include "flop/strategy_ev.h"

namespace tevlo {

// The turn tree is the multi-street engine's tree seen from below its first
// deal: every Chance node deals the river, read at first index 0 with the
// river card count as stride.

void turn_strategy_ev(std::uint64_t node, std::span<const TreeNode> nodes, std::span<const double> hero_reach,
                      std::span<const double> villain_reach, std::span<const EquityMatrix> river_matrices,
                      const EquityMatrix& matrix, const CfrStorage& storage, std::span<double> hero_values,
                      std::span<double> villain_values) {
    // The engine function takes both value spans before the matrices, unlike this wrapper's order.
    avg_strategy_ev(node, nodes, hero_reach, villain_reach, hero_values, villain_values, river_matrices,
                    river_matrices.size(), matrix, {}, true, 0, storage);
}

void turn_hero_best_response(std::uint64_t node, std::span<const TreeNode> nodes,
                             std::span<const double> hero_reach, std::span<const double> villain_reach,
                             std::span<const EquityMatrix> river_matrices, const EquityMatrix& matrix,
                             const CfrStorage& storage, std::span<double> hero_values) {
    // Only hero values are filled; the villain side is read solely through its reach.
    hero_best_response(node, nodes, hero_reach, villain_reach, hero_values, river_matrices, river_matrices.size(),
                       matrix, {}, true, 0, storage);
}

void turn_villain_best_response(std::uint64_t node, std::span<const TreeNode> nodes,
                                std::span<const double> hero_reach, std::span<const double> villain_reach,
                                std::span<const EquityMatrix> river_matrices, const EquityMatrix& matrix,
                                const CfrStorage& storage, std::span<double> villain_values) {
    // This mirrors the hero walk with the villain values span in the same position.
    villain_best_response(node, nodes, hero_reach, villain_reach, villain_values, river_matrices,
                          river_matrices.size(), matrix, {}, true, 0, storage);
}

}  // namespace tevlo
