// A stack of double-precision cells from which the multi-street walks take
// their temporary vectors, so that no node allocates.
//
// A node notes the top on entry (scratch_mark), takes zero-filled slices and
// resets the top to its mark before it returns. When a request does not fit
// in what is left, a further block at least as large as the request is used,
// so slices already handed out never move and never overlap.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace tevlo {

// Cells every root call and every parallel task starts with (2 MiB).
inline constexpr std::size_t kScratchCells = 262144;

struct ScratchBlock {
    std::unique_ptr<double[]> cells;
    std::size_t size = 0;
};

struct ScratchArena {
    std::vector<ScratchBlock> blocks;
    std::size_t block = 0;  // block holding the top
    std::size_t used = 0;   // cells in use in that block
};

struct ScratchMark {
    std::size_t block = 0;
    std::size_t used = 0;
};

ScratchArena new_scratch_arena(std::size_t cells = kScratchCells);

inline ScratchMark scratch_mark(const ScratchArena& a) { return {a.block, a.used}; }
inline void scratch_reset(ScratchArena& a, ScratchMark m) {
    a.block = m.block;
    a.used = m.used;
}

// n zero-filled doubles.
std::span<double> scratch_take(ScratchArena& a, std::size_t n);

// n doubles left as they are, for a vector the caller overwrites whole.
std::span<double> scratch_take_uninit(ScratchArena& a, std::size_t n);

// n zero-filled floats, taking ceil(n / 2) cells.
std::span<float> scratch_take_f32(ScratchArena& a, std::size_t n);

// n values of a plain type (no stricter alignment than double's), left as
// they are.
template <class T>
std::span<T> scratch_take_as(ScratchArena& a, std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(double));
    if (n == 0) return {};
    void* p = scratch_take_uninit(a, (n * sizeof(T) + sizeof(double) - 1) / sizeof(double)).data();
    return {static_cast<T*>(p), n};
}

// An empty arena of at least kScratchCells cells, from a per-thread pool so
// that walks repeated every iteration do not fault in fresh pages each time.
// Returned to the pool of the thread that releases it.
ScratchArena borrow_scratch_arena();
void release_scratch_arena(ScratchArena&& a);

// The calling thread's own arena, kept for the thread's life. Walks use it as
// a stack (mark on entry, reset on return); a task the thread runs while it
// waits inside a parallel loop finishes before the waiting frame resumes, so
// the stack order holds.
ScratchArena& thread_scratch_arena();

// Lets the calling thread's scratch go down to its first block and its pool
// of arenas empty: a thread that walks only now and then (the solves' own
// thread, between solves) then holds nothing large while it waits. Only
// between walks: no slice of the thread's scratch may be in use.
void trim_thread_scratch();

// Borrows on construction, gives back on destruction.
struct PooledScratchArena {
    ScratchArena arena = borrow_scratch_arena();
    PooledScratchArena() = default;
    PooledScratchArena(const PooledScratchArena&) = delete;
    PooledScratchArena& operator=(const PooledScratchArena&) = delete;
    ~PooledScratchArena() { release_scratch_arena(std::move(arena)); }
};

}  // namespace tevlo
