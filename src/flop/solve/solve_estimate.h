// What a solve will need before it starts: an upper estimate of its memory and
// a rough figure of its time per iteration, computed cheaply from the betting
// shapes of its streets (each built once, as the solve keeps them).
// The command layer refuses spots whose memory does not fit and prints both
// figures.
#pragma once

#include <cstdint>

#include "common/inputs.h"

namespace tevlo {

struct SolveEstimate {
    std::uint64_t bytes = 0;
    double seconds_per_iteration = 0.0;
    double warm_start_seconds = 0.0;  // the flop solve's bucketed warm start, at most
    // The part of `bytes` the solve holds before it allocates its tables: its
    // betting shapes, deal contexts, the suit classes' image and layout, and
    // the spot's lists (under an address-space or data limit, as mapped).
    std::uint64_t setup_bytes = 0;
};

// The inputs are taken as checked (valid boards, non-empty bet-size lists
// for the river); empty flop and turn bet-size lists count as the solver's
// default size.
SolveEstimate estimate_flop_solve(const SolveFlopInput& input);
SolveEstimate estimate_turn_solve(const SolveTurnInput& input);
SolveEstimate estimate_river_solve(const SolveInput& input);

}  // namespace tevlo
