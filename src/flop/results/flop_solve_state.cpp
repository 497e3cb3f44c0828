/*
 * Sizes, stores and releases the process-wide retained flop solve, held in a function-local static
 * slot created on first use.
 */
#include "flop/results/flop_solve_state.h"

#include "flop/tables/held_bytes.h"

namespace tevlo {

std::uint64_t held_bytes(const FlopSolveState& s) {
    return held_bytes(s.shapes) + held_bytes(s.deals) + held_bytes(s.units) + held_bytes(s.tables) +
           held_bytes(s.hero_combo_texts) + held_bytes(s.villain_combo_texts) + held_bytes(s.turn_cards) +
           held_bytes(s.river_cards_by_turn) + sizeof(FlopSolveState);
}

RetainedFlopSolve& retained_flop_solve() {
    static RetainedFlopSolve slot;
    return slot;
}

void replace_retained_flop_solve(FlopSolveState state) {
    // Measured before the move, since state is moved from on the next line.
    const std::uint64_t bytes = held_bytes(state);
    replace_retained(retained_flop_solve(), std::move(state), bytes);
}

std::uint64_t release_retained_flop_solve() { return release_retained(retained_flop_solve()); }

}  // namespace tevlo
