/*
 * Copies the solve's equity matrices into device buffers. Each matrix becomes two sides: the
 * hero's rows from equity and overlap, and the villain's rows from their transposes, each side
 * held in two float storage buffers. Buffers come from a shared pool when one is given. Memory the
 * host cannot map is filled through a staging buffer copied under the context's lock.
 * preupload_gpu_matrices fills a set in root, turn, runout order, and gpu_matrix_at maps a
 * context's card positions back to an entry of that set.
 */
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

#include "common/console.h"
#include "flop/gpu/gpu_context.h"

namespace tevlo {
namespace {

// A read-only shader buffer holding `values`. Memory the host cannot see is
// filled through a temporary host buffer and a device copy.
bool upload_floats(const GpuContext& ctx, const std::vector<float>& values, const char* label, GpuMemoryPool* pool,
                   GpuBuffer& out) {
    const std::uint64_t bytes = values.size() * sizeof(float);
    const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    const bool made = pool != nullptr
                          ? create_pooled_gpu_buffer(*pool, bytes, usage, label, out)
                          : create_gpu_buffer(ctx.physical, ctx.device, bytes, usage, GpuMemory::Device, label, out);
    if (!made) return false;
    name_gpu_buffer(ctx, out);
    // Host-visible memory is written in place and needs no device copy; the bytes guard keeps
    // memcpy from running on an empty vector's data pointer.
    if (out.mapped != nullptr) {
        if (bytes > 0) std::memcpy(out.mapped, values.data(), bytes);
        return true;
    }
    GpuBuffer host;
    if (!create_gpu_buffer(ctx.physical, ctx.device, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, GpuMemory::HostWrite,
                           "upload", host))
        return false;
    if (bytes > 0) std::memcpy(host.mapped, values.data(), bytes);
    // The lock serialises this copy with whole dispatches on the shared device, and a context
    // already marked failed refuses further work.
    std::lock_guard<std::mutex> guard(ctx.lock);
    if (ctx.failed.load()) return false;
    if (!copy_to_device_buffer(ctx, host, out)) {
        // The failure flag stays set, so every later upload and dispatch on this context gives up
        // early.
        ctx.failed.store(true);
        return false;
    }
    return true;
}

bool upload_side(const GpuContext& ctx, const std::vector<float>& equity, const std::vector<float>& overlap,
                 std::uint64_t rows, std::uint64_t cols, GpuMemoryPool* pool, GpuMatrixSide& side) {
    // These narrowing casts hold because upload_gpu_matrix has already checked both counts against
    // the 32-bit maximum.
    side.n_rows = static_cast<std::uint32_t>(rows);
    side.n_cols = static_cast<std::uint32_t>(cols);
    return upload_floats(ctx, equity, "equity", pool, side.equity) &&
           upload_floats(ctx, overlap, "overlap", pool, side.overlap);
}

}  // namespace

bool upload_gpu_matrix(const GpuContext& ctx, const EquityMatrix& m, GpuMatrix& out, GpuMemoryPool* pool) {
    // Cleared first so that any failure below leaves an empty matrix in out.
    out = GpuMatrix{};
    const std::uint64_t h = m.hero_count, v = m.villain_count;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Each count is checked on its own before the product, so h * v cannot wrap in 64 bits; the
    // element count of every buffer must also fit in 32 bits.
    if (h > kMax || v > kMax || h * v > kMax) return false;
    const std::uint64_t n = h * v;
    if (m.equity.size() != n || m.overlap.size() != n || m.equity_t.size() != n || m.overlap_t.size() != n)
        return false;
    if (ctx.failed.load()) return false;
    GpuMatrix g;
    // The villain side takes the transposed matrices with rows and columns swapped (v by h). Both
    // sides are built into a local, so out changes only when both succeed.
    if (!upload_side(ctx, m.equity, m.overlap, h, v, pool, g.hero_rows) ||
        !upload_side(ctx, m.equity_t, m.overlap_t, v, h, pool, g.villain_rows))
        return false;
    out = std::move(g);
    return true;
}

std::unique_ptr<GpuMatrixSet> preupload_gpu_matrices(const GpuContext& ctx, std::span<const EquityMatrix> runouts,
                                                     std::span<const EquityMatrix> turns,
                                                     const EquityMatrix& root) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t count = runouts.size() + turns.size() + 1;
    console_outf("   [GPU] Pre-uploading {} matrices to VRAM ({:.1f} MB)...", count,
                 gpu_preupload_megabytes(count, root.hero_count, root.villain_count));

    auto set = std::make_unique<GpuMatrixSet>();
    // The pool needs the device handles before the first pooled buffer is made.
    GpuMemoryPool* pool = &set->pool;
    pool->physical = ctx.physical;
    pool->device = ctx.device;
    bool ok = upload_gpu_matrix(ctx, root, set->root_gpu, pool);
    set->turn_gpu.resize(turns.size());
    // ok stops the loops at the first failure, and the entries after it stay default.
    for (std::size_t i = 0; ok && i < turns.size(); ++i)
        ok = upload_gpu_matrix(ctx, turns[i], set->turn_gpu[i], pool);
    set->runout_gpu.resize(runouts.size());
    for (std::size_t i = 0; ok && i < runouts.size(); ++i)
        ok = upload_gpu_matrix(ctx, runouts[i], set->runout_gpu[i], pool);
    if (!ok) {
        console_err("   [GPU] Pre-upload failed — terminal products run on the CPU");
        // A null set makes the traversal run every terminal product on the processor.
        return nullptr;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    console_outf("   [GPU] Pre-upload complete: {} runout + {} turn + 1 base in {}ms", runouts.size(), turns.size(),
                 ms.count());
    return set;
}

const GpuMatrix* gpu_matrix_at(const GpuMatrixSet& set, std::optional<std::uint64_t> first,
                               std::optional<std::uint64_t> second, std::uint64_t stride) {
    if (!first) return &set.root_gpu;
    // An out-of-range index gives nullptr, which gpu_side_terminal reports as false.
    if (!second) return *first < set.turn_gpu.size() ? &set.turn_gpu[*first] : nullptr;
    // Positions come from card indices, far below any overflow.
    const std::uint64_t pos = *first * stride + *second;
    return pos < set.runout_gpu.size() ? &set.runout_gpu[pos] : nullptr;
}

}  // namespace tevlo
