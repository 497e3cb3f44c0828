// The recursive CFR+ walk of a multi-street tree (flop or turn solve). One
// call from the root updates both players: the counterfactual values of every
// visited node, the CFR+ regrets of both players' decision nodes and, after
// the warm-up, their linearly weighted strategy and reach sums.
//
// Values are counterfactual: hero_values[i] sums, over the villain combos j,
// villain_reach[j] times the hero's net payoff against j, weighted by both
// players' current strategies below the node and averaged over the visited
// chance children; it is not scaled by the hero's own reach of i.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "flop/cfr_storage.h"
#include "flop/gpu_compute.h"
#include "flop/scratch_arena.h"
#include "river/equity_matrix.h"
#include "river/river_tree.h"

namespace tevlo {

// Where a walk stands in the deal: the ordinal of the turn card and of the
// river card dealt on the path so far, and whether it runs inside a parallel
// task of a turn-dealing node (below which nothing fans out again). The flop
// root starts at {none, none, false}; a tree rooted after the turn deal (the
// turn solve) at {0, none, false}, so its chance nodes deal the river.
struct RunoutContext {
    std::optional<std::uint64_t> turn_index;
    std::optional<std::uint64_t> river_index;
    bool in_parallel_task = false;
};

// The block of chance children one iteration visits: offset + j * stride for
// j = 0 .. block_size - 1, keeping those below child_count, ascending.
std::vector<std::uint64_t> sampled_runout_indices(std::uint64_t offset, std::uint64_t stride,
                                                  std::uint64_t block_size, std::uint64_t child_count);

// Children of a chance node that iteration t visits: with block sampling on
// and more than 8 children, L = (m + 7) / 8 and the block at offset t mod L;
// otherwise all of them.
std::vector<std::uint64_t> visited_chance_children(std::uint64_t child_count, std::uint64_t t,
                                                   bool block_mccfr);

// Evaluates `node` and writes both players' values (the value vectors must
// be zero-filled, of the matrix's hero and villain lengths). Skips nodes whose
// hero and villain reach both sum below 1e-7, and every node entered while
// solve_cancel_requested is set, leaving their values untouched. Chance
// children may run on the worker pool; results do not depend on the thread
// count. Adds to traversal_counters.
//
// matrix is the board of `node`; turn_matrices hold one matrix per turn card
// and runout_matrices one per (turn card, river card) at turn x
// rivers_per_turn + river. The storage must have been built for this tree
// with the matrix's combo counts. Throws std::invalid_argument when the
// shapes disagree.
//
// With a GPU context and matrix set, terminal products larger than the
// dispatch threshold run on the GPU (falling back to the processor kernels when
// a device call fails); otherwise they run on the processor.
void cfr_traverse(std::uint64_t node, const GameTree& tree, std::span<const double> hero_reach,
                  std::span<const double> villain_reach, std::span<double> hero_values,
                  std::span<double> villain_values, std::span<const EquityMatrix> runout_matrices,
                  std::uint64_t rivers_per_turn, const EquityMatrix& matrix,
                  std::span<const EquityMatrix> turn_matrices, CfrStorage& storage, std::uint64_t t,
                  std::uint64_t warmup, RunoutContext context, bool block_mccfr, ScratchArena& arena,
                  const GpuContext* gpu = nullptr, const GpuMatrixSet* gpu_matrices = nullptr);

// The same walk under the name the flop solve's iteration uses.
inline constexpr auto* flop_traverse = &cfr_traverse;

}  // namespace tevlo
