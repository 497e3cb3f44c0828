// Background flop and turn solves: their result slots and running flags, the
// job that runs a solve on a thread of its own, and the status answer the page
// polls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/handler.h"
#include "common/records.h"

namespace tevlo {

// A finished job's outcome, kept until the next launch of that street: the
// result, or the text of the failure that ended the job.
struct ResultSlot {
    std::mutex mutex;
    std::optional<SolveTurnOutput> result;
    std::optional<std::string> failure;
};

ResultSlot& flop_result_slot();
ResultSlot& turn_result_slot();

inline std::atomic<bool> flop_solve_running{false};
inline std::atomic<bool> turn_solve_running{false};

// The shared cancel flag and progress pair belong to the solves the commands
// start. A command calls begin_solve when it starts a solve, before any set-up:
// a cancel given earlier is forgotten, the progress pair reads [0, total] and
// the solve counts as running until its end_solve.
void begin_solve(std::uint64_t total_iterations);
void end_solve();

// `cancel_solve`: raises the cancel flag when a solve is running, so that a
// cancel given while nothing runs does not stop the next solve.
void request_cancel();

// What a job's body hands back: the result to keep and the event payload
// written from it.
struct JobResult {
    SolveTurnOutput result;
    std::string payload;
};

struct SolveJobKind {
    const char* street;  // "flop" or "turn", for texts
    ResultSlot& slot;
    std::atomic<bool>& running;
    const char* event;  // "solve-flop-result" or "solve-turn-result"
};

// Starts a background solve: empties the slot, raises the running flag, calls
// begin_solve(total_iterations) and runs `body` on a thread of its own. The
// job stores what the body returns, or a failure when the body throws or
// returns an empty result without a cancel; then lowers the flag and emits the
// event with the payload, or {"error":"<text>"} on failure. Answers "started",
// or an error text when no thread could be created.
CommandReply start_solve_job(const SolveJobKind& kind, const EventSink& window, std::uint64_t total_iterations,
                             std::function<JobResult()> body);

// The event payload of a failed job: {"error":"<text>"}.
std::string job_failure_payload(std::string_view text);

// The failure text a result event carries, or nothing for a result.
std::optional<std::string> job_failure_of(std::string_view payload);

// {"status":"running"} while the flag is raised; else {"status":"idle"} for an
// empty slot, {"status":"complete","result":…} with the stored result in its
// reply form, or {"status":"failed","error":"<text>"}. Reading leaves the slot
// as it is.
std::string solve_status_reply(ResultSlot& slot, const std::atomic<bool>& running);

}  // namespace tevlo
