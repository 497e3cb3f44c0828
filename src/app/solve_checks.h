// The checks every solve command makes before it starts anything. A refusal
// is the command's error text; nothing is started, no slot or flag touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/solve_jobs.h"
#include "common/inputs.h"
#include "flop/solve/solve_estimate.h"
#include "poker/range_equity.h"

namespace tevlo {

// Largest number of entries a river range may hold (every two-card combo once).
inline constexpr std::size_t kMaxRangeEntries = 1326;

// Iterations the solvers run when the input gives none.
std::uint64_t iterations_of(const SolveInput& in);
std::uint64_t iterations_of(const SolveTurnInput& in);
std::uint64_t iterations_of(const SolveFlopInput& in);

// Why the input cannot be solved, or nothing: a board of the wrong length or
// with unparsable or repeated cards; a pot not positive or a stack negative
// (or either not finite); a bet size not positive or not finite; an
// iteration count of 0, or, on the flop, above what its 32-bit progress
// counter holds; a range with no combo that can be dealt on the board;
// a weight list whose length differs from its range's dealt combos or with a
// negative or non-finite weight, or every weight 0; ranges longer than
// kMaxRangeEntries or holding an entry that is not a hand; ranges that no
// deal can give one combo each (with a river card to come, on the turn);
// a log_every of 0; amounts so large that the solver's sums
// would overflow. The river also refuses an empty bet-size list; the turn
// refuses fixed river
// cards that do not parse, repeat or lie on the board. On success the board
// (and the turn's fixed river cards) hold their plain texts ("2C " -> "2c").
std::optional<std::string> check_river_input(SolveInput& in);
std::optional<std::string> check_turn_input(SolveTurnInput& in);
std::optional<std::string> check_flop_input(SolveFlopInput& in);

// The range equity command's board: at most five cards, each one parsing and
// none repeated. On success the cards hold their plain texts.
std::optional<std::string> check_equity_board(std::vector<std::string>& board);

// Why the range equity command cannot answer, or nothing: the board's
// faults; a range entry that is not a hand; an empty hero range, villain
// range list or villain range, or one whose every combo holds a board card; a
// `hero_hand` that is not two cards making a combo of the hero range left on
// the board; ranges (or the hero hand) that no deal can give one combo each
// without a shared card. On success the board and hero_hand cards hold their
// plain texts.
std::optional<std::string> check_range_equity_input(RangeEquityInput& in);

// The memory the results kept for node queries hold, as a solve's memory
// check weighs it (the flop's with its later-street stores, which go with
// it): the kept result of the solve's own street is replaced by
// the solve, so its memory counts as available (and is let go of before the
// solve starts when it is wanted); the kept results of other streets stay.
struct KeptResult {
    std::string street;  // "flop" or "turn"
    std::uint64_t bytes = 0;
};
struct KeptResults {
    std::uint64_t replaced = 0;       // the solve's own street's
    std::vector<KeptResult> others;  // those it does not replace, with bytes above 0
};

// What the flop and turn results kept now hold, for a solve of `street`.
KeptResults kept_results(std::string_view street);

// The refusal of a spot whose estimated memory is beyond `available` bytes
// and the memory of the kept result it replaces; nothing when it fits or
// the available memory is unknown. When letting the other kept results go
// would make room, the advice names them.
std::optional<std::string> memory_refusal(std::string_view street, const SolveEstimate& estimate,
                                          std::optional<std::uint64_t> available, const KeptResults& kept = {});

// The estimate's console line.
void print_estimate(std::string_view street, const SolveEstimate& estimate, std::optional<std::uint64_t> available,
                    const KeptResults& kept = {});

// Where a solve goes: beside the kept result of its street, or in its place
// once it is let go; on single-precision or compact tables.
struct Placement {
    SolveEstimate estimate;
    bool compact = false;
    bool release_kept = false;
};

// The first placement that fits `available` bytes (and `kept` more once the
// kept result of the solve's street is let go), in the order a player loses
// least by: single-precision tables beside the kept result, compact ones
// beside it (when `compact` gives their estimate: a discounted solve that
// names no storage), single ones in its place, compact ones in its place.
// Nothing when none fits. The memory check and the job, when it comes to
// allocate its tables, both place a solve by it.
std::optional<Placement> place_solve(const SolveEstimate& single, const std::optional<SolveEstimate>& compact,
                                     std::uint64_t available, std::uint64_t kept);

// The checks, the estimate's line and the memory refusal, in that order,
// against the program's available memory less what a running background
// solve may still take: what a solve command runs before it starts its
// solve. Where the solve goes is place_solve's; the console says where and on
// what tables, and the input names compact storage when that was chosen.
// `memory`, when given, receives what the job needs of it (JobMemory): the
// estimate of the storage chosen, compact tables' estimate where the job may
// still turn to them, and whether (and when) the kept result of its street
// must go.
std::optional<std::string> refuse_river_solve(SolveInput& in);
std::optional<std::string> refuse_turn_solve(SolveTurnInput& in, JobMemory* memory = nullptr);
std::optional<std::string> refuse_flop_solve(SolveFlopInput& in, JobMemory* memory = nullptr);

}  // namespace tevlo
