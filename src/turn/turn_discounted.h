// The turn solve's discounted loop: the flop engine's discounted solve on the
// turn's deals, with the turn's own exploitability check.
#pragma once

#include <chrono>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/inputs.h"
#include "common/solve_figures.h"
#include "flop/discounted_run/discounted_solve.h"
#include "flop/deal/bucketing.h"
#include "poker/cards.h"
#include "turn/retained_turn_solve.h"

namespace tevlo {

// The suit permutations that leave the board, both weighted ranges and the
// dealt river cards unchanged (identity first): a permutation that takes a
// listed card to one not listed deals differently and is left out.
std::vector<SuitPerm> turn_suit_symmetries(std::span<const std::uint8_t> board, std::span<const std::uint8_t> rivers,
                                           const std::vector<Combo>& hero, std::span<const double> hero_weights,
                                           const std::vector<Combo>& villain, std::span<const double> villain_weights);

// The suit classes a discounted turn solve walks, their tables' layout set
// on the state's deals.
ComboClasses turn_classes(TurnSolveState& s, std::span<const SuitPerm> symmetries);

struct TurnDiscounted {
    const SolveTurnInput& input;
    std::uint64_t cap = 0;
    const ComboClasses& classes;
    std::chrono::steady_clock::time_point solve_start;
    bool debug = false;
};

DiscountedOutcome run_turn_discounted(const TurnDiscounted& t, TurnSolveState& s, SolveFigures& figures);

}  // namespace tevlo
