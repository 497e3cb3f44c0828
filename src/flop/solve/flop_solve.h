// The flop solve: from one flop spot to the strategies of the flop street,
// one bundle of turn-street rows per turn card under every flop line that
// reaches the turn, and the retained solved state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/inputs.h"
#include "common/solve_figures.h"
#include "common/records.h"
#include "flop/solve/solve_setup.h"

namespace tevlo {

inline constexpr std::uint64_t kWarmStartIterations = 30;
inline constexpr std::uint64_t kDefaultFlopIterations = 500;

// `warmup_iters` when given and above 0; else iterations / 4 from 200
// iterations on, else 0.
std::uint64_t flop_warmup(std::uint64_t iterations, std::optional<std::uint64_t> warmup_iters);

// 100 * exploitability / pot, 0 unless the pot exceeds 1e-9.
double flop_exploit_pct(double exploitability, double pot);

// "NEG" when either gain is below -1e-6, else "OK" up to 20 % of the pot,
// "MED" up to 50 %, "HIGH" above.
std::string flop_check_status(double exploit_pct, double hero_br_gain, double villain_br_gain);

// Iteration t gets an exploitability check: the first, every 1000th, the last.
bool is_check_iteration(std::uint64_t t, std::uint64_t iterations);

// Early-stop counter after a check at iteration t: +1 for a counting check
// (t > warmup + 100) at most 0.3 % of the pot, else reset to 0. The solve
// stops when it reaches 2.
std::uint32_t next_early_stop_count(std::uint32_t count, std::uint64_t t, std::uint64_t warmup, double exploit_pct);
inline constexpr std::uint32_t kEarlyStopRun = 2;

// Test hook: the warm start walks one card of each suit-symmetry class (on by
// default); off, it walks every card.
void set_deal_classes_for_tests(bool on);

// Runs the whole solve on the calling thread (the worker pool does the heavy
// parts). Never throws: a refused spot (board, empty range, not enough
// memory, cancel during the precompute) gives the empty result and leaves the
// retained state as it was; any other end replaces the retained state.
// `gate`, when given, is asked before the tables are allocated.
SolveTurnOutput solve_flop_spot(const SolveFlopInput& input, SolveFigures* figures = nullptr,
                                const TablesGate& gate = {});

}  // namespace tevlo
