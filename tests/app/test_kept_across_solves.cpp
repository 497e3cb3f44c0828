// The kept flop and turn results across the next solve of their street: a
// solve stopped before its first iteration leaves the kept one (and the flop
// bundle stores) as they were, and a kept result let go for room is told to
// the window as it goes.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/flop_commands.h"
#include "app/handler.h"
#include "app/inputs_json.h"
#include "app/json_parse.h"
#include "app/solve_jobs.h"
#include "app/solve_checks.h"
#include "app/turn_commands.h"
#include "command_calls.h"
#include "common/memory_info.h"
#include "common/solve_control.h"
#include "flop/solve/solve_estimate.h"
#include "flop/solve/solve_setup.h"

namespace tevlo {
namespace {

using test_calls::call;

struct Event {
    std::string name;
    std::string payload;
};

JsonValue parsed(const std::string& text) {
    const auto v = parse_json(text);
    EXPECT_TRUE(v.ok()) << text.substr(0, 200);
    return v.ok() ? *v.value : JsonValue();
}

// Runs a background solve to its event and answers its status.
JsonValue solved(const std::string& command, const std::string& args, const std::string& status) {
    test_calls::solve(command, args);
    return parsed(call(status, "{}").body);
}

const char* kFlop =
    R"({"input":{"hero_range":["AhKd","QcQd"],"villain_range":["JhTh","7c7d"],)"
    R"("board":["9s","8s","2s"],"pot":10,"stack":20,"flop_bet_sizes":[0.5],"turn_bet_sizes":[0.5],)"
    R"("river_bet_sizes":[1.0],"iterations":3}})";
const char* kTurn =
    R"({"input":{"hero_range":["AsAd","KhQh"],"villain_range":["KdQd","8s8h"],)"
    R"("board":["Ks","7d","2c","4h"],"pot":10,"stack":40,"turn_bet_sizes":[0.75],"river_bet_sizes":[0.75],)"
    R"("iterations":3}})";

struct Street {
    const char* command;
    const char* args;
    const char* status;
    const char* key;  // in get_retained_solves
    const char* node_ev;
    const char* node_ev_args;
};

const Street kStreets[] = {
    {"solve_flop", kFlop, "get_flop_solve_status", "flop", "get_local_node_ev",
     R"({"pathKeys":["check","check"],"turnCard":"Kd","turnSubPathKeys":[]})"},
    {"solve_turn", kTurn, "get_turn_solve_status", "turn", "get_local_node_ev_turn",
     R"({"riverCard":"3d","turnSubPathKeys":["check","check"]})"},
};

TEST(KeptResults, AStopBeforeTheFirstIterationLeavesTheKeptResultAsItWas) {
    for (const Street& s : kStreets) {
        SCOPED_TRACE(s.command);
        const JsonValue first = solved(s.command, s.args, s.status);
        ASSERT_EQ(first["status"], "complete");
        const JsonValue kept = parsed(call("get_retained_solves", "{}").body);
        ASSERT_TRUE(kept[s.key].is_string());
        EXPECT_EQ(first["solve_id"], kept[s.key]);
        const std::string ev = call(s.node_ev, s.node_ev_args).body;
        ASSERT_NE(ev, "null");

        // The cancel is in before the job starts: the solver meets it in its set-up.
        begin_solve(1);
        request_cancel();
        const JsonValue stopped = solved(s.command, s.args, s.status);
        end_solve();
        EXPECT_EQ(stopped["status"], "complete");
        EXPECT_EQ(stopped["stopped"], true);
        EXPECT_EQ(stopped["iteration"], 0);
        // No result of its own, and no state left in the kept one's place.
        EXPECT_TRUE(stopped["result"]["turn_hero"].empty());
        EXPECT_FALSE(stopped.contains("solve_id"));
        EXPECT_EQ(parsed(call("get_retained_solves", "{}").body), kept);
        // Queries answer from the kept result as before.
        EXPECT_EQ(call(s.node_ev, s.node_ev_args).body, ev);
    }
    EXPECT_FALSE(solve_cancel_requested.load());
}

// One log of what a job did, in order: each set-up step it came to ("step
// buckets") and each event it sent ("event kept-result-released").
struct JobLog {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();

    void add(std::string line) const {
        std::lock_guard lock(*mutex);
        lines->push_back(std::move(line));
    }
    EventSink sink() const {
        return EventSink{[log = *this](std::string_view name, std::string) { log.add("event " + std::string(name)); }};
    }
    std::vector<std::string> read() const {
        std::lock_guard lock(*mutex);
        return *lines;
    }
};

// Ends every test with no cap on memory and no hook, whatever it asserted.
struct Restored {
    ~Restored() {
        set_memory_limit_for_tests(std::nullopt);
        set_setup_step_hook_for_tests({});
    }
};

// The set-up steps each street's solve checks for a Stop at before its
// tables are allocated, in order.
const std::vector<std::string> kFlopSteps{"buckets", "deal contexts", "matrices", "tree", "suit classes"};
const std::vector<std::string> kTurnSteps{"ranges", "tree and matrices", "suit classes"};

// What a player has of a kept result: its identity, a node query's answer,
// and (for the flop) the later streets' stores and a river bundle from them.
struct Held {
    JsonValue identities;
    std::string node_ev;
    std::string river_bundle;

    static Held of(const Street& s) {
        Held h{parsed(call("get_retained_solves", "{}").body), call(s.node_ev, s.node_ev_args).body, {}};
        if (std::string(s.key) == "flop")
            h.river_bundle = call("get_flop_river_card_bundle",
                                  R"({"pathKeys":["check","check"],"turnCard":"Kd","turnSubPathKeys":["check","check"],)"
                                  R"("riverCard":"3d"})")
                                 .body;
        return h;
    }
    bool operator==(const Held&) const = default;
};

struct Inputs {
    SolveFlopInput flop;
    SolveTurnInput turn;
    std::uint64_t flop_bytes = 0, turn_bytes = 0;

    Inputs() {
        EXPECT_FALSE(read_solve_flop_input(parsed(kFlop)["input"], flop));
        EXPECT_FALSE(check_flop_input(flop));
        EXPECT_FALSE(read_solve_turn_input(parsed(kTurn)["input"], turn));
        EXPECT_FALSE(check_turn_input(turn));
        flop_bytes = estimate_flop_solve(flop).bytes;
        turn_bytes = estimate_turn_solve(turn).bytes;
    }
    std::uint64_t bytes(const Street& s) const { return std::string(s.key) == "flop" ? flop_bytes : turn_bytes; }
    JobResult run(const Street& s, const JobMemory& memory) const {
        return std::string(s.key) == "flop" ? run_flop_solve(flop, memory) : run_turn_solve(turn, memory);
    }
};

// A solve that fits only in the kept result's place lets it go once its
// set-up is done, just before its tables, and tells the window by its
// identity then; without the need for room nothing is let go, nor told.
TEST(KeptResults, AKeptResultIsLetGoForRoomOnlyOnceTheSetUpIsDoneAndToldByItsIdentity) {
    const Restored restored;
    const Inputs in;
    for (const Street& s : kStreets) {
        SCOPED_TRACE(s.command);
        ASSERT_EQ(solved(s.command, s.args, s.status)["status"], "complete");
        const JsonValue kept = parsed(call("get_retained_solves", "{}").body);
        ASSERT_TRUE(kept[s.key].is_string());
        const std::string id = kept[s.key].get<std::string>();
        const std::vector<std::string>& steps = std::string(s.key) == "flop" ? kFlopSteps : kTurnSteps;

        JobLog log;
        set_setup_step_hook_for_tests([&](std::string_view step) { log.add("step " + std::string(step)); });
        // Short of the solve's estimate by a byte beside the kept result.
        set_memory_limit_for_tests(in.bytes(s) - 1);
        std::vector<std::string> told;
        const EventSink sink{[&](std::string_view name, std::string payload) {
            log.add("event " + std::string(name));
            told.push_back(std::move(payload));
        }};
        const JobResult done = in.run(s, JobMemory{in.bytes(s), 0, true, false, sink});
        set_memory_limit_for_tests(std::nullopt);
        set_setup_step_hook_for_tests({});
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], std::string(R"({"street":")") + s.key + R"(","solve_id":")" + id + R"("})");
        // Every step of the set-up ran first.
        std::vector<std::string> before_tables;
        for (const std::string& step : steps) before_tables.push_back("step " + step);
        before_tables.push_back("event kept-result-released");
        const std::vector<std::string> seen = log.read();
        ASSERT_GE(seen.size(), before_tables.size());
        EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + before_tables.size()), before_tables);
        // The solve then put its own state in place.
        ASSERT_TRUE(done.solve_id.has_value());
        EXPECT_NE(*done.solve_id, id);

        JobLog quiet;
        (void)in.run(s, JobMemory{in.bytes(s), 0, false, false, quiet.sink()});
        EXPECT_TRUE(quiet.read().empty());
    }
}

// A Stop anywhere in the set-up of a solve that needs the kept result's
// room ends it there (no later step runs) and leaves the kept result as it
// was: its identity, node queries and the flop's later streets.
TEST(KeptResults, AStopInTheSetUpOfASolveThatNeedsTheKeptResultsRoomKeepsIt) {
    const Restored restored;
    const Inputs in;
    for (const Street& s : kStreets) {
        SCOPED_TRACE(s.command);
        ASSERT_EQ(solved(s.command, s.args, s.status)["status"], "complete");
        const Held held = Held::of(s);
        ASSERT_TRUE(held.identities[s.key].is_string());
        ASSERT_NE(held.node_ev, "null");
        if (std::string(s.key) == "flop") {
            ASSERT_NE(held.river_bundle, "null");
        }
        for (const std::string& stop_at : std::string(s.key) == "flop" ? kFlopSteps : kTurnSteps) {
            SCOPED_TRACE(stop_at);
            JobLog log;
            set_setup_step_hook_for_tests([&](std::string_view step) {
                log.add("step " + std::string(step));
                if (step == stop_at) request_cancel();
            });
            begin_solve(1);
            set_memory_limit_for_tests(in.bytes(s) - 1);
            const JobResult done = in.run(s, JobMemory{in.bytes(s), 0, true, false, log.sink()});
            set_memory_limit_for_tests(std::nullopt);
            set_setup_step_hook_for_tests({});
            end_solve();
            EXPECT_EQ(done.stopped_at, std::optional<std::uint64_t>(0));
            EXPECT_TRUE(done.result.turn_hero.empty());
            EXPECT_FALSE(done.solve_id.has_value());
            const std::vector<std::string> seen = log.read();
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back(), "step " + stop_at) << "nothing runs after the step the Stop came at";
            EXPECT_TRUE(held == Held::of(s));
        }
    }
    EXPECT_FALSE(solve_cancel_requested.load());
}

// A solve that would not fit even in the kept result's place once the job
// comes to allocate its tables is refused then, saying so, and the kept
// result stays.
TEST(KeptResults, TablesThatFitNeitherWayAreRefusedWithTheKeptResultInPlace) {
    const Restored restored;
    const Inputs in;
    for (const Street& s : kStreets) {
        SCOPED_TRACE(s.command);
        ASSERT_EQ(solved(s.command, s.args, s.status)["status"], "complete");
        const Held held = Held::of(s);
        const std::uint64_t room = kept_results(s.key).replaced;
        ASSERT_GT(room, 0u);
        JobLog log;
        take_memory_refusal();
        set_memory_limit_for_tests(in.bytes(s) - room - 1);
        const JobResult done = in.run(s, JobMemory{in.bytes(s), 0, true, false, log.sink()});
        set_memory_limit_for_tests(std::nullopt);
        EXPECT_TRUE(done.result.turn_hero.empty());
        EXPECT_FALSE(done.stopped_at.has_value());
        const std::optional<std::string> why = take_memory_refusal();
        ASSERT_TRUE(why);
        EXPECT_NE(why->find(std::string("even once the kept ") + s.key + " result is let go"), std::string::npos)
            << *why;
        EXPECT_TRUE(log.read().empty()) << "nothing was let go";
        EXPECT_TRUE(held == Held::of(s));
    }
}

}  // namespace
}  // namespace tevlo
