/*
 * Runs the flop solve as a background job and answers the queries on the retained flop solve.
 * solve_flop_command refuses while another background solve runs, reads the input, lets
 * refuse_flop_solve weigh its memory and hands it to start_flop_solve, whose job body is
 * run_flop_solve. That body solves through run_street_solve with kKeptFlop, logs the result's
 * shape, moves its path and river bundles into the bundle stores under the solve's id and writes
 * the slimmed result as the job's JSON payload. The two queries read their arguments in turn and
 * answer the text null when nothing matches.
 */
#include "app/flop_commands.h"

#include <chrono>
#include <exception>
#include <new>
#include <utility>

#include "app/bundle_store.h"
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
#include "flop/discounted_run/discounted_solve.h"
#include "flop/solve/flop_queries.h"
#include "flop/solve/flop_solve.h"
#include "flop/results/flop_solve_state.h"

namespace tevlo {
namespace {

using Clock = std::chrono::steady_clock;

// Console text only: each value goes through fmt_f64_debug before fmt_list joins them.
std::string float_list_text(const std::vector<double>& values) {
    std::vector<std::string> items;
    for (double x : values) items.push_back(fmt_f64_debug(x));
    return fmt_list(items);
}

// Counts hero plus villain combos of every river bundle inside every path bundle, so it has to run
// before slim_flop_result empties those bundles.
void print_shape(const SolveTurnOutput& r) {
    std::size_t total = 0;
    for (const TurnPathBundle& pb : r.turn_path_bundles)
        for (const RiverBundle& b : pb.river_bundles) total += b.hero.size() + b.villain.size();
    console_out("   BUNDLE SHAPE:");
    console_outf("     turn_hero: {}", r.turn_hero.size());
    console_outf("     turn_villain_after_check: {}", r.turn_villain_after_check.size());
    console_outf("     turn_hero_facing_bet_by_bet: {} bet sizes", r.turn_hero_facing_bet_by_bet.size());
    console_outf("     turn_villain_by_hero_bet_by_bet: {} bet sizes", r.turn_villain_by_hero_bet_by_bet.size());
    console_outf("     river_cards: {}", r.river_cards.size());
    console_outf("     river_bundles: {}", r.river_bundles.size());
    console_outf("     turn_path_bundles: {}", r.turn_path_bundles.size());
    console_outf("     turn_node_strategies: {}", r.turn_node_strategies.size());
    console_outf("     total combos across all path bundles: {}", total);
}

// One key per hand class, in the order `values` iterates, each value through json_double.
void write_class_values(JsonWriter& w, const HandClassValues& values) {
    json_begin_object(w);
    for (const auto& [cls, v] : values) {
        json_key(w, cls);
        json_double(w, v);
    }
    json_end_object(w);
}

}  // namespace

// clear() after the moves because a moved-from vector is only valid, not surely empty. The slim
// path bundles keep the taken ones' order and keys, so slim entry i still names taken bundle i.
TakenBundles slim_flop_result(SolveTurnOutput& result) {
    TakenBundles taken{std::move(result.turn_path_bundles), std::move(result.river_bundles)};
    result.turn_path_bundles.clear();
    result.river_bundles.clear();
    result.turn_path_bundles.reserve(taken.path_bundles.size());
    for (const TurnPathBundle& pb : taken.path_bundles) result.turn_path_bundles.push_back(TurnPathBundle{pb.path_keys, {}});
    return taken;
}

namespace {

// The kept flop result: the solved state and the later streets the stores
// hold for the page.
std::uint64_t release_kept_flop_result() {
    // The stores let go first; the answer is their count plus the retained solve's count.
    const std::uint64_t stores = let_flop_bundle_stores_go_for_a_solve();
    return stores + release_retained_flop_solve();
}

// Gives run_street_solve the street name, how to let the kept flop result go, its identity and its
// generation.
const StreetKept kKeptFlop{"flop", release_kept_flop_result,
                           [] { return kept_retained_identity(retained_flop_solve()); }, retained_flop_generation};

}  // namespace

JobResult run_flop_solve(const SolveFlopInput& input, const JobMemory& memory) {
    const auto start = Clock::now();
    // The lambda only adapts solve_flop_spot to the call shape run_street_solve expects.
    JobResult done = run_street_solve(kKeptFlop, input, memory, [](const SolveFlopInput& input, SolveFigures* f, const TablesGate& gate) {
        return solve_flop_spot(input, f, gate);
    });
    SolveTurnOutput& result = done.result;
    // Measured from before run_street_solve, so this covers the whole solve and its memory step.
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    console_outf("✅ SOLVE_FLOP RETURNED in {:.1f}s — {} flop_root combos", secs, result.turn_hero.size());
    print_shape(result);

    // The stores are named after the retained state, so the page tells this
    // solve's turn rows from those of a later solve or a loaded situation. A
    // solve that left no state of its own (stopped before its first
    // iteration) leaves the kept result's stores as they are.
    std::vector<std::string> cards = result.river_cards;
    // `cards` is a copy made first: slimming leaves river_cards in `result` for the JSON below
    // while the copy goes to the stores.
    TakenBundles taken = slim_flop_result(result);
    // With no solve_id the taken bundles are not stored; they are freed when `taken` ends at the
    // return.
    if (done.solve_id)
        fill_flop_bundle_stores(done.solve_id, std::move(cards), std::move(taken.path_bundles),
                                std::move(taken.river_bundles));
    // Read after the fill, so either branch reports what the stores hold now.
    const BundleStoreSizes sizes = bundle_store_sizes();
    if (done.solve_id)
        console_outf("   [SLIM] Stored {} path bundles + {} river bundles server-side", sizes.path_bundles,
                     sizes.river_bundles);
    else
        console_outf("   [SLIM] No result of this solve to store; the {} path bundles + {} river bundles server-side stay as they were",
                     sizes.path_bundles, sizes.river_bundles);

    console_out("   [SERIALIZE] Starting JSON serialization (slimmed)...");
    const auto ser_start = Clock::now();
    try {
        JsonWriter w;
        w.out.reserve(128);
        // Shortest float form keeps the payload small; the queries below use Widened.
        w.floats = FloatForm::Shortest;
        write_json(w, result);
        done.payload = std::move(w.out);
        console_outf("📦 SOLVE_FLOP JSON (slim): {:.2f} MB in {:.1f}s",
                     static_cast<double>(done.payload.size()) / 1048576.0,
                     std::chrono::duration<double>(Clock::now() - ser_start).count());
    } catch (const std::bad_alloc&) {
        // Other failures are only logged: done.payload is then not assigned here and the job still
        // returns `done`.
        throw;  // the job answers that it ran out of memory
    } catch (const std::exception& e) {
        console_outf("⚠️ Failed to serialize: {}", e.what());
    }
    return done;
}

CommandReply start_flop_solve(const EventSink& window, SolveFlopInput input, const JobMemory& memory) {
    console_out("=== SOLVE_FLOP COMMAND RECEIVED ===");
    console_outf("Board (flop only): {}", fmt_list_quoted(input.board));
    console_outf("Flop bets: {}  Turn bets: {}  River bets: {}", float_list_text(input.flop_bet_sizes),
                 float_list_text(input.turn_bet_sizes), float_list_text(input.river_bet_sizes));
    // The kind ties the job to the flop result slot, the flop_solve_running flag and the
    // "solve-flop-result" event.
    const SolveJobKind kind{"flop", flop_result_slot(), flop_solve_running, "solve-flop-result"};
    // Taken before `input` is moved into the job.
    const std::uint64_t total = iterations_of(input);
    return start_street_job(kind, window, std::move(input), memory, total, run_flop_solve);
}

std::string local_node_ev_json(const LocalNodeEv& ev) {
    JsonWriter w;
    w.floats = FloatForm::Widened;
    json_begin_object(w);
    json_key(w, "hero_ev");
    write_class_values(w, ev.hero_ev);
    json_key(w, "villain_ev");
    write_class_values(w, ev.villain_ev);
    json_end_object(w);
    return std::move(w.out);
}

CommandReply solve_flop_command(std::string_view name, const JsonValue& args, const EventSink& window) {
    // Checked before the arguments are read; refuse_flop_solve then fills `memory`, which the job
    // receives.
    if (background_solve_running()) return {false, std::string(kSolveAlreadyRunning)};
    auto input = read_arg<SolveFlopInput>(args, name, "input", read_solve_flop_input);
    if (!input.ok()) return {false, input.error};
    JobMemory memory;
    if (auto why = refuse_flop_solve(*input.value, &memory))
        return {false, std::move(*why)};
    return start_flop_solve(window, std::move(*input.value), memory);
}

CommandReply get_local_node_ev_command(std::string_view name, const JsonValue& args, const EventSink&) {
    auto path = read_string_list_arg(args, name, "pathKeys");
    if (!path.ok()) return {false, path.error};
    auto turn = read_string_arg(args, name, "turnCard");
    if (!turn.ok()) return {false, turn.error};
    auto river = read_optional_string_arg(args, name, "riverCard");
    if (!river.ok()) return {false, river.error};
    auto sub = read_string_list_arg(args, name, "turnSubPathKeys");
    if (!sub.ok()) return {false, sub.error};
    // riverCard is optional here; a query that finds no node still answers ok with the text null.
    const auto ev = query_local_node_ev(*path.value, *turn.value, *river.value, *sub.value);
    return {true, ev ? local_node_ev_json(*ev) : "null"};
}

CommandReply get_flop_river_card_bundle_command(std::string_view name, const JsonValue& args, const EventSink&) {
    auto path = read_string_list_arg(args, name, "pathKeys");
    if (!path.ok()) return {false, path.error};
    auto turn = read_string_arg(args, name, "turnCard");
    if (!turn.ok()) return {false, turn.error};
    auto sub = read_string_list_arg(args, name, "turnSubPathKeys");
    if (!sub.ok()) return {false, sub.error};
    // Unlike get_local_node_ev, riverCard is required here; the first argument that fails to read
    // answers its error and the rest are not read.
    auto river = read_string_arg(args, name, "riverCard");
    if (!river.ok()) return {false, river.error};
    const auto bundle = query_flop_river_card_bundle(*path.value, *turn.value, *sub.value, *river.value);
    return {true, bundle ? to_json_text(*bundle, FloatForm::Widened) : "null"};
}

}  // namespace tevlo
