// What a flop or turn solve's results hold, counted from its betting shapes
// the way the results walk them: line by line (two lines into one merged
// node each list it), every combo's row at each node listed, with its
// actions, the node lists' keys and weights, and the action EVs the results
// are read from. Each list in the allocator's size class.
#pragma once

#include "flop/tree/shape_tree.h"

namespace tevlo {

// Bytes the allocator hands out for a block of `bytes`: small blocks in
// classes four to a doubling, larger ones in whole 64 KiB steps.
double allocated_bytes(double bytes);

// A flop solve's results (build_flop_results), `hero` and `villain` combos:
// the flop's rows and node list, each flop line's bundle for every turn
// card (and a copy of the first line's), the action EVs of the flop and
// turn decisions and the equities of their contexts.
double flop_result_bytes(const ShapeTree& s, double hero, double villain);

// The action EVs of the flop and turn decisions alone: what a CFR+ solve's
// last check records and holds, with the whole tables, for the results.
double flop_recorded_ev_bytes(const ShapeTree& s, double hero, double villain);

// A turn solve's results (extract_turn_results): the turn's rows, its node
// list (a merged node once) and the action EVs of its decisions.
double turn_result_bytes(const ShapeTree& s, double hero, double villain);

}  // namespace tevlo
