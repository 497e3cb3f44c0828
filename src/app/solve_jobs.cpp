#include "app/solve_jobs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "app/handler_lanes.h"
#include "app/json_parse.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "app/retained_solves.h"
#include "common/console.h"
#include "common/memory_info.h"
#include "common/solve_control.h"
#include "flop/engine/scratch_arena.h"

namespace tevlo {
namespace {

// Who is running: the solves counted between begin_solve and end_solve (the
// owners of the cancel flag) and the one background job with its state.
enum class JobState : unsigned char { None, Running, Emitting };

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int solves = 0;
    std::uint64_t cancels = 0;  // cancels given so far: the tickets' clock
    JobState job = JobState::None;
    std::uint64_t last_id = 0;
    std::uint64_t job_memory = 0;    // the running job's estimate
    std::uint64_t job_in_use = 0;    // the program's memory in use at its launch (memory_in_use)
    std::uint64_t job_released = 0;  // what it has let go of kept results since
    std::chrono::steady_clock::time_point job_launched{};  // the newest job's launch
};

// Never destroyed: a job thread may still use it at exit.
Gate& gate() {
    static auto* g = new Gate;
    return *g;
}

constexpr std::string_view kFailurePrefix = R"({"error":)";

// Only the job that owns the slot writes into it.
void store_outcome(ResultSlot& slot, std::uint64_t job, std::optional<SolveTurnOutput> result,
                   std::optional<std::string> failure, std::optional<std::uint64_t> stopped_at,
                   std::optional<std::string> solve_id) {
    std::lock_guard lock(slot.mutex);
    if (slot.job != job) return;
    slot.result = std::move(result);
    slot.failure = std::move(failure);
    slot.stopped_at = stopped_at;
    slot.solve_id = std::move(solve_id);
}

void set_job_state(JobState state) {
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        g.job = state;
    }
    g.changed.notify_all();
}

// Lets the next job start when the job thread is done, whatever it did.
struct JobReleased {
    ~JobReleased() { set_job_state(JobState::None); }
};

// What a job answers when it runs out of memory: its text and event payload,
// made by the launch so that the job needs no memory to give them.
struct OutOfMemory {
    std::string text;
    std::string payload;
};

OutOfMemory out_of_memory_answer(std::string_view street) {
    OutOfMemory o;
    o.text = fmt::format("the {} solve ran out of memory; use smaller ranges or fewer bet sizes", street);
    o.payload = job_failure_payload(o.text);
    return o;
}

// A console line that is only said: one that cannot be made (no memory for
// it) is left out.
template <typename... Args>
void say(fmt::format_string<Args...> pattern, Args&&... args) noexcept {
    try {
        console_outf(pattern, std::forward<Args>(args)...);
    } catch (...) {
    }
}

// The job thread's whole life: the body, then slot, flag, event and release
// in that order, whatever the body did. Allocates nothing before the body
// (the solve's own memory check comes first there), and when memory runs
// out it answers with `oom`, prepared beforehand.
void run_solve_job(const SolveJobKind& kind, const EventSink& window, std::uint64_t id,
                   const std::function<JobResult()>& body, OutOfMemory& oom) noexcept {
    const JobReleased released;
    std::optional<JobResult> done;
    std::optional<std::string> failure;
    bool memory = false;
    try {
        take_memory_refusal();
        done = body();
        if (done->result.turn_hero.empty() && !done->stopped_at) {
            if (auto why = take_memory_refusal())
                failure = fmt::format("the {} solve stopped: {}; use smaller ranges or fewer bet sizes", kind.street,
                                      *why);
            else
                failure = fmt::format("the {} solve ended without a result; the console says why", kind.street);
        }
    } catch (const std::bad_alloc&) {
        memory = true;
    } catch (const std::exception& e) {
        try {
            failure = fmt::format("the {} solve failed: {}", kind.street, e.what());
        } catch (...) {
            memory = true;
        }
    } catch (...) {
        try {
            failure = fmt::format("the {} solve failed", kind.street);
        } catch (...) {
            memory = true;
        }
    }
    std::string payload;
    if (failure && !memory) {
        try {
            payload = job_failure_payload(*failure);
        } catch (...) {
            memory = true;
        }
    }
    if (memory) {
        failure = std::move(oom.text);
        payload = std::move(oom.payload);
    }
    if (failure) done.reset();
    // What the solve took goes back (under an address-space limit, the room
    // the next solve is weighed against): the thread keeps no more of its
    // scratch than a first block.
    trim_thread_scratch();
    return_freed_memory();
    if (failure) {
        try {
            console_errf("[{}] {}", kind.street, *failure);
        } catch (...) {
            console_err(*failure);
        }
        store_outcome(kind.slot, id, std::nullopt, std::move(failure), std::nullopt, std::nullopt);
    } else {
        payload = std::move(done->payload);
        store_outcome(kind.slot, id, std::move(done->result), std::nullopt, done->stopped_at,
                      std::move(done->solve_id));
    }
    {
        std::lock_guard lock(gate().mutex);
        gate().job = JobState::Emitting;
    }
    kind.running.store(false);
    end_solve();

    // The event goes out before the next job may start, so events come in
    // the order of their jobs.
    say("   [EVENT] Emitting {} event...", kind.event);
    try {
        if (!window.emit) throw std::runtime_error("no window to deliver events to");
        window.emit(kind.event, std::move(payload));
        say("   [EVENT] ✅ {} emitted successfully", kind.event);
    } catch (const std::exception& e) {
        say("   [EVENT] ❌ Failed to emit: {} — result stored for polling", e.what());
    } catch (...) {
        say("   [EVENT] ❌ Failed to emit — result stored for polling");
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

std::uint64_t solve_ticket() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.cancels;
}

void begin_solve(std::uint64_t total_iterations, std::optional<std::uint64_t> ticket) {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    ++g.solves;
    solver_progress_current.store(0);
    solver_progress_total.store(total_iterations);
    if (ticket && *ticket != g.cancels) solve_cancel_requested.store(true);
}

void end_solve() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    if (--g.solves <= 0) {
        g.solves = 0;
        solve_cancel_requested.store(false);
    }
}

void request_cancel() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    ++g.cancels;
    if (g.solves > 0) solve_cancel_requested.store(true);
}

bool background_solve_running() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.job == JobState::Running;
}

std::uint64_t running_job_taken_bytes() {
    Gate& g = gate();
    std::uint64_t then = 0, released = 0;
    {
        std::lock_guard lock(g.mutex);
        if (g.job != JobState::Running) return 0;
        then = g.job_in_use;
        released = g.job_released;
    }
    // Read as the available memory is, so that the two weigh alike under a limit.
    const std::uint64_t now = memory_in_use().value_or(then);
    return (now > then ? now - then : 0) + released;
}

std::uint64_t background_solve_memory_bytes() {
    std::uint64_t estimate = 0;
    {
        std::lock_guard lock(gate().mutex);
        if (gate().job != JobState::Running) return 0;
        estimate = gate().job_memory;
    }
    const std::uint64_t taken = running_job_taken_bytes();
    return estimate > taken ? estimate - taken : 0;
}

CommandReply start_solve_job(const SolveJobKind& kind, const EventSink& window, std::uint64_t total_iterations,
                             std::uint64_t memory_bytes, std::function<JobResult()> body) {
    const std::uint64_t in_use = memory_in_use().value_or(0);
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    // A job handing out its event has stored its outcome: only a moment away.
    g.changed.wait(lock, [&] { return g.job != JobState::Emitting; });
    if (g.job == JobState::Running) return {false, std::string(kSolveAlreadyRunning)};
    const std::uint64_t id = ++g.last_id;
    g.job = JobState::Running;
    g.job_memory = memory_bytes;
    g.job_in_use = in_use;
    g.job_released = 0;
    g.job_launched = std::chrono::steady_clock::now();
    lock.unlock();

    {
        std::lock_guard slot_lock(kind.slot.mutex);
        kind.slot.job = id;
        kind.slot.result.reset();
        kind.slot.failure.reset();
        kind.slot.stopped_at.reset();
        kind.slot.solve_id.reset();
    }
    kind.running.store(true);
    begin_solve(total_iterations);
    bool started = false;
    try {
        started = start_job_thread([kind, window, id, body = std::move(body),
                                    oom = out_of_memory_answer(kind.street)]() mutable {
            run_solve_job(kind, window, id, body, oom);
        });
    } catch (const std::exception&) {
        started = false;
    }
    if (!started) {
        kind.running.store(false);
        end_solve();
        set_job_state(JobState::None);
        return {false, fmt::format("could not start the {} solve: no thread could be created", kind.street)};
    }
    return {true, "\"started\""};
}

std::string kept_result_released_payload(std::string_view street, std::string_view solve_id) {
    JsonWriter w;
    json_begin_object(w);
    json_key(w, "street");
    json_string(w, street);
    json_key(w, "solve_id");
    json_string(w, solve_id);
    json_end_object(w);
    return std::move(w.out);
}

std::uint64_t release_kept_result(std::string_view street, std::uint64_t (*release)(),
                                  const std::optional<std::string>& kept, const EventSink& window) {
    const std::uint64_t counted = release();
    return_freed_memory();
    {
        // The running job's memory in use fell by this much without its taking less.
        std::lock_guard lock(gate().mutex);
        if (gate().job == JobState::Running) gate().job_released += counted;
    }
    say("   [MEMORY] Let the kept {} result go ({:.1f} MiB) to make room for this solve", street,
        static_cast<double>(counted) / 1048576.0);
    if (kept) note_kept_result_released(street, *kept);
    if (!kept || !window.emit) return counted;
    // A page that missed it reads the same from get_retained_solves.
    try {
        window.emit(kKeptResultReleasedEvent, kept_result_released_payload(street, *kept));
    } catch (...) {
        say("   [EVENT] ❌ Failed to emit {}", kKeptResultReleasedEvent);
    }
    return counted;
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

namespace {

// How long the job with this id has run, while it is the newest job and has
// not ended; nothing for another job, or a flag raised without a launch.
// Called with a slot locked: nothing locks a slot while it holds the gate.
std::optional<std::uint64_t> running_job_ms(std::uint64_t job) {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.job == JobState::None || job == 0 || g.last_id != job) return std::nullopt;
    const auto ran = std::chrono::steady_clock::now() - g.job_launched;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(ran).count());
}

}  // namespace

std::string solve_status_reply(ResultSlot& slot, const std::atomic<bool>& running) {
    const bool is_running = running.load();
    std::lock_guard lock(slot.mutex);
    JsonWriter w;
    w.floats = FloatForm::Widened;
    json_begin_object(w);
    json_key(w, "status");
    auto job = [&] {
        json_key(w, "job");
        json_uint(w, slot.job);
    };
    if (is_running) {
        json_string(w, "running");
        job();
        // Added after the keys older pages read: a page that finds the job
        // running counts its time from the launch.
        if (const auto ran_ms = running_job_ms(slot.job)) {
            json_key(w, "elapsed_ms");
            json_uint(w, *ran_ms);
        }
    } else if (slot.failure) {
        json_string(w, "failed");
        job();
        json_key(w, "error");
        json_string(w, *slot.failure);
    } else if (slot.result) {
        json_string(w, "complete");
        job();
        if (slot.stopped_at) {
            json_key(w, "stopped");
            json_bool(w, true);
            json_key(w, "iteration");
            json_uint(w, *slot.stopped_at);
        }
        if (slot.solve_id) {
            json_key(w, "solve_id");
            json_string(w, *slot.solve_id);
        }
        json_key(w, "result");
        write_json(w, *slot.result);
    } else {
        json_string(w, "idle");
    }
    json_end_object(w);
    return std::move(w.out);
}

}  // namespace tevlo
