// The GPU side of the flop solve: the open device and the device copies of
// the solve's equity matrices. Both live for one flop solve; drop the matrix
// set before the context it was uploaded to.
//
// The traversal takes them as optional pointers; with either one null every
// terminal product runs on the processor kernels. Every device call reports
// failure instead of throwing, so the caller can fall back to the processor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "flop/gpu/gpu_buffer.h"
#include "river/equity_matrix.h"

namespace tevlo {

// The open GPU device with its queue, pipeline and work buffers, behind one
// mutex that serialises whole dispatches.
struct GpuContext;

// One orientation of a matrix on the device: n_rows x n_cols single-precision
// floats, row-major, read-only to the shader.
struct GpuMatrixSide {
    GpuBuffer equity;   // "equity"
    GpuBuffer overlap;  // "overlap"
    std::uint32_t n_rows = 0;
    std::uint32_t n_cols = 0;
};

// hero_rows: equity / overlap, h x v. villain_rows: equity_t / overlap_t,
// v x h (still the hero's share).
struct GpuMatrix {
    GpuMatrixSide hero_rows;
    GpuMatrixSide villain_rows;
};

// Device copies of the flop matrix, of every turn matrix and of every runout
// matrix, in the positions of the processor-side lists.
struct GpuMatrixSet {
    GpuMemoryPool pool;  // first, so it is released after the buffers bound into it
    std::vector<GpuMatrix> runout_gpu;
    std::vector<GpuMatrix> turn_gpu;
    GpuMatrix root_gpu;
};

// Only a discrete GPU is worth the transfers; tests open any device.
enum class GpuAdapterPolicy { DiscreteOnly, AnyDevice };

struct GpuContextDeleter {
    void operator()(GpuContext* ctx) const;
};
using GpuContextPtr = std::unique_ptr<GpuContext, GpuContextDeleter>;

// The hero x villain combo count of a flop solve against which the GPU is
// weighed.
inline constexpr std::uint64_t kGpuDispatchThreshold = 2500;

// The set-up uploads the matrices from the threshold on ...
constexpr bool gpu_preupload_wanted(std::uint64_t h, std::uint64_t v) { return h * v >= kGpuDispatchThreshold; }
// ... and the traversal sends every terminal of the solve to the device only
// above it, so at exactly the threshold the uploaded matrices stay unused.
constexpr bool gpu_takes_terminals(std::uint64_t h, std::uint64_t v) { return h * v > kGpuDispatchThreshold; }

// False when the PCI bus, as sysfs shows it, holds no display controller: then
// no discrete GPU exists, and the normal open does not load the Vulkan drivers
// (tens of MB of software and vendor libraries that stay mapped) at all. True
// when there is one or the bus cannot be read.
bool may_hold_a_gpu();

// Null when no suitable device is found or it cannot be set up. Prints the
// "[GPU]" lines of the choice. Blocks while the device is created.
GpuContextPtr open_gpu_device(GpuAdapterPolicy policy = GpuAdapterPolicy::DiscreteOnly);

// The device copy of one matrix; false when the matrix is malformed or the
// device refuses the buffers. With a pool the buffers are bound into its
// blocks (and must be dropped before it), else each has its own memory.
bool upload_gpu_matrix(const GpuContext& ctx, const EquityMatrix& m, GpuMatrix& out,
                       GpuMemoryPool* pool = nullptr);

// Uploads the root, then the turn matrices, then the runout matrices, printing
// the pre-upload lines. Null on failure (after a "[GPU]" line saying so).
std::unique_ptr<GpuMatrixSet> preupload_gpu_matrices(const GpuContext& ctx,
                                                     std::span<const EquityMatrix> runouts,
                                                     std::span<const EquityMatrix> turns,
                                                     const EquityMatrix& root);

// The copy of the board a walk is on: the root with no card dealt, the turn
// copy with the first card, the runout copy at first x stride + second with
// both. Null when that position is past the end of its list.
const GpuMatrix* gpu_matrix_at(const GpuMatrixSet& set, std::optional<std::uint64_t> first,
                               std::optional<std::uint64_t> second, std::uint64_t stride);

// eq_out[r] = sum_c equity[r][c] * reach[c] and ol_out[r] likewise with
// overlap, for r < n_rows, in single precision on the device. reach holds
// n_cols entries, ol_out n_rows; eq_out n_rows, or none when only the overlap
// sums are wanted. Thread-safe: whole calls run one after another. False, with
// the outputs unspecified, on a size mismatch or a device failure; after a
// device failure every later call fails at once.
[[nodiscard]] bool gpu_dual_dot(const GpuContext& ctx, const GpuMatrixSide& side,
                                std::span<const double> reach, std::span<double> eq_out,
                                std::span<double> ol_out);

// Workgroups of 64 rows: (n_rows + 63) / 64.
std::uint32_t gpu_workgroup_count(std::uint32_t n_rows);

// Megabytes the pre-upload reports for `count` matrices of h x v combos.
double gpu_preupload_megabytes(std::uint64_t count, std::uint64_t h, std::uint64_t v);

// The context's work-buffer state, for checks and diagnostics.
struct GpuScratchState {
    std::uint64_t row_capacity = 0;
    std::uint64_t col_capacity = 0;
    std::uint64_t reach_bytes = 0;
    std::uint64_t eq_out_bytes = 0;
    std::uint64_t ol_out_bytes = 0;
    std::uint64_t staging_bytes = 0;
    std::uint64_t generation = 0;             // how many times the growable buffers were replaced
    std::uint32_t last_workgroup_count = 0;   // of the last dispatch
};
GpuScratchState gpu_scratch_state(const GpuContext& ctx);

}  // namespace tevlo
