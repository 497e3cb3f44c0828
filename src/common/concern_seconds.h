// The concerns a solve loop's thread time is charged to, and the figures a
// benchmark reads back: plain records, so a solve's figures can carry them
// without the timing scopes and the processor's intrinsics they need
// (common/concern_timing.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tevlo {

enum class Concern : std::uint8_t {
    NodeWalk,          // the walk itself: reaches down, values up, per-context bookkeeping
    CardLoops,         // a Chance node's cards: children's vectors gathered and scattered
    TerminalProducts,  // showdown and fold products
    LaneTransposes,    // terminal vectors moved to and from lane order
    RegretMatching,    // current strategies from the regrets
    RegretUpdates,     // regrets discounted and updated
    StrategySums,      // strategy sums discounted and added to
    Checks,            // exploitability checks, every thread's part of them
    Waiting,           // a thread waiting for its parallel tasks (what it steals meanwhile excluded)
    Count
};

inline constexpr std::size_t kConcerns = static_cast<std::size_t>(Concern::Count);

// Names as the benchmark prints them, in the enum's order.
inline constexpr std::array<const char*, kConcerns> kConcernNames = {
    "node walk",    "card loops",     "terminal products", "lane transposes", "regret matching",
    "regret updates", "strategy sums", "checks",           "waiting"};

// Seconds per concern summed over threads, how many threads charged any,
// and the process's processor time and the wall time over the same span.
struct ConcernSeconds {
    std::array<double, kConcerns> seconds{};
    std::size_t threads = 0;
    double cpu_seconds = 0.0;
    double wall_seconds = 0.0;
};

}  // namespace tevlo
