/*
 * Keeps one turn solve state in a process-wide slot. Retaining measures the state's held bytes,
 * then passes the state and that count to replace_retained. Releasing returns whatever
 * release_retained reports.
 */
#include "turn/retained_turn_solve.h"

#include "common/console.h"
#include "flop/tables/held_bytes.h"

namespace tevlo {

std::uint64_t held_bytes(const TurnSolveState& s) {
    return held_bytes(s.shapes) + held_bytes(s.deals) + held_bytes(s.units) + held_bytes(s.tables) +
           held_bytes(s.hero_combo_texts) + held_bytes(s.villain_combo_texts) + held_bytes(s.river_cards) +
           sizeof(TurnSolveState);
}

RetainedTurnSolve& retained_turn_solve() {
    // A function-local static gives one slot for the whole program, built on its first use.
    static RetainedTurnSolve slot;
    return slot;
}

void retain_turn_solve(TurnSolveState state) {
    // The size is measured before the state is moved into the slot, while it is still readable
    // here.
    const std::uint64_t bytes = held_bytes(state);
    replace_retained(retained_turn_solve(), std::move(state), bytes);
    console_out("   [TURN] Retained solved CFR state for lazy river queries");
}

std::uint64_t release_retained_turn_solve() { return release_retained(retained_turn_solve()); }

}  // namespace tevlo
