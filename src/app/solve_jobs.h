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
// result, or the text of the failure that ended the job. `job` is the id of
// the job that owns the slot (the last one launched for the street; 0 before
// any); only that job writes into it.
struct ResultSlot {
    std::mutex mutex;
    std::uint64_t job = 0;
    std::optional<SolveTurnOutput> result;
    std::optional<std::string> failure;
    // Set when a cancel ended the solve before its end: the iterations it had
    // run (0 when it was stopped in its set-up).
    std::optional<std::uint64_t> stopped_at;
    // The identity of the retained state the solve left (retained_solves.h).
    std::optional<std::string> solve_id;
};

ResultSlot& flop_result_slot();
ResultSlot& turn_result_slot();

inline std::atomic<bool> flop_solve_running{false};
inline std::atomic<bool> turn_solve_running{false};

// The reply to a flop or turn solve asked for while a background solve runs.
inline constexpr std::string_view kSolveAlreadyRunning = "A solve is already running; stop it first";

// The shared cancel flag and progress pair belong to the solves that are
// running. Every solve calls begin_solve when it starts, before any set-up
// (the progress pair then reads [0, total]), and end_solve at its end. The
// flag is lowered when the last running solve ends, never at a start: a
// cancel given while a solve runs holds until that solve has seen it.
//
// A solve that waits for its turn before it begins (a river solve queued on
// the main lane) takes a ticket when it is asked for and passes it to
// begin_solve: a cancel given in between raises the flag as it begins, so it
// stops at once.
std::uint64_t solve_ticket();
void begin_solve(std::uint64_t total_iterations, std::optional<std::uint64_t> ticket = std::nullopt);
void end_solve();

// `cancel_solve`: raises the cancel flag when a solve is running, and reaches
// the solves holding a ticket taken before it; a cancel given while nothing
// runs or waits does not stop the next solve.
void request_cancel();

// What a job's body hands back: the result to keep, the event payload
// written from it, whether a cancel stopped the solve (with the iterations it
// had run), and the identity of the retained state it left, if it left one.
struct JobResult {
    SolveTurnOutput result;
    std::string payload;
    std::optional<std::uint64_t> stopped_at;
    std::optional<std::string> solve_id;
};

struct SolveJobKind {
    const char* street;  // "flop" or "turn", for texts
    ResultSlot& slot;
    std::atomic<bool>& running;
    const char* event;  // "solve-flop-result" or "solve-turn-result"
};

// True from a job's launch until it has stored its outcome: a flop or turn
// solve asked for meanwhile is refused with kSolveAlreadyRunning.
bool background_solve_running();

// What the running job (if any) has taken since its launch: the growth of
// the program's memory in use (read as its tightest limit counts it, as the
// available memory is), and what it let go of kept results since, which that
// growth leaves out. 0 when no job runs.
std::uint64_t running_job_taken_bytes();

// The memory the running job (if any) may still take: its estimate less
// what it has taken. Another solve's memory check, and the weighing of a
// save or an export, count it as taken.
std::uint64_t background_solve_memory_bytes();

// Starts a background solve, one at a time: while another job has not yet
// stored its outcome the launch is refused with kSolveAlreadyRunning and
// nothing is touched; a launch that comes while the previous job is handing
// out its event waits for that. `memory_bytes` is the solve's memory
// estimate. Otherwise the job gets the next id (1, 2, …),
// the slot is emptied and given to it, the street's flag raised,
// begin_solve(total_iterations) called and `body` run on a thread of its own.
// The job stores what the body returns, or a failure when the body throws or
// returns an empty result without having been stopped; lowers the flag; emits
// the event with the payload, or {"error":"<text>"} on failure; and only then
// lets the next job start. Answers "started", or an error text.
CommandReply start_solve_job(const SolveJobKind& kind, const EventSink& window, std::uint64_t total_iterations,
                             std::uint64_t memory_bytes, std::function<JobResult()> body);

// The memory a kept flop or turn result holds is counted as what its
// tables and lists hold (held_bytes), the flop's with its later-street
// stores: what letting it go surely gives back (the allocator may keep more
// of what the solve took beside them; counting that let solves in that ran
// out of memory once the kept result had gone). A solve of the same street
// counts it as available, since it replaces that result.
//
// What a flop or turn job knows of memory from its launch: the solve's
// estimate in the storage chosen (0: none); compact tables' estimate where
// it may still turn to them (its input named no storage and single tables
// were chosen; 0 otherwise); whether it fits only once the kept result of its
// street has gone, and whether that must happen before its set-up (the
// set-up does not fit beside it either) rather than just before its tables
// are allocated; and the window told when it lets the kept result go.
struct JobMemory {
    std::uint64_t estimate = 0;
    std::uint64_t compact_estimate = 0;
    bool release_kept = false;
    bool release_first = false;
    EventSink window;
};

// Lets the kept result of `street` go for the solve about to replace it:
// `release` lets it go and gives the memory it was counted with, which this
// returns. Hands the memory back to the system and says so on the console. A
// job body calls it first, when the solve's memory check found that it fits
// only without that result. When a result was kept (`kept` names its
// identity), the window is sent "kept-result-released" with
// {"street":"flop"|"turn","solve_id":"<identity>"} before the solve goes on,
// so a page showing it learns at once that its later streets are gone; a
// page that missed the event finds the identity in get_retained_solves.
std::uint64_t release_kept_result(std::string_view street, std::uint64_t (*release)(),
                                  const std::optional<std::string>& kept, const EventSink& window);

// The event that says a kept result was let go, and its payload.
inline constexpr std::string_view kKeptResultReleasedEvent = "kept-result-released";
std::string kept_result_released_payload(std::string_view street, std::string_view solve_id);

// The event payload of a failed job: {"error":"<text>"}.
std::string job_failure_payload(std::string_view text);

// The failure text a result event carries, or nothing for a result.
std::optional<std::string> job_failure_of(std::string_view payload);

// {"status":"running","job":K} while the flag is raised, with
// "elapsed_ms":M after it (the milliseconds since job K's launch) while K is
// the newest job launched and has not ended; else {"status":"idle"}
// for an empty slot, {"status":"complete","job":K,"result":…} with the stored
// result in its reply form (with "stopped":true,"iteration":N before the
// result when a cancel stopped the solve, and "solve_id":"<identity>" before
// it when the solve left a retained state), or
// {"status":"failed","job":K,"error":"<text>"}. Reading leaves the slot as it
// is.
std::string solve_status_reply(ResultSlot& slot, const std::atomic<bool>& running);

}  // namespace tevlo
