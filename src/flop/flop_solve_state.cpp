/*
 * Keeps one process-wide retained flop solve, created on first use, and replaces its state while
 * holding the slot's mutex.
 */
#include "flop/flop_solve_state.h"

namespace tevlo {

RetainedFlopSolve& retained_flop_solve() {
    static RetainedFlopSolve slot;
    return slot;
}

void replace_retained_flop_solve(FlopSolveState state) {
    RetainedFlopSolve& slot = retained_flop_solve();
    std::lock_guard lock(slot.mutex);
    slot.state.reset();
    slot.state.emplace(std::move(state));
}

}  // namespace tevlo
