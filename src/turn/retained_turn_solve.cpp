#include "turn/retained_turn_solve.h"

#include "common/console.h"

namespace tevlo {

RetainedTurnSolve& retained_turn_solve() {
    static RetainedTurnSolve slot;
    return slot;
}

void retain_turn_solve(TurnSolveState state) {
    replace_retained(retained_turn_solve(), std::move(state));
    console_out("   [TURN] Retained solved CFR state for lazy river queries");
}

}  // namespace tevlo
