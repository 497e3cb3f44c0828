#include "app/solve_jobs.h"

#include <exception>
#include <memory>
#include <utility>

#include "app/handler_lanes.h"
#include "app/json_parse.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "common/console.h"
#include "common/solve_control.h"

namespace tevlo {
namespace {

std::atomic<int> solves_running{0};

constexpr std::string_view kFailurePrefix = R"({"error":)";

void store_outcome(ResultSlot& slot, std::optional<SolveTurnOutput> result, std::optional<std::string> failure) {
    std::lock_guard lock(slot.mutex);
    slot.result = std::move(result);
    slot.failure = std::move(failure);
}

// The job thread's whole life: the body, then slot, flag and event in that
// order, whatever the body did.
void run_solve_job(const SolveJobKind& kind, const EventSink& window, const std::function<JobResult()>& body) {
    std::optional<JobResult> done;
    std::optional<std::string> failure;
    try {
        done = body();
        if (done->result.turn_hero.empty() && !solve_cancel_requested.load())
            failure = fmt::format("the {} solve ended without a result; the console says why", kind.street);
    } catch (const std::exception& e) {
        failure = fmt::format("the {} solve failed: {}", kind.street, e.what());
    } catch (...) {
        failure = fmt::format("the {} solve failed", kind.street);
    }
    std::string payload;
    if (failure) {
        console_errf("[{}] {}", kind.street, *failure);
        payload = job_failure_payload(*failure);
        done.reset();
        store_outcome(kind.slot, std::nullopt, std::move(failure));
    } else {
        payload = std::move(done->payload);
        store_outcome(kind.slot, std::move(done->result), std::nullopt);
    }
    kind.running.store(false);
    end_solve();

    console_outf("   [EVENT] Emitting {} event...", kind.event);
    try {
        if (!window.emit) throw std::runtime_error("no window to deliver events to");
        window.emit(kind.event, std::move(payload));
        console_outf("   [EVENT] ✅ {} emitted successfully", kind.event);
    } catch (const std::exception& e) {
        console_outf("   [EVENT] ❌ Failed to emit: {} — result stored for polling", e.what());
    }
}

}  // namespace

// Never destroyed: a job thread may still store into its slot at exit.
ResultSlot& flop_result_slot() {
    static auto* slot = new ResultSlot;
    return *slot;
}

ResultSlot& turn_result_slot() {
    static auto* slot = new ResultSlot;
    return *slot;
}

void begin_solve(std::uint64_t total_iterations) {
    solve_cancel_requested.store(false);
    solver_progress_current.store(0);
    solver_progress_total.store(total_iterations);
    solves_running.fetch_add(1);
}

void end_solve() { solves_running.fetch_sub(1); }

void request_cancel() {
    if (solves_running.load() > 0) solve_cancel_requested.store(true);
}

CommandReply start_solve_job(const SolveJobKind& kind, const EventSink& window, std::uint64_t total_iterations,
                             std::function<JobResult()> body) {
    store_outcome(kind.slot, std::nullopt, std::nullopt);
    kind.running.store(true);
    begin_solve(total_iterations);
    const bool started = start_job_thread([kind, window, body = std::move(body)] { run_solve_job(kind, window, body); });
    if (!started) {
        kind.running.store(false);
        end_solve();
        return {false, fmt::format("could not start the {} solve: no thread could be created", kind.street)};
    }
    return {true, "\"started\""};
}

std::string job_failure_payload(std::string_view text) {
    JsonWriter w;
    json_begin_object(w);
    json_key(w, "error");
    json_string(w, text);
    json_end_object(w);
    return std::move(w.out);
}

std::optional<std::string> job_failure_of(std::string_view payload) {
    if (!payload.starts_with(kFailurePrefix)) return std::nullopt;
    const JsonResult<JsonValue> v = parse_json(payload);
    if (!v.ok() || !v.value->is_object()) return std::nullopt;
    const auto it = v.value->find("error");
    if (it == v.value->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string solve_status_reply(ResultSlot& slot, const std::atomic<bool>& running) {
    if (running.load()) return R"({"status":"running"})";
    std::lock_guard lock(slot.mutex);
    JsonWriter w;
    w.floats = FloatForm::Widened;
    json_begin_object(w);
    json_key(w, "status");
    if (slot.failure) {
        json_string(w, "failed");
        json_key(w, "error");
        json_string(w, *slot.failure);
    } else if (slot.result) {
        json_string(w, "complete");
        json_key(w, "result");
        write_json(w, *slot.result);
    } else {
        json_string(w, "idle");
    }
    json_end_object(w);
    return std::move(w.out);
}

}  // namespace tevlo
