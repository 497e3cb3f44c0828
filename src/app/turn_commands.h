// The turn solve's commands: `solve_turn` starts the solve on a job thread
// of its own and answers "started"; the job stores its result in the turn
// result slot and emits "solve-turn-result". The two queries
// `get_turn_river_bundle` and `get_local_node_ev_turn` answer from the
// retained turn solve, or null.
#pragma once

#include <string_view>

#include "app/handler.h"
#include "app/json_value.h"
#include "app/solve_jobs.h"
#include "common/inputs.h"

namespace tevlo {

// Starts the turn job (start_solve_job): refused while another background
// solve runs. `memory`: what the memory check found (see JobMemory).
CommandReply start_turn_solve(const EventSink& window, SolveTurnInput input, const JobMemory& memory);

// The job body: (let the kept turn result go, when `memory` asks,) solve, write the
// event payload.
JobResult run_turn_solve(const SolveTurnInput& input, const JobMemory& memory = {});

CommandReply solve_turn_command(std::string_view name, const JsonValue& args, const EventSink& window);
CommandReply get_turn_river_bundle_command(std::string_view name, const JsonValue& args, const EventSink& window);
CommandReply get_local_node_ev_turn_command(std::string_view name, const JsonValue& args, const EventSink& window);

}  // namespace tevlo
