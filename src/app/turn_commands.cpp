/*
 * Connects the turn solve to the command layer. solve_turn_command refuses while another
 * background solve runs, reads the input, and lets refuse_turn_solve object and fill in the memory
 * findings. It then hands both to start_turn_solve, which logs the request and starts a job whose
 * body is run_turn_solve. That body runs the shared street opening with kKeptTurn, so the kept
 * turn result is handled through the retained turn solve's functions, and then serialises the
 * output into the event payload. The two query commands answer with JSON, or with the literal null
 * while still reporting success.
 */
#include "app/turn_commands.h"

#include <chrono>
#include <exception>
#include <new>
#include <utility>

#include "app/flop_commands.h"
#include "app/handler_lanes.h"
#include "app/inputs_json.h"
#include "app/json_args.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "app/retained_solves.h"
#include "app/solve_checks.h"
#include "app/solve_jobs.h"
#include "app/street_job.h"
#include "common/console.h"
#include "common/format.h"
#include "common/memory_info.h"
#include "turn/turn_queries.h"
#include "turn/retained_turn_solve.h"
#include "turn/turn_solve.h"

namespace tevlo {
namespace {

// This is only a warning threshold; a larger payload is still sent.
constexpr double kLargePayloadMb = 50.0;

// Release, identity and generation all act on the one retained turn solve, so the street helpers
// see a single kept result.
const StreetKept kKeptTurn{"turn", release_retained_turn_solve,
                           [] { return kept_retained_identity(retained_turn_solve()); }, retained_turn_generation};

}  // namespace

JobResult run_turn_solve(const SolveTurnInput& input, const JobMemory& memory) {
    // The clock starts before run_street_solve, so the reported seconds also cover releasing the
    // kept result and the table gate, not only the solve.
    const auto started = std::chrono::steady_clock::now();
    JobResult done = run_street_solve(kKeptTurn, input, memory, [](const SolveTurnInput& input, SolveFigures* f, const TablesGate& gate) {
        return solve_turn_spot(input, f, gate);
    });
    const SolveTurnOutput& result = done.result;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    console_outf("✅ SOLVE_TURN RETURNED in {:.1f}s — {} turn_hero combos, {} river bundles", secs,
                 result.turn_hero.size(), result.river_bundles.size());
    try {
        done.payload = to_json_text(result, FloatForm::Shortest);
        const double mb = static_cast<double>(done.payload.size()) / (1024.0 * 1024.0);
        console_outf("📦 SOLVE_TURN JSON size: {} bytes ({:.2f} MB)", done.payload.size(), mb);
        if (mb > kLargePayloadMb) console_outf("⚠️ WARNING: JSON payload is {:.1f} MB — may crash WebView2!", mb);
    } catch (const std::bad_alloc&) {
        throw;  // the job answers that it ran out of memory
    } catch (const std::exception& e) {
        // Any other serialisation failure is only logged. The job still returns, and the payload
        // stays empty when to_json_text itself threw.
        console_outf("⚠️ Failed to serialize SOLVE_TURN output: {}", e.what());
    }
    return done;
}

CommandReply start_turn_solve(const EventSink& window, SolveTurnInput input, const JobMemory& memory) {
    console_out("=== SOLVE_TURN COMMAND RECEIVED ===");
    console_outf("Board: {}", fmt_list_quoted(input.board));
    console_outf("Turn bet sizes: {}", fmt_list_f64_debug(input.turn_bet_sizes));
    console_outf("River bet sizes: {}", fmt_list_f64_debug(input.river_bet_sizes));
    const SolveJobKind kind{"turn", turn_result_slot(), turn_solve_running, "solve-turn-result"};
    // total is read before input is moved into the job.
    const std::uint64_t total = iterations_of(input);
    return start_street_job(kind, window, std::move(input), memory, total, run_turn_solve);
}

CommandReply solve_turn_command(std::string_view name, const JsonValue& args, const EventSink& window) {
    // The busy check comes before parsing, so a running solve refuses the command without its
    // arguments being read.
    if (background_solve_running()) return {false, std::string(kSolveAlreadyRunning)};
    auto input = read_arg<SolveTurnInput>(args, name, "input", read_solve_turn_input);
    if (!input.ok()) return {false, input.error};
    JobMemory memory;
    // refuse_turn_solve fills memory, and the job later follows those findings to decide whether
    // to release the kept result first.
    if (auto why = refuse_turn_solve(*input.value, &memory))
        return {false, std::move(*why)};
    return start_turn_solve(window, std::move(*input.value), memory);
}

CommandReply get_turn_river_bundle_command(std::string_view name, const JsonValue& args, const EventSink&) {
    auto keys = read_string_list_arg(args, name, "turnSubPathKeys");
    if (!keys.ok()) return {false, keys.error};
    auto card = read_string_arg(args, name, "riverCard");
    if (!card.ok()) return {false, card.error};
    const auto bundle = query_turn_river_bundle(*keys.value, *card.value);
    return {true, bundle ? to_json_text(*bundle, FloatForm::Widened) : "null"};
}

CommandReply get_local_node_ev_turn_command(std::string_view name, const JsonValue& args, const EventSink&) {
    auto card = read_string_arg(args, name, "riverCard");
    if (!card.ok()) return {false, card.error};
    auto keys = read_string_list_arg(args, name, "turnSubPathKeys");
    if (!keys.ok()) return {false, keys.error};
    const auto ev = query_local_node_ev_turn(*card.value, *keys.value);
    return {true, ev ? local_node_ev_json(*ev) : "null"};
}

}  // namespace tevlo
