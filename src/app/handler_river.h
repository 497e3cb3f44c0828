// The river solve commands `solve` and `get_strategy_results`: refuse inputs
// the solver cannot run, solve on the calling lane, answer the SolveOutput.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/handler.h"
#include "app/json_value.h"
#include "common/inputs.h"

namespace tevlo {

// `loud`: the `solve` command's console blocks around the solve. `ticket`:
// the solve_ticket() taken when the command came in.
CommandReply river_solve_command(std::string_view name, const JsonValue& args, bool loud, std::uint64_t ticket);


}  // namespace tevlo
