// One CFR+ iteration over a multi-street tree: a single walk from the root
// that updates both players' regrets and, once t exceeds the warm-up, their
// strategy and reach sums (weight t). The flop solve runs it for its
// bucketed warm start and its main loop, the turn solve for its loop.
#pragma once

#include <cstdint>
#include <span>

#include "flop/cfr_storage.h"
#include "flop/gpu_compute.h"
#include "river/equity_matrix.h"
#include "river/river_tree.h"

namespace tevlo {

// t is 1-based; it weighs the averaging and picks the sampled block of
// chance children when sample_runouts is set. The root matrix's weight
// vectors are the players' reaches at the root and its combo counts the
// tables' row counts. first_card_matrices hold one matrix per child of the
// first chance node below the root; runout_matrices one per pair of dealt
// cards at first index x stride + second index. first_card_dealt is set when
// the root lies after the first deal (the turn solve: its root is card 0 of
// the first-card list). The values computed at the root are discarded; the
// storage is updated in place. Returns early, normally, when a cancel is
// seen. Throws std::invalid_argument when the storage or a matrix does not
// fit the tree and the root matrix.
void flop_cfr_iteration(std::uint64_t t, std::uint64_t warmup, std::uint64_t root, const GameTree& tree,
                        std::span<const EquityMatrix> runout_matrices, std::uint64_t stride,
                        const EquityMatrix& root_matrix, std::span<const EquityMatrix> first_card_matrices,
                        CfrStorage& storage, bool sample_runouts, bool first_card_dealt,
                        const GpuContext* gpu = nullptr, const GpuMatrixSet* gpu_matrices = nullptr);

}  // namespace tevlo
