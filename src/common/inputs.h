// The input records of the solves and the equity command, as decoded from the
// page's JSON by the back end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tevlo {

// A river spot.
struct SolveInput {
    std::vector<std::string> hero_range;
    std::vector<std::string> villain_range;
    std::vector<std::string> board;
    double pot = 0.0;
    double stack = 0.0;
    std::vector<double> bet_sizes;
    std::optional<std::uint64_t> iterations;
    std::optional<std::uint64_t> log_every;
    std::optional<std::uint64_t> warmup_iters;
    std::optional<bool> debug_cfr_full_trace;
    std::optional<std::uint64_t> reset_accumulators_at;
};

}  // namespace tevlo
