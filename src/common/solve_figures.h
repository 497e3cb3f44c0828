// Where a flop or turn solve's time went, for the benchmarks.
#pragma once

#include <cstdint>

namespace tevlo {

struct SolveFigures {
    double setup_seconds = 0.0;  // from the call to the first iteration
    double loop_seconds = 0.0;   // the iteration loop, checks included
    std::uint64_t iterations = 0;  // iterations run
    double check_seconds = 0.0;    // all exploitability checks
    std::uint64_t checks = 0;
    double exploitability_pct = 0.0;  // at the last check
    double total_seconds = 0.0;       // the whole solve, results included
    bool stopped = false;             // a cancel ended it before its end
};

}  // namespace tevlo
