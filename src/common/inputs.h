// The input records of the solves and the equity command, as decoded from the
// page's JSON by the back end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tevlo {

// How a flop or turn solve iterates: CFR+ with its own schedule (the
// default), or discounted regret minimisation over every runout until a
// target exploitability.
enum class SolveMethod : std::uint8_t { CfrPlus, Discounted };

// How a discounted solve keeps its tables: in single precision, or compact
// (16 bits an entry), asked for or chosen when single would not fit.
enum class SolveStorage : std::uint8_t { Single, Compact };

// A river spot. Missing weight lists arrive empty (every weight 1).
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
    std::vector<double> hero_range_weights;     // one per parsed, board-filtered hero combo
    std::vector<double> villain_range_weights;  // one per parsed, board-filtered villain combo
};

// A flop spot. Missing bet-size and weight lists arrive empty; the solver
// applies its own defaults for empty lists and absent counts.
struct SolveFlopInput {
    std::vector<std::string> hero_range;
    std::vector<std::string> villain_range;
    std::vector<std::string> board;
    double pot = 0.0;
    double stack = 0.0;
    std::vector<double> flop_bet_sizes;
    std::vector<double> turn_bet_sizes;
    std::vector<double> river_bet_sizes;
    std::optional<std::uint64_t> iterations;
    std::optional<std::uint64_t> warmup_iters;
    std::vector<double> hero_range_weights;     // one per parsed, board-filtered hero combo
    std::vector<double> villain_range_weights;  // one per parsed, board-filtered villain combo
    SolveMethod method = SolveMethod::CfrPlus;
    std::optional<double> target_exploitability;  // percent of the pot; discounted only
    std::optional<SolveStorage> storage;          // discounted only; single when absent
};

// A turn spot. An empty `fixed_river_cards` means every card not on the board.
struct SolveTurnInput {
    std::vector<std::string> hero_range;
    std::vector<std::string> villain_range;
    std::vector<std::string> board;
    double pot = 0.0;
    double stack = 0.0;
    std::vector<double> turn_bet_sizes;
    std::vector<double> river_bet_sizes;
    std::optional<std::uint64_t> iterations;
    std::optional<std::uint64_t> warmup_iters;
    std::optional<std::uint64_t> log_every;
    std::vector<std::string> fixed_river_cards;
    std::vector<double> hero_range_weights;
    std::vector<double> villain_range_weights;
    SolveMethod method = SolveMethod::CfrPlus;
    std::optional<double> target_exploitability;  // percent of the pot; discounted only
    std::optional<SolveStorage> storage;          // discounted only; single when absent
};

}  // namespace tevlo
