// The last turn solve's state, kept so that the river streets can be
// queried one card at a time after the result has gone to the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/retained_slot.h"
#include "flop/cfr_storage.h"
#include "river/equity_matrix.h"
#include "river/river_tree.h"

namespace tevlo {

struct TurnSolveState {
    GameTree tree;
    CfrStorage storage;
    std::vector<EquityMatrix> river_matrices;  // river-card order
    EquityMatrix turn_matrix;                  // its weights are the range weights
    std::vector<std::string> hero_combo_texts;
    std::vector<std::string> villain_combo_texts;
    std::vector<std::string> river_cards;  // child k of every river-dealing Chance node
    std::uint64_t river_count = 0;
    std::uint64_t root = 0;
    double pot = 0.0;
};

using RetainedTurnSolve = RetainedSlot<TurnSolveState>;

RetainedTurnSolve& retained_turn_solve();

// Replaces the slot's content whole (the old state is released under the
// lock) and prints the console line.
void retain_turn_solve(TurnSolveState state);

}  // namespace tevlo
