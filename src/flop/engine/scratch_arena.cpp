#include "flop/engine/scratch_arena.h"

#include <algorithm>
#include <cstring>

namespace tevlo {
namespace {

ScratchBlock make_block(std::size_t cells) {
    // Slices are zeroed when taken, so the block itself need not be.
    return {std::make_unique_for_overwrite<double[]>(cells), cells};
}

double* take_cells(ScratchArena& a, std::size_t n) {
    if (a.blocks.empty()) a.blocks.push_back(make_block(std::max(n, kScratchCells)));
    if (a.used + n > a.blocks[a.block].size) {
        // Move to the next block; blocks past the top are free, so one that
        // is too small is replaced.
        const std::size_t next = a.block + 1;
        const std::size_t want = std::max(n, a.blocks.front().size);
        if (next == a.blocks.size()) {
            a.blocks.push_back(make_block(want));
        } else if (a.blocks[next].size < n) {
            a.blocks[next] = make_block(want);
        }
        a.block = next;
        a.used = 0;
    }
    double* p = a.blocks[a.block].cells.get() + a.used;
    a.used += n;
    return p;
}

// One pool per thread: a nested walk on the same thread (a task run while
// its thread waits) takes another arena from it.
std::vector<ScratchArena>& thread_pool() {
    thread_local std::vector<ScratchArena> pool;
    return pool;
}

// Arenas kept per thread; more are freed on release.
constexpr std::size_t kPooledArenas = 4;

}  // namespace

ScratchArena new_scratch_arena(std::size_t cells) {
    ScratchArena a;
    a.blocks.push_back(make_block(std::max<std::size_t>(cells, 1)));
    return a;
}

std::span<double> scratch_take(ScratchArena& a, std::size_t n) {
    if (n == 0) return {};
    double* p = take_cells(a, n);
    std::memset(p, 0, n * sizeof(double));
    return {p, n};
}

std::span<double> scratch_take_uninit(ScratchArena& a, std::size_t n) {
    if (n == 0) return {};
    return {take_cells(a, n), n};
}

ScratchArena borrow_scratch_arena() {
    std::vector<ScratchArena>& pool = thread_pool();
    if (pool.empty()) return new_scratch_arena();
    ScratchArena a = std::move(pool.back());
    pool.pop_back();
    return a;
}

void release_scratch_arena(ScratchArena&& a) {
    std::vector<ScratchArena>& pool = thread_pool();
    if (pool.size() >= kPooledArenas || a.blocks.empty()) return;
    a.block = 0;
    a.used = 0;
    pool.push_back(std::move(a));
}

ScratchArena& thread_scratch_arena() {
    thread_local ScratchArena arena = new_scratch_arena();
    return arena;
}

std::span<float> scratch_take_f32(ScratchArena& a, std::size_t n) {
    if (n == 0) return {};
    const std::size_t cells = (n + 1) / 2;
    double* p = take_cells(a, cells);
    std::memset(p, 0, cells * sizeof(double));
    return {reinterpret_cast<float*>(p), n};
}

void trim_thread_scratch() {
    ScratchArena& own = thread_scratch_arena();
    if (own.blocks.size() > 1) own.blocks.resize(1);
    own.block = 0;
    own.used = 0;
    std::vector<ScratchArena>().swap(thread_pool());
}

}  // namespace tevlo
