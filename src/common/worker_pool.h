// The process-wide worker pool: one oneTBB arena of max(1, cores - 1) threads,
// created on first use. Every parallel loop of the solvers and the equity
// calculation runs here.
//
// Results must not depend on how many threads the pool has: give each index
// its own output slot (or use parallel_map) and combine the slots in index
// order after the loop, never in completion order.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace tevlo {

// The arena; created thread-safely on the first call, which also starts all
// its threads (each with a heap of its own) and throws std::bad_alloc,
// starting none, when the address-space or data limit leaves no room for
// them.
tbb::task_arena& worker_arena();

// Number of threads the pool runs (at least 1).
std::size_t worker_pool_size();

// Whether the pool's threads have been started.
bool worker_pool_started();

// Calls fn(i) for every i in [begin, end), spread over the pool. Blocks until
// all calls have returned; an exception thrown by fn is rethrown here.
template <typename Fn>
void parallel_for(std::size_t begin, std::size_t end, Fn&& fn) {
    if (begin >= end) return;
    worker_arena().execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t i = r.begin(); i != r.end(); ++i) fn(i);
                          });
    });
}

// Calls fn(lo, hi) on disjoint sub-ranges covering [begin, end), each at most
// `grain` long, for loops that want to amortise per-range set-up.
template <typename Fn>
void parallel_for_ranges(std::size_t begin, std::size_t end, std::size_t grain, Fn&& fn) {
    if (begin >= end) return;
    worker_arena().execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, grain > 0 ? grain : 1),
                          [&](const tbb::blocked_range<std::size_t>& r) { fn(r.begin(), r.end()); },
                          tbb::simple_partitioner());
    });
}

// Order-preserving map: result[i] = fn(i) for i in [0, n).
template <typename T, typename Fn>
std::vector<T> parallel_map(std::size_t n, Fn&& fn) {
    std::vector<T> out(n);
    parallel_for(0, n, [&](std::size_t i) { out[i] = fn(i); });
    return out;
}

}  // namespace tevlo
