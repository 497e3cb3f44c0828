// The flop solve's commands: `solve_flop` (a background job that solves,
// moves the deeper-street bundles into the bundle stores and keeps a slim
// result for the status poll and the event) and the queries answered from
// the retained flop solve (`get_local_node_ev`, `get_flop_river_card_bundle`).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/handler.h"
#include "app/json_value.h"
#include "app/solve_jobs.h"
#include "common/inputs.h"
#include "common/records.h"
#include "flop/solve/flop_queries.h"

namespace tevlo {

// Starts the flop job (start_solve_job): refused while another background
// solve runs. `memory`: what the memory check found (see JobMemory).
CommandReply start_flop_solve(const EventSink& window, SolveFlopInput input, const JobMemory& memory);

// The job body: (let the kept flop result go, when `memory` asks,) solve, fill the
// stores, keep the slim result and write it as the event payload.
JobResult run_flop_solve(const SolveFlopInput& input, const JobMemory& memory = {});

// Moves turn_path_bundles and river_bundles out of `result` and leaves the
// slim form: each path bundle keeps its keys only, river_bundles is empty.
struct TakenBundles {
    std::vector<TurnPathBundle> path_bundles;
    std::vector<RiverBundle> river_bundles;
};
TakenBundles slim_flop_result(SolveTurnOutput& result);

// {"hero_ev":{class:value,…},"villain_ev":{…}}, non-finite values as null.
std::string local_node_ev_json(const LocalNodeEv& ev);

// Command bodies for the dispatch table.
CommandReply solve_flop_command(std::string_view name, const JsonValue& args, const EventSink& window);
CommandReply get_local_node_ev_command(std::string_view name, const JsonValue& args, const EventSink&);
CommandReply get_flop_river_card_bundle_command(std::string_view name, const JsonValue& args, const EventSink&);

}  // namespace tevlo
