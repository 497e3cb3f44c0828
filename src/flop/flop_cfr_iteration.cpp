/*
 * Runs one CFR iteration from a given root with fresh per-call state. Value lists sized by the
 * root matrix and a pooled scratch arena are made locally, the deal context is set from
 * first_card_dealt, and cfr_traverse does the whole walk and all storage updates; nothing computed
 * here is returned.
 */
#include "flop/flop_cfr_iteration.h"

#include <vector>

#include "flop/cfr_traverse.h"
#include "flop/scratch_arena.h"

namespace tevlo {

void flop_cfr_iteration(std::uint64_t t, std::uint64_t warmup, std::uint64_t root, const GameTree& tree,
                        std::span<const EquityMatrix> runout_matrices, std::uint64_t stride,
                        const EquityMatrix& root_matrix, std::span<const EquityMatrix> first_card_matrices,
                        CfrStorage& storage, bool sample_runouts, bool first_card_dealt,
                        const GpuContext* gpu, const GpuMatrixSet* gpu_matrices) {
    // Value lists are sized by the root matrix's combo counts; cfr_traverse writes the root values
    // here and they are dropped on return.
    std::vector<double> hero_values(root_matrix.hero_count, 0.0);
    std::vector<double> villain_values(root_matrix.villain_count, 0.0);
    // A new arena per call, so no scratch memory is kept between iterations.
    PooledScratchArena arena;
    RunoutContext context;
    // A root already past the first deal is placed at first-card child 0, so runout lookups below
    // use that child's row of the runout matrices.
    if (first_card_dealt) context.turn_index = 0;
    cfr_traverse(root, tree, root_matrix.hero_weights, root_matrix.villain_weights, hero_values,
                 villain_values, runout_matrices, stride, root_matrix, first_card_matrices, storage, t,
                 warmup, context, sample_runouts, arena.arena, gpu, gpu_matrices);
}

}  // namespace tevlo
