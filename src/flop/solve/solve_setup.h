// What the flop and turn solves share around their set-up.
#pragma once

#include <string_view>

#include "common/solve_figures.h"

namespace tevlo {

// A Stop met between two steps of the set-up: said on the console under
// `tag` ("FLOP", "TURN") with the step it came after, and noted in the
// figures. The solve then ends with no result and leaves the kept one in
// place.
bool stopped_in_setup(SolveFigures& figures, std::string_view tag, std::string_view step);

}  // namespace tevlo
