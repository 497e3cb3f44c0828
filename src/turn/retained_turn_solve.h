// The last turn solve's state, kept so that the river streets can be
// queried one card at a time after the result has gone to the page.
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
struct TurnSolveState {
    ShapeTree shapes;  // root: the turn root
    DealContexts deals;
    UnitSpace units;
    CfrTables tables;
    std::vector<std::string> hero_combo_texts;
    std::vector<std::string> villain_combo_texts;
    std::vector<std::string> river_cards;  // child k of every river-dealing Chance node
    double pot = 0.0;

    Engine engine() const { return Engine{shapes, deals, units}; }
};

// The memory the state holds.
std::uint64_t held_bytes(const TurnSolveState& s);

using RetainedTurnSolve = RetainedSlot<TurnSolveState>;

RetainedTurnSolve& retained_turn_solve();

// Replaces the slot's content whole (the old state is released under the
// lock) and prints the console line.
void retain_turn_solve(TurnSolveState state);

// Lets the kept state go (see release_retained); the bytes it held.
std::uint64_t release_retained_turn_solve();

}  // namespace tevlo
