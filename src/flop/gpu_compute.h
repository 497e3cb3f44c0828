// The GPU side of the flop solve: the open device and the device copies of
// the solve's equity matrices. Both live for one flop solve.
//
// The traversal takes them as optional pointers; with either one null every
// terminal product runs on the processor kernels.
#pragma once

namespace tevlo {

// The open GPU device with its queue, pipeline and work buffers, behind one
// mutex that serialises whole dispatches.
struct GpuContext;

// Device copies of the flop matrix, of every turn matrix and of every runout
// matrix, in the positions of the processor-side lists.
struct GpuMatrixSet;

}  // namespace tevlo
