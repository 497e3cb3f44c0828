// Ten process-wide profiling counters of the multi-street traversal. The
// traversal adds to them with atomic additions (once per root call or
// parallel task, not per node); the flop solve zeroes them before its CFR
// loop and prints them afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tevlo {

struct TraversalCounters {
    std::atomic<std::uint64_t> terminal_ns{0};     // time in Showdown and FoldWin nodes
    std::atomic<std::uint64_t> terminal_calls{0};  // terminal nodes evaluated
    std::atomic<std::uint64_t> decision_ns{0};     // time in decision nodes, children excluded
    std::atomic<std::uint64_t> decision_calls{0};  // decision nodes entered
    std::atomic<std::uint64_t> pruned{0};          // calls cut because both reaches were negligible
    std::atomic<std::uint64_t> act_pruned_h{0};    // hero actions skipped for negligible reach
    std::atomic<std::uint64_t> act_pruned_v{0};    // villain actions likewise
    std::atomic<std::uint64_t> gpu{0};             // terminals whose products ran on the GPU
    std::atomic<std::uint64_t> cpu{0};             // terminals on the sparse-row kernel
    std::atomic<std::uint64_t> dense{0};           // terminals on the dense kernel
};

// The same counters under the name the flop solve's reports use.
using ProfileCounters = TraversalCounters;

inline TraversalCounters traversal_counters;

// Nanoseconds since `start`, never below 0.
inline std::uint64_t elapsed_nanos(std::chrono::steady_clock::time_point start) {
    const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

// Plain per-walk tally, added to traversal_counters in one go.
struct CounterTally {
    std::uint64_t terminal_ns = 0;
    std::uint64_t terminal_calls = 0;
    std::uint64_t decision_ns = 0;
    std::uint64_t decision_calls = 0;
    std::uint64_t pruned = 0;
    std::uint64_t act_pruned_h = 0;
    std::uint64_t act_pruned_v = 0;
    std::uint64_t gpu = 0;
    std::uint64_t cpu = 0;
    std::uint64_t dense = 0;
    std::uint64_t wait_ns = 0;  // waiting for parallel tasks (not a counter of its own)
};

void reset_traversal_counters();
void add_to_traversal_counters(const CounterTally& tally);
CounterTally read_traversal_counters();

}  // namespace tevlo
