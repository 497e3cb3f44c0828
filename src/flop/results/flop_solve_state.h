// The solved state a flop solve leaves behind, kept process-wide so that the
// back end can answer node queries (deeper-street rows, node EVs) later
// without solving again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/retained_slot.h"
#include "flop/tables/cfr_tables.h"
#include "flop/deal/deal_contexts.h"
#include "flop/engine/engine_walk.h"
#include "flop/tree/shape_tree.h"
#include "flop/deal/unit_space.h"

namespace tevlo {

// Not copyable: the unit space points into the deal contexts (a move keeps
// those lists where they are).
struct FlopSolveState {
    ShapeTree shapes;  // root: the flop root
    DealContexts deals;
    UnitSpace units;
    CfrTables tables;
    std::vector<std::string> hero_combo_texts;
    std::vector<std::string> villain_combo_texts;
    std::vector<std::string> turn_cards;                        // child i of every flop chance node
    std::vector<std::vector<std::string>> river_cards_by_turn;  // child r below turn card i
    std::uint64_t rivers_per_turn = 0;
    double pot = 0.0;

    Engine engine() const { return Engine{shapes, deals, units}; }
};

// The memory the state holds.
std::uint64_t held_bytes(const FlopSolveState& s);

using RetainedFlopSolve = RetainedSlot<FlopSolveState>;

RetainedFlopSolve& retained_flop_solve();

// Releases the old state and puts the new one in its place.
void replace_retained_flop_solve(FlopSolveState state);

// Lets the kept state go (see release_retained); the bytes it held.
std::uint64_t release_retained_flop_solve();

}  // namespace tevlo
