// Which equity matrix a chance child is played on, and the shape checks every
// walk makes once at its entry.
//
// A walk carries the matrix of its current board and two read-only lists:
// the first-card matrices (one per child of the first chance node below the
// root: the turn cards of a flop tree) and the runout matrices (one per pair
// of dealt cards, at first index x stride + second index). A position past the
// end of its list keeps the current matrix.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "flop/cfr_storage.h"
#include "river/equity_matrix.h"

namespace tevlo {

inline const EquityMatrix& first_card_matrix(std::span<const EquityMatrix> first_card,
                                             std::uint64_t child, const EquityMatrix& current) {
    return child < first_card.size() ? first_card[child] : current;
}

inline const EquityMatrix& runout_matrix(std::span<const EquityMatrix> runouts, std::uint64_t stride,
                                         std::uint64_t first_index, std::uint64_t child,
                                         const EquityMatrix& current) {
    const std::uint64_t pos = first_index * stride + child;
    return pos < runouts.size() ? runouts[pos] : current;
}

// Throws std::invalid_argument naming `who` unless every matrix has the
// hero x villain shape of the storage, with complete lists and weights.
void check_walk_shapes(std::string_view who, const CfrStorage& storage, const EquityMatrix& current,
                       std::span<const EquityMatrix> first_card, std::span<const EquityMatrix> runouts);

// Throws std::invalid_argument naming `who` unless the storage was laid out
// for a tree of this many nodes.
void check_storage_fits(std::string_view who, const CfrStorage& storage, std::size_t node_count);

}  // namespace tevlo
