// One CFR+ iteration over a multi-street solve: a single walk from the root
// that updates both players' regrets and, once t exceeds the warm-up, their
// linearly weighted strategy sums (weight t). The flop solve runs it for its
// bucketed warm start and its main loop, the turn solve for its loop.
//
// Chance nodes visit every child, or with sampling a block of them (see
// chance_visit); children may run on the worker pool, and every sum is formed
// in a fixed order, so results do not depend on the thread count. Nothing is
// allocated once each thread's scratch arena has grown to its size.
#pragma once

#include <cstdint>

#include "flop/tables/cfr_tables.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {

struct GpuContext;
struct GpuMatrixSet;

struct CfrIteration {
    std::uint64_t t = 1;  // 1-based
    std::uint64_t warmup = 0;
    bool sample = false;
    bool timed = true;  // time the terminals for the profile counters
    // Optional GPU products for the terminals of a solve with more than
    // kGpuDispatchThreshold hero x villain combos (combo units only).
    const GpuContext* gpu = nullptr;
    const GpuMatrixSet* gpu_matrices = nullptr;
};

// Returns early, normally, when solve_cancel_requested is seen (nodes entered
// after it contribute nothing).
void cfr_iteration(const Engine& e, CfrTables& tables, const CfrIteration& it);

}  // namespace tevlo
