/*
 * Keeps one retained flop solve, created on first use, and replaces it through replace_retained.
 */
#include "flop/solve/flop_solve_state.h"

namespace tevlo {

RetainedFlopSolve& retained_flop_solve() {
    static RetainedFlopSolve slot;
    return slot;
}

void replace_retained_flop_solve(FlopSolveState state) {
    replace_retained(retained_flop_solve(), std::move(state));
}

}  // namespace tevlo
