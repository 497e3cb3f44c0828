// A background solve that fails under an address-space limit gives back the
// address space it took: the next solve is weighed against as much room as
// the failed one had, however many fail. Each case runs in a process of its
// own, under a limit a little above what it maps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/inputs_json.h"
#include "app/json_parse.h"
#include "app/solve_jobs.h"
#include "common/memory_info.h"
#include "common/worker_pool.h"
#include "flop/solve/solve_estimate.h"
#include "main/allocation_faults.h"
#include "turn/turn_solve.h"
#include "../common/address_space.h"
#include "../common/wait_for.h"

namespace tevlo {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

SolveTurnInput wide_turn_spot() {
    std::ifstream f(std::string(TEVLO_SOURCE_DIR) + "/bench/spots/turn_wide.json");
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    SolveTurnInput in;
    read_solve_turn_input(*parse_json(text).value, in);
    in.iterations = 3;
    return in;
}

// Runs `body` as a turn solve's job and waits for its end: the failure text
// it ended with, or nothing when it solved.
std::optional<std::string> run_job(std::function<JobResult()> body) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto once = std::make_shared<std::once_flag>();
    std::future<std::string> payload = promise->get_future();
    const SolveJobKind kind{"turn", turn_result_slot(), turn_solve_running, "solve-turn-result"};
    EventSink sink{[promise, once](std::string_view name, std::string text) {
        if (name.starts_with("solve-")) std::call_once(*once, [&] { promise->set_value(std::move(text)); });
    }};
    if (start_solve_job(kind, sink, 3, 0, std::move(body)).body != "\"started\"") return "not started";
    if (payload.wait_for(std::chrono::minutes(3)) != std::future_status::ready) return "never ended";
    const std::optional<std::string> failure = job_failure_of(payload.get());
    holds_within(std::chrono::seconds(20), [] { return !background_solve_running(); });
    return failure;
}

// The room the spot's solve would have beside its estimate, now.
double room_beside(const SolveTurnInput& in) {
    return static_cast<double>(available_memory_bytes().value_or(0)) - static_cast<double>(estimate_turn_solve(in).bytes);
}

struct Case {
    const char* what;
    std::uint64_t room;             // left under the limit once the pool runs
    std::size_t failing_allocation;  // on the solve's thread; 0: none fails
    const char* failure;
};

// Exit code 0 when each of three failed solves left the next as much room
// (within a MiB) as the first had, and mapped no more than the first.
int failed_solves_leave_room(const Case& c, const char* log_path) {
    FILE* log = std::fopen(log_path, "w");
    std::setvbuf(log, nullptr, _IONBF, 0);
    worker_arena();  // the pool's threads are the program's, not a solve's
    const SolveTurnInput spot = wide_turn_spot();
    leave_address_space_room(c.room * kMiB);
    std::optional<double> first_room;
    std::uint64_t first_mapped = 0;
    for (int n = 0; n < 3; ++n) {
        const double room = room_beside(spot);
        const std::optional<std::string> failure = run_job([&] {
            if (c.failing_allocation > 0) fail_allocation_on_this_thread_after(c.failing_allocation);
            JobResult done{solve_turn_spot(spot, nullptr), "{}", {}, {}};
            stop_failing_allocations();
            return done;
        });
        stop_failing_allocations();
        const std::uint64_t mapped = mapped_bytes();
        std::fprintf(log, "solve %d: %s; room beside it %.1f MiB before, %.1f after; mapped %.1f MiB\n", n + 1,
                     failure.value_or("solved").c_str(), room / kMiB, room_beside(spot) / kMiB,
                     static_cast<double>(mapped) / kMiB);
        if (!failure || failure->find(c.failure) == std::string::npos) return 2;
        if (!first_room) {
            first_room = room;
            first_mapped = mapped;
        } else if (room_beside(spot) < *first_room - kMiB || mapped > first_mapped + kMiB) {
            return 1;
        }
    }
    std::fclose(log);
    return 0;
}

TEST(FailedSolveRoom, AFailedSolveLeavesTheNextAsMuchRoom) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator reserves its regions up front and its shadow
    // maps terabytes: an address-space limit measures nothing of the solve's.
    GTEST_SKIP() << "address-space room is not measurable under AddressSanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {"its tables refused", 60, 0, "not enough memory for the CFR tables"},
        {"out of memory in its loop", 400, 4000, "ran out of memory"},
    };
    for (const Case& c : cases) {
        const std::string log = std::string(TEVLO_BINARY_DIR) + "/failed_solve_room_" +
                                std::to_string(&c - cases) + ".log";
        EXPECT_EXIT(std::_Exit(failed_solves_leave_room(c, log.c_str())), ::testing::ExitedWithCode(0), "")
            << c.what << ":\n"
            << [&] {
                   std::ifstream in(log);
                   return std::string((std::istreambuf_iterator<char>(in)), {});
               }();
    }
}

}  // namespace
}  // namespace tevlo
