// Where a flop or turn solve's time went, for the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "common/concern_seconds.h"

namespace tevlo {

// One exploitability check: after which iteration, when (seconds since the
// solve began, the check included) and what it measured.
struct CheckPoint {
    std::uint64_t iteration = 0;
    double seconds = 0.0;
    double exploitability_pct = 0.0;
};

struct SolveFigures {
    double setup_seconds = 0.0;  // from the call to the first iteration (the warm start included)
    double warm_start_seconds = 0.0;  // the flop solve's bucketed warm start
    double loop_seconds = 0.0;   // the iteration loop, checks included
    std::uint64_t iterations = 0;  // iterations run
    double check_seconds = 0.0;    // all exploitability checks
    std::uint64_t checks = 0;
    double exploitability_pct = 0.0;  // at the last check
    double release_seconds = 0.0;     // after the loop, before the EVs: tables trimmed for keeping
    double ev_seconds = 0.0;          // per-combo EVs (a walk of the average strategies)
    double bundle_seconds = 0.0;      // rows and bundles, after the EVs
    double total_seconds = 0.0;       // the whole solve, results included
    bool stopped = false;             // a cancel ended it before its end
    double hero_root_ev = 0.0;        // the hero's average EV at the root under the result
    std::vector<CheckPoint> trace;    // every check, in order
    // The discounted loop's thread time per concern, when a benchmark
    // switched concern timing on.
    ConcernSeconds concerns;
};

}  // namespace tevlo
