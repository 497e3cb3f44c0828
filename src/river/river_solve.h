// The entry of the river solver: one SolveInput in, one SolveOutput out, on
// the calling thread (its parallel loops on the worker pool). Bad cards and
// hands are reported on the console and left out; the solve runs on what
// remains and never fails.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/inputs.h"
#include "common/records.h"
#include "poker/cards.h"
#include "river/equity_matrix.h"
#include "river/river_cfr_loop.h"

namespace tevlo {

// The iteration settings read from the input.
struct RiverIterationPolicy {
    std::uint64_t iterations = 10;
    std::uint64_t log_every = 500;
    RiverCfrConfig config;
};

// iterations 10 and log_every 500 when absent; warm-up warmup_iters when given
// and not 0, else iterations / 10 capped at 1000 from 1000 iterations on, else
// 0; reset at reset_accumulators_at when given, else 0 with the full trace,
// else at the warm-up.
RiverIterationPolicy river_iteration_policy(const SolveInput& input);

// Callers refuse, before solving, an input with an empty bet_sizes, an
// iterations or log_every of 0, or a memory estimate that does not fit; given
// such an input anyway the solve does not fault (an empty bet-size list gives
// an empty reply with a line on standard error). The range weights count as
// in the turn and flop solves (combo_weights); a combo of weight 0 changes
// nothing for any other combo, as if it were not in its range.
SolveOutput solve_river_spot(SolveInput input);

// Upper estimate of the bytes a solve of this input needs (every range entry
// counted as a combo); 0 when bet_sizes is empty.
std::uint64_t river_solve_memory_bytes(const SolveInput& input);

// Blocked flags and showdown shares of every pair on a five-card board,
// hero-major; a pair is blocked when either combo holds a board card or they
// share a card.
PairTable build_river_pair_table(std::span<const Combo> hero, std::span<const Combo> villain,
                                 const BoardCards& board);

// Hand value of each combo on the five-card board (empty slots ignored).
std::vector<std::uint32_t> river_hand_values(std::span<const Combo> combos, const BoardCards& board);

// One line on standard error for each card of a hand that is a board card.
void check_board_overlap(const BoardCards& board, std::span<const ParsedHand> hands,
                         std::string_view label);

}  // namespace tevlo
