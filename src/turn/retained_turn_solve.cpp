#include "turn/retained_turn_solve.h"

#include "common/console.h"

namespace tevlo {

RetainedTurnSolve& retained_turn_solve() {
    static RetainedTurnSolve slot;
    return slot;
}

void retain_turn_solve(TurnSolveState state) {
    RetainedTurnSolve& slot = retained_turn_solve();
    {
        std::lock_guard lock(slot.mutex);
        slot.state.reset();
        slot.state.emplace(std::move(state));
    }
    console_out("   [TURN] Retained solved CFR state for lazy river queries");
}

}  // namespace tevlo
