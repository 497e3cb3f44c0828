// What the flop and turn solves share around their set-up.
#pragma once

#include <functional>
#include <string_view>

#include "common/solve_figures.h"
#include "flop/tables/cfr_tables.h"

namespace tevlo {

// A Stop met between two steps of the set-up: said on the console under
// `tag` ("FLOP", "TURN") with the step it came after, and noted in the
// figures. The solve then ends with no result and leaves the kept one in
// place.
bool stopped_in_setup(SolveFigures& figures, std::string_view tag, std::string_view step);

// Test hook: called with the step's name each time a set-up comes to its
// check for a Stop (before the check), so that a test can raise a Stop at a
// given step and see which steps ran after it. Nothing when empty.
void set_setup_step_hook_for_tests(std::function<void(std::string_view step)> hook);

// Asked by a flop or turn solve at the end of its set-up, right before it
// allocates its CFR tables (the bulk of its memory): the job running it may
// let the kept result of its street go then, for room, and may turn the
// storage it was given to compact tables where only those fit the room
// left. False ends the solve with no result: a Stop came, or the tables fit
// nowhere (the refusal noted as memory_fits notes one).
using TablesGate = std::function<bool(TableStorage& storage)>;

}  // namespace tevlo
