// Background solve jobs: the outcome a job leaves in its slot, status and
// event when it fails, and the cancel and progress pair the commands own.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/handler.h"
#include "app/inputs_json.h"
#include "app/json_parse.h"
#include "app/solve_jobs.h"
#include "common/memory_info.h"
#include "common/solve_control.h"
#include "flop/solve/flop_solve.h"
#include "flop/results/flop_solve_state.h"
#include "turn/turn_solve.h"
#include "turn/retained_turn_solve.h"

namespace tevlo {
namespace {

struct Event {
    std::string name;
    std::string payload;
};

// A window that hands over the first result event it is sent.
struct EventCatcher {
    std::shared_ptr<std::promise<Event>> promise = std::make_shared<std::promise<Event>>();
    std::shared_ptr<std::once_flag> once = std::make_shared<std::once_flag>();
    std::future<Event> future = promise->get_future();

    EventSink sink() const {
        return EventSink{[p = promise, o = once](std::string_view name, std::string payload) {
            if (!name.starts_with("solve-")) return;
            std::call_once(*o, [&] { p->set_value(Event{std::string(name), std::move(payload)}); });
        }};
    }

    // Generous guard: only a job that never ends (a lost cancel) gets near it.
    Event get() {
        if (future.wait_for(std::chrono::minutes(3)) != std::future_status::ready) {
            ADD_FAILURE() << "the job never ended";
            return {};
        }
        return future.get();
    }
};

CommandReply call(const std::string& name, const std::string& args, const EventSink& window = {}) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    handle_command(name, args, window, [promise](CommandReply r) { promise->set_value(std::move(r)); });
    return future.get();
}

TEST(SolveJobs, AFailedJobEndsInItsSlotStatusAndEvent) {
    struct Case {
        const char* what;
        std::function<JobResult()> body;
        std::string error;
    };
    const Case cases[] = {
        {"throws", []() -> JobResult { throw std::runtime_error("tables \"lost\""); },
         R"(the turn solve failed: tables "lost")"},
        {"empty result, no cancel", [] { return JobResult{}; },
         "the turn solve ended without a result; the console says why"},
        {"out of memory",
         [] {
             volatile std::size_t huge = std::size_t{1} << 52;
             std::vector<char> tables(huge);
             return JobResult{};
         },
         "the turn solve ran out of memory; use smaller ranges or fewer bet sizes"},
    };
    for (const Case& c : cases) {
        EventCatcher events;
        const SolveJobKind kind{"turn", turn_result_slot(), turn_solve_running, "solve-turn-result"};
        const CommandReply started = start_solve_job(kind, events.sink(), 10, 0, c.body);
        EXPECT_EQ(started.body, "\"started\"") << c.what;
        const Event e = events.get();
        EXPECT_EQ(e.name, "solve-turn-result") << c.what;
        EXPECT_EQ(e.payload, job_failure_payload(c.error)) << c.what;
        EXPECT_EQ(job_failure_of(e.payload), c.error) << c.what;
        EXPECT_EQ(call("get_turn_solve_status", "{}").body,
                  fmt::format(R"({{"status":"failed","job":{},"error":)", turn_result_slot().job) +
                      e.payload.substr(e.payload.find(':') + 1))
            << c.what;
        EXPECT_FALSE(turn_solve_running.load());
    }
    {
        // A solver that refuses its tables gives the empty result; the job
        // says why.
        EventCatcher events;
        const SolveJobKind kind{"turn", turn_result_slot(), turn_solve_running, "solve-turn-result"};
        start_solve_job(kind, events.sink(), 1, 0, [] {
            EXPECT_FALSE(memory_fits("TURN", "CFR tables", std::uint64_t{1} << 62));
            return JobResult{};
        });
        const auto failure = job_failure_of(events.get().payload);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->rfind("the turn solve stopped: not enough memory for the CFR tables: needs ", 0), 0u)
            << *failure;
        EXPECT_TRUE(failure->ends_with("; use smaller ranges or fewer bet sizes")) << *failure;
    }
    EXPECT_EQ(job_failure_payload("a \"b\""), R"({"error":"a \"b\""})");
    EXPECT_EQ(job_failure_of(R"({"turn_hero":[]})"), std::nullopt);

    // The next launch forgets the failure.
    EventCatcher events;
    const SolveJobKind kind{"turn", turn_result_slot(), turn_solve_running, "solve-turn-result"};
    JobResult one;
    one.result.turn_hero = {ComboResult{"AsKd", {}, 0.5f}};
    one.payload = "{}";
    const std::uint64_t before = turn_result_slot().job;
    start_solve_job(kind, events.sink(), 1, 0, [one] { return one; });
    EXPECT_EQ(events.get().payload, "{}");
    // Each job takes the next id, which its status replies carry.
    EXPECT_EQ(call("get_turn_solve_status", "{}").body.rfind(
                  fmt::format(R"({{"status":"complete","job":{},"result":{{"turn_hero":)", before + 1), 0),
              0u);
}

// Spots whose loop would run for hours: only a cancel ends them.
const char* kEndlessTurn =
    R"({"input":{"hero_range":["AsAd","KhQh","6s5s"],"villain_range":["KdQd","8s8h","AhTh"],)"
    R"("board":["Ks","7d","2c","4h"],"pot":10,"stack":40,"turn_bet_sizes":[0.75],"river_bet_sizes":[0.75],)"
    R"("iterations":100000000}})";
const char* kEndlessFlop =
    R"({"input":{"hero_range":["AhKd","AdKh","QcQd","AsKs"],"villain_range":["JhTh","7c7d"],)"
    R"("board":["9s","8s","2s"],"pot":10,"stack":20,"flop_bet_sizes":[0.5],"turn_bet_sizes":[0.5],)"
    R"("river_bet_sizes":[1.0],"iterations":100000000}})";

template <class Input>
Input input_of(const char* args, ReadError (*read)(const JsonValue&, Input&)) {
    Input in;
    const JsonValue v = *parse_json(args).value;
    EXPECT_FALSE(read(v["input"], in));
    return in;
}

// Runs `solve` on a thread of its own; false when it has not returned within
// a generous bound (the thread is then left behind).
template <class Solve>
bool returns(Solve solve) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::thread([solve, done] {
        solve();
        done->set_value();
    }).detach();
    return future.wait_for(std::chrono::minutes(3)) == std::future_status::ready;
}

TEST(SolveJobs, ACancelGivenBeforeTheSolversLoopStopsThem) {
    // The cancel is in before the solver starts its set-up, as when the page
    // stops a solve that is still building its matrices and tree.
    const auto turn = input_of<SolveTurnInput>(kEndlessTurn, read_solve_turn_input);
    const auto flop = input_of<SolveFlopInput>(kEndlessFlop, read_solve_flop_input);
    const std::function<void()> solves[] = {[turn] { solve_turn_spot(turn); }, [flop] { solve_flop_spot(flop); }};
    for (const auto& solve : solves) {
        begin_solve(100000000);
        request_cancel();
        EXPECT_TRUE(returns(solve));
        end_solve();
    }
}

TEST(SolveJobs, ACancelGivenRightAfterTheStartStopsTheSolveAndNotTheNext) {
    struct Case {
        const char* command;
        const char* args;
        const char* status;
    };
    const Case cases[] = {{"solve_turn", kEndlessTurn, "get_turn_solve_status"},
                          {"solve_flop", kEndlessFlop, "get_flop_solve_status"}};
    for (const Case& c : cases) {
        solver_progress_current.store(5);
        solver_progress_total.store(5);
        EventCatcher events;
        ASSERT_EQ(call(c.command, c.args, events.sink()).body, "\"started\"") << c.command;
        // The pair belongs to the new solve from its start, set-up included.
        const std::string progress = call("get_solver_progress", "{}").body;
        EXPECT_TRUE(progress.ends_with(",100000000]")) << c.command << " " << progress;
        // Given while the solve is still setting up: it must hold.
        EXPECT_TRUE(call("cancel_solve", "{}").ok);
        const Event e = events.get();
        EXPECT_EQ(job_failure_of(e.payload), std::nullopt) << c.command << ": a stopped solve is not a failure";
        const std::string status = call(c.status, "{}").body;
        EXPECT_EQ(status.rfind(R"({"status":"complete","job":)", 0), 0u) << c.command;
        EXPECT_NE(status.find(R"("stopped":true,"iteration":)"), std::string::npos) << c.command;
    }
    // A cancel while nothing runs leaves the next solve alone: it runs all
    // its iterations.
    EXPECT_TRUE(call("cancel_solve", "{}").ok);
    std::string three = kEndlessFlop;
    three.replace(three.find("100000000"), 9, "3");
    EventCatcher events;
    ASSERT_EQ(call("solve_flop", three, events.sink()).body, "\"started\"");
    events.get();
    EXPECT_EQ(call("get_solver_progress", "{}").body, "[3,3]");
}

const char* kSmallTurn =
    R"({"input":{"hero_range":["AsAd","KhQh"],"villain_range":["KdQd","8s8h"],)"
    R"("board":["Ks","7d","2c","4h"],"pot":10,"stack":40,"turn_bet_sizes":[0.75],"river_bet_sizes":[0.75],)"
    R"("iterations":3}})";
const char* kSmallFlop =
    R"({"input":{"hero_range":["AhKd"],"villain_range":["7c7d"],)"
    R"("board":["9s","8s","2s"],"pot":10,"stack":20,"flop_bet_sizes":[0.5],"turn_bet_sizes":[0.5],)"
    R"("river_bet_sizes":[1.0],"iterations":2}})";

JsonValue parsed(const std::string& text) {
    const auto v = parse_json(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v.value : JsonValue();
}

std::uint64_t iteration_of(const JsonValue& status) {
    return status.contains("iteration") ? status["iteration"].get<std::uint64_t>() : 0;
}

TEST(SolveJobs, ASecondSolveIsRefusedWhileOneRunsAndTheFirstKeepsEverything) {
    EventCatcher events;
    ASSERT_EQ(call("solve_turn", kEndlessTurn, events.sink()).body, "\"started\"");
    const JsonValue running = parsed(call("get_turn_solve_status", "{}").body);
    EXPECT_EQ(running["status"], "running");
    const std::uint64_t job = running["job"].get<std::uint64_t>();
    EXPECT_GE(job, 1u);
    const std::string flop_status = call("get_flop_solve_status", "{}").body;

    for (const char* command : {"solve_turn", "solve_flop"}) {
        const CommandReply r = call(command, command == std::string("solve_turn") ? kSmallTurn : kSmallFlop);
        EXPECT_FALSE(r.ok) << command;
        EXPECT_EQ(r.body, "A solve is already running; stop it first") << command;
    }
    // Nothing of the running job changed: its slot, flags, progress total
    // and cancel flag.
    const std::string still = call("get_turn_solve_status", "{}").body;
    EXPECT_EQ(still.rfind(fmt::format(R"({{"status":"running","job":{},"elapsed_ms":)", job), 0), 0u) << still;
    EXPECT_EQ(call("get_flop_solve_status", "{}").body, flop_status);
    EXPECT_TRUE(turn_solve_running.load());
    EXPECT_FALSE(flop_solve_running.load());
    EXPECT_TRUE(call("get_solver_progress", "{}").body.ends_with(",100000000]"));
    EXPECT_FALSE(solve_cancel_requested.load());

    // Once it iterates, so that the stopped solve leaves its rows.
    while (solver_progress_current.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(call("cancel_solve", "{}").ok);
    const Event e = events.get();
    EXPECT_EQ(e.name, "solve-turn-result");
    const JsonValue done = parsed(call("get_turn_solve_status", "{}").body);
    EXPECT_EQ(done["status"], "complete");
    EXPECT_EQ(done["job"], job);
    EXPECT_EQ(done["stopped"], true);
    EXPECT_LT(iteration_of(done), 100000000u);
    // The result is the running spot's own, not the refused one's.
    EXPECT_EQ(done["result"]["turn_hero"].size(), 3u);
    EXPECT_EQ(parsed(e.payload)["turn_hero"].size(), 3u);

    // Once it is over the next solve starts, with the next id, and runs to
    // its end: no "stopped".
    EventCatcher next;
    ASSERT_EQ(call("solve_turn", kSmallTurn, next.sink()).body, "\"started\"");
    next.get();
    const JsonValue after = parsed(call("get_turn_solve_status", "{}").body);
    EXPECT_EQ(after["job"], job + 1);
    EXPECT_FALSE(after.contains("stopped"));
    EXPECT_EQ(after["result"]["turn_hero"].size(), 2u);
}

// A page that finds a job running counts its time from the launch: the
// running status says how long the job has run, after the keys it always had.
TEST(SolveJobs, ARunningJobSaysHowLongItHasRunSinceItsLaunch) {
    using Clock = std::chrono::steady_clock;
    const auto ms_since = [](Clock::time_point t) {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
    };
    struct Case {
        const char* command;
        const char* args;
        const char* status;
        const char* other;
    };
    const Case cases[] = {{"solve_turn", kEndlessTurn, "get_turn_solve_status", "get_flop_solve_status"},
                          {"solve_flop", kEndlessFlop, "get_flop_solve_status", "get_turn_solve_status"}};
    for (const Case& c : cases) {
        const std::string other_before = call(c.other, "{}").body;
        EventCatcher events;
        const Clock::time_point asked = Clock::now();
        ASSERT_EQ(call(c.command, c.args, events.sink()).body, "\"started\"") << c.command;
        const Clock::time_point answered = Clock::now();
        std::uint64_t last = 0;
        for (int read = 0; read < 2; ++read) {
            const std::uint64_t at_least = ms_since(answered);
            const std::string body = call(c.status, "{}").body;
            const std::uint64_t at_most = ms_since(asked);
            const JsonValue v = parsed(body);
            ASSERT_EQ(v.size(), 3u) << body;
            EXPECT_EQ(body.rfind(fmt::format(R"({{"status":"running","job":{},"elapsed_ms":)", v["job"].get<std::uint64_t>()), 0), 0u) << body;
            const std::uint64_t ran = v["elapsed_ms"].get<std::uint64_t>();
            // Launched after it was asked for and before it was answered.
            EXPECT_GE(ran, at_least) << c.command;
            EXPECT_LE(ran, at_most) << c.command;
            EXPECT_GE(ran, last) << c.command;
            last = ran;
        }
        // The other street's status is as it was.
        EXPECT_EQ(call(c.other, "{}").body, other_before) << c.command;
        EXPECT_TRUE(call("cancel_solve", "{}").ok);
        events.get();
        // Once the job has ended, nothing of its time is said.
        EXPECT_EQ(call(c.status, "{}").body.find("elapsed_ms"), std::string::npos) << c.command;
    }
}

TEST(SolveJobs, ACancelFollowedByAStartIsNotLost) {
    // The retained solve's lock keeps each job from storing its outcome, so
    // the cancel and the second start both come while it still runs. (A
    // cancel in the set-up is the test above.)
    struct Case {
        const char* command;
        const char* args;
        const char* status;
        const char* other;
        std::mutex& retained;
    };
    const Case cases[] = {
        {"solve_flop", kEndlessFlop, "get_flop_solve_status", kSmallTurn, retained_flop_solve().mutex},
        {"solve_turn", kEndlessTurn, "get_turn_solve_status", kSmallFlop, retained_turn_solve().mutex},
    };
    for (const Case& c : cases) {
        EventCatcher events;
        {
            std::unique_lock hold(c.retained);
            ASSERT_EQ(call(c.command, c.args, events.sink()).body, "\"started\"") << c.command;
            // In its loop, so that the stopped solve goes on to its results
            // and waits there for the lock.
            while (solver_progress_current.load() == 0) std::this_thread::yield();
            EXPECT_TRUE(call("cancel_solve", "{}").ok);
            const std::string other = c.other == kSmallTurn ? "solve_turn" : "solve_flop";
            EXPECT_EQ(call(other, c.other).body, "A solve is already running; stop it first") << c.command;
            EXPECT_EQ(call(c.command, c.args).body, "A solve is already running; stop it first") << c.command;
            EXPECT_TRUE(solve_cancel_requested.load()) << c.command << ": the refused start kept the cancel";
        }
        const Event e = events.get();
        EXPECT_EQ(job_failure_of(e.payload), std::nullopt) << c.command;
        const JsonValue status = parsed(call(c.status, "{}").body);
        EXPECT_EQ(status["status"], "complete") << c.command;
        EXPECT_EQ(status["stopped"], true) << c.command;
        EXPECT_LT(iteration_of(status), 100000000u) << c.command;
        EXPECT_FALSE(solve_cancel_requested.load()) << c.command << ": lowered when the solve ended";
    }
}

TEST(SolveJobs, AnotherSolvesMemoryCheckCountsTheRunningJob) {
    const std::string river = R"({"input":{"hero_range":["AsKd","QhQd"],"villain_range":["JcJd","Th9h"],)"
                              R"("board":["2c","5h","8d","Ks","3s"],"pot":22,"stack":100,"bet_sizes":[0.5],)"
                              R"("iterations":5}})";
    // A job still in its set-up that will take more than any machine has.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    EventCatcher events;
    const SolveJobKind kind{"flop", flop_result_slot(), flop_solve_running, "solve-flop-result"};
    ASSERT_TRUE(start_solve_job(kind, events.sink(), 1, std::uint64_t{1} << 60, [released] {
                    released.wait();
                    return JobResult{};
                }).ok);
    const CommandReply refused = call("solve", river);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body.rfind("this river spot needs about ", 0), 0u) << refused.body;
    EXPECT_NE(refused.body.find("MiB are available"), std::string::npos) << refused.body;
    release->set_value();
    events.get();
    // Once it has ended the same spot fits.
    EXPECT_TRUE(call("solve", river).ok);
}

}  // namespace
}  // namespace tevlo
