// A terminal node's values for one side from the device's products, shared by
// the walks that hand their terminals to the GPU.
#pragma once

#include <cstdint>
#include <span>

#include "flop/engine/engine_walk.h"

namespace tevlo {

struct GpuContext;
struct GpuMatrixSet;

// One side's values at a terminal node from the device's products against the
// opponent's reach (output overwritten); false when the node's matrix is not
// on the device or a device call fails, so the processor takes over.
bool gpu_side_terminal(const GpuContext& gpu, const GpuMatrixSet& matrices, std::uint64_t stride,
                       const TreeNode& tn, const At& at, bool hero, std::span<const double> opp,
                       std::span<double> values);

}  // namespace tevlo
