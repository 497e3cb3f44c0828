// The solved state a flop solve leaves behind, kept process-wide so that the
// back end can answer node queries (deeper-street rows, node EVs) later
// without solving again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/retained_slot.h"
#include "flop/cfr_storage.h"
#include "river/equity_matrix.h"
#include "river/river_tree.h"

namespace tevlo {

struct FlopSolveState {
    GameTree tree;
    std::uint64_t root = 0;  // the flop root
    CfrStorage storage;
    EquityMatrix flop_matrix;  // its weights are the players' range weights
    std::vector<EquityMatrix> turn_matrices;    // one per turn card
    std::vector<EquityMatrix> runout_matrices;  // turn i, river r at rivers_per_turn * i + r
    std::uint64_t rivers_per_turn = 0;
    std::vector<std::string> hero_combo_texts;
    std::vector<std::string> villain_combo_texts;
    std::vector<std::string> turn_cards;                        // child i of every flop chance node
    std::vector<std::vector<std::string>> river_cards_by_turn;  // child r below turn card i
    double pot = 0.0;
};

using RetainedFlopSolve = RetainedSlot<FlopSolveState>;

RetainedFlopSolve& retained_flop_solve();

// Releases the old state and puts the new one in its place.
void replace_retained_flop_solve(FlopSolveState state);

}  // namespace tevlo
