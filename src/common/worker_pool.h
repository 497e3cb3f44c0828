// The process-wide worker pool: one oneTBB arena of max(1, cores - 1) threads,
// created on first use. Every parallel loop of the solvers and the equity
// calculation runs here.
//
// Results must not depend on how many threads the pool has: give each index
// its own output slot (or use parallel_map) and combine the slots in index
// order after the loop, never in completion order.
#pragma once

#include <cstddef>
#include <string>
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

// What the pool runs on, for the console: its threads, the cores the
// process may run on (its affinity mask), and how many of those it leaves to
// the rest of the system. The second form is for tests.
std::string worker_pool_description();
std::string worker_pool_description(std::size_t threads, int cores);

// Whether the pool's threads have been started.
bool worker_pool_started();

// A wider arena of every core, for work whose own thread waits in it beside
// the pool's: its one more thread is started, and room made for it, with the
// pool's (a thread the library started later, under an address-space limit,
// could end the process).
tbb::task_arena& every_core_arena();

namespace pool_detail {
// The arena a thread's current work runs in, while it runs there.
inline thread_local tbb::task_arena* current = nullptr;

struct InArena {
    tbb::task_arena* previous;
    explicit InArena(tbb::task_arena* a) : previous(current) { current = a; }
    ~InArena() { current = previous; }
    InArena(const InArena&) = delete;
    InArena& operator=(const InArena&) = delete;
};

// Runs body(arena) in the arena the caller's work runs in, or in the pool's.
template <typename Body>
void in_arena(Body&& body) {
    if (current != nullptr) {
        body(current);
        return;
    }
    tbb::task_arena& a = worker_arena();
    a.execute([&] {
        const InArena mark(&a);
        body(&a);
    });
}
}  // namespace pool_detail

// Runs fn on the calling thread with every parallel loop it makes spread
// over every core (the pool's threads and one more), the calling thread
// taking part.
template <typename Fn>
void on_every_core(Fn&& fn) {
    tbb::task_arena& a = every_core_arena();
    a.execute([&] {
        const pool_detail::InArena mark(&a);
        fn();
    });
}

// Calls fn(i) for every i in [begin, end), spread over the pool. Blocks until
// all calls have returned; an exception thrown by fn is rethrown here.
template <typename Fn>
void parallel_for(std::size_t begin, std::size_t end, Fn&& fn) {
    if (begin >= end) return;
    pool_detail::in_arena([&](tbb::task_arena* a) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              const pool_detail::InArena mark(a);
                              for (std::size_t i = r.begin(); i != r.end(); ++i) fn(i);
                          });
    });
}

// Calls fn(lo, hi) on disjoint sub-ranges covering [begin, end), each at most
// `grain` long, for loops that want to amortise per-range set-up.
template <typename Fn>
void parallel_for_ranges(std::size_t begin, std::size_t end, std::size_t grain, Fn&& fn) {
    if (begin >= end) return;
    pool_detail::in_arena([&](tbb::task_arena* a) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, grain > 0 ? grain : 1),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              const pool_detail::InArena mark(a);
                              fn(r.begin(), r.end());
                          },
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
