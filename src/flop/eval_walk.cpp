/*
 * Shared checks and per-node helpers for the evaluation walks over a solved multi-street tree.
 * Entry is checked once with check_eval_entry; eval_node then bounds-checks each node index. At a
 * chance node, chance_child_board carries the deal position down, picking the matrix of the child.
 * At a decision node, strategy_rows_of fills each combo's average-strategy row from the walk's
 * scratch arena. Below a chance node, scale_by_child_count turns the sum over its children into an
 * average, using chance_divisor.
 */
#include "flop/eval_walk.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "flop/deal_matrices.h"

namespace tevlo {

void check_eval_entry(std::string_view who, std::span<const TreeNode> nodes, const CfrStorage& storage,
                      const EquityMatrix& matrix, std::span<const EquityMatrix> first_card,
                      std::span<const EquityMatrix> runouts, std::size_t hero_len, std::size_t villain_len) {
    // Storage is checked against the tree first, then the matrix shapes, then the caller's list
    // lengths, so the first mismatch found is the one reported.
    check_storage_fits(who, storage, nodes.size());
    check_walk_shapes(who, storage, matrix, first_card, runouts);
    if (hero_len != storage.n_hero || villain_len != storage.n_villain)
        throw std::invalid_argument(fmt::format("{}: reach and value lists must hold {} hero and {} villain entries",
                                                who, storage.n_hero, storage.n_villain));
}

const TreeNode& eval_node(const EvalWalk& w, std::uint64_t node) {
    if (node >= w.nodes.size())
        throw std::out_of_range(fmt::format("node {} outside a tree of {} nodes", node, w.nodes.size()));
    return w.nodes[node];
}

bool side_idle(std::span<const double> reach) {
    // With no units a side counts as idle, so an empty reach list never takes part in a walk.
    if (reach.empty()) return true;
    double s = 0.0;
    for (double x : reach) s += x;
    return s < kIdleReach;
}

const EquityMatrix& chance_child_board(const EvalWalk& w, const EquityMatrix& current, DealPosition at,
                                       std::uint64_t c, DealPosition& child_at) {
    child_at.first_card_dealt = true;
    // At the second deal the first index is kept, and the runout matrix is looked up from that
    // first index, the stride and c; at the first deal, c itself becomes the first index.
    if (at.first_card_dealt) {
        child_at.first_index = at.first_index;
        return runout_matrix(w.runouts, w.stride, at.first_index, c, current);
    }
    child_at.first_index = c;
    return first_card_matrix(w.first_card, c, current);
}

std::span<double> strategy_rows_of(EvalWalk& w, std::uint64_t node, bool hero, std::size_t k) {
    const std::size_t n = hero ? w.h : w.v;
    // Rows are combo-major: combo c's k action weights sit at c*k through c*k+k-1 of one block
    // taken from the arena.
    std::span<double> rows = scratch_take(w.arena, n * k);
    if (k == 0) return rows;
    for (std::size_t c = 0; c < n; ++c) {
        // Zero-filled rows: actions the tables do not supply keep 0.
        average_strategy_into(w.storage, node, c, hero, rows.subspan(c * k, k));
    }
    return rows;
}

double chance_divisor(std::size_t n, bool deals_river) {
    // Only the exact full-deck counts are reduced: a turn deal of 49 gives 45 and a river deal of
    // 48 gives 44, while a turn deal of 48 stays 48.
    const bool full_deck = n == (deals_river ? 48u : 49u);
    return static_cast<double>(full_deck ? n - 4 : n);
}

void scale_by_child_count(std::span<double> sums, std::size_t n, bool deals_river) {
    if (n == 0) {
        // No card to deal: nothing is won or lost below this node.
        for (double& x : sums) x = 0.0;
        return;
    }
    // Example: a summed value of 90 over 49 turn cards becomes 90 * (1/45) = 2.
    const double inv = 1.0 / chance_divisor(n, deals_river);
    for (double& x : sums) x = inv * x;
}

}  // namespace tevlo
