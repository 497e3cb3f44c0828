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
#include "app/turn_commands.h"
#include "command_calls.h"
#include "common/solve_control.h"

namespace tevlo {
namespace {

using test_calls::call;

struct Event {
    std::string name;
    std::string payload;
};

// A window that keeps every event it is sent.
struct Events {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<Event>> seen = std::make_shared<std::vector<Event>>();

    EventSink sink() const {
        return EventSink{[m = mutex, s = seen](std::string_view name, std::string payload) {
            std::lock_guard lock(*m);
            s->push_back(Event{std::string(name), std::move(payload)});
        }};
    }
    std::vector<Event> named(std::string_view name) const {
        std::lock_guard lock(*mutex);
        std::vector<Event> out;
        for (const Event& e : *seen)
            if (e.name == name) out.push_back(e);
        return out;
    }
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

TEST(KeptResults, ALetGoKeptResultIsToldToTheWindowByItsIdentity) {
    SolveFlopInput flop;
    ASSERT_FALSE(read_solve_flop_input(parsed(kFlop)["input"], flop));
    SolveTurnInput turn;
    ASSERT_FALSE(read_solve_turn_input(parsed(kTurn)["input"], turn));
    for (const Street& s : kStreets) {
        SCOPED_TRACE(s.command);
        ASSERT_EQ(solved(s.command, s.args, s.status)["status"], "complete");
        const JsonValue kept = parsed(call("get_retained_solves", "{}").body);
        ASSERT_TRUE(kept[s.key].is_string());
        const std::string id = kept[s.key].get<std::string>();

        Events events;
        const JobMemory memory{0, true, false, events.sink()};
        const JobResult done = std::string(s.key) == "flop" ? run_flop_solve(flop, memory) : run_turn_solve(turn, memory);
        const std::vector<Event> told = events.named("kept-result-released");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].payload, std::string(R"({"street":")") + s.key + R"(","solve_id":")" + id + R"("})");
        // The solve then put its own state in place.
        ASSERT_TRUE(done.solve_id.has_value());
        EXPECT_NE(*done.solve_id, id);

        // Without the need for room nothing is let go, and nothing told.
        Events quiet;
        const JobMemory stays{0, false, false, quiet.sink()};
        (void)(std::string(s.key) == "flop" ? run_flop_solve(flop, stays) : run_turn_solve(turn, stays));
        EXPECT_TRUE(quiet.named("kept-result-released").empty());
    }
}

}  // namespace
}  // namespace tevlo
