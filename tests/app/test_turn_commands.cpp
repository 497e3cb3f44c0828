// The turn solve's commands through the handler: the background job with
// its status and event, the two queries on the retained solve, and the
// invoke transport waiting for the solve's result.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "app/handler.h"
#include "app/invoke.h"
#include "app/json_parse.h"
#include "app/solve_jobs.h"
#include "turn/retained_turn_solve.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

// Arguments for solve_turn: five combos per side, a four-card board, one bet size per street and
// three fixed river cards. The counts of 5, the combo "AsAd" and the river card list that later
// tests assert all follow from this spot.
const char* kSpotArgs =
    R"({"input":{"hero_range":["AsAd","KhQh","6s5s","QcJc","Th9h"],)"
    R"("villain_range":["KdQd","8s8h","AhTh","9c9d","JsTs"],"board":["Ks","7d","2c","4h"],)"
    R"("pot":10,"stack":40,"turn_bet_sizes":[0.75],"river_bet_sizes":[0.75],)"
    R"("fixed_river_cards":["3s","Jh","Ac"],"iterations":120,"log_every":50}})";

// Turns the handler's callback reply into a blocking return: the promise is shared with the
// callback, and future.get() waits however and on whatever thread the handler delivers. The
// default sink is empty, for commands whose tests need no event.
CommandReply call(const std::string& name, const std::string& args, const EventSink& window = {}) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    handle_command(name, args, window, [promise](CommandReply r) { promise->set_value(std::move(r)); });
    return future.get();
}

// One event the handler emitted through the sink, with its name and payload text.
struct Event {
    std::string name;
    std::string payload;
};

// Runs one turn solve through the handler and waits for its event.
Event solve_through_handler() {
    // The sink sets this promise once, so each sink built here expects exactly one event; a second
    // set_value on the same promise would throw std::future_error.
    auto event = std::make_shared<std::promise<Event>>();
    EventSink window{[event](std::string_view name, std::string payload) {
        event->set_value(Event{std::string(name), std::move(payload)});
    }};
    // solve_turn only replies "started"; the result arrives later through the event, so the wait
    // on the event future is what blocks until the background job ends.
    const CommandReply started = call("solve_turn", kSpotArgs, window);
    EXPECT_TRUE(started.ok) << started.body;
    EXPECT_EQ(started.body, "\"started\"");
    return event->get_future().get();
}

TEST(TurnCommands, SolveRunsInTheBackgroundAndEndsInSlotAndEvent) {
    const Event e = solve_through_handler();
    EXPECT_EQ(e.name, "solve-turn-result");
    // rfind(prefix, 0) == 0 is a starts-with check: the payload must open with the first hero
    // combo's check action.
    EXPECT_EQ(e.payload.rfind(R"({"turn_hero":[{"combo":"AsAd","actions":[{"action":"check","frequency":)", 0), 0u)
        << e.payload.substr(0, 200);
    // With one turn bet size the action keys are exactly check and bet_0, and the river cards keep
    // the order given in kSpotArgs.
    EXPECT_NE(e.payload.find(R"("turn_action_keys":["check","bet_0"],"river_cards":["3s","Jh","Ac"],"river_bundles":[],)"),
              std::string::npos);

    // The slot is filled before the flag drops, so the poll sees the result.
    const CommandReply status = call("get_turn_solve_status", "{}");
    ASSERT_TRUE(status.ok);
    // The status must begin with "complete" and carry the job field, and the result follows it in
    // the same body.
    EXPECT_EQ(status.body.rfind(R"({"status":"complete","job":)", 0), 0u) << status.body.substr(0, 200);
    EXPECT_NE(status.body.find(R"(,"result":{"turn_hero":[{"combo":"AsAd",)"), std::string::npos)
        << status.body.substr(0, 200);
    const auto parsed = parse_json(status.body);
    ASSERT_TRUE(parsed.ok());
    const JsonValue& result = (*parsed.value)["result"];
    EXPECT_EQ(result["turn_path_bundles"].size(), 7u);
    // One hero row per hero combo in kSpotArgs.
    EXPECT_EQ(result["turn_hero"].size(), 5u);
    // Reading leaves it in place.
    EXPECT_EQ(call("get_turn_solve_status", "{}").body, status.body);
    // By the time the event has fired and the status reads complete, the running flag is down.
    EXPECT_FALSE(turn_solve_running.load());
}

TEST(TurnCommands, StatusReadsRunningUntilTheJobHasStoredItsResult) {
    auto event = std::make_shared<std::promise<Event>>();
    EventSink window{[event](std::string_view name, std::string payload) {
        event->set_value(Event{std::string(name), std::move(payload)});
    }};
    {
        // Holding the retained solve's lock keeps the job from finishing.
        RetainedTurnSolve& retained = retained_turn_solve();
        // The lock is held across both solve_turn and the status poll. The job needs this mutex to
        // store its result, so the poll must read "running"; leaving the scope releases it and
        // lets the job finish.
        std::unique_lock hold(retained.mutex);
        EXPECT_EQ(call("solve_turn", kSpotArgs, window).body, "\"started\"");
        EXPECT_EQ(call("get_turn_solve_status", "{}").body.rfind(R"({"status":"running","job":)", 0), 0u);
    }
    // Waiting for the event first is what lets the last poll see "complete".
    event->get_future().get();
    EXPECT_EQ(call("get_turn_solve_status", "{}").body.rfind(R"({"status":"complete","job":)", 0), 0u);
}

TEST(TurnCommands, QueriesAnswerFromTheRetainedSolveOrNull) {
    solve_through_handler();
    // The query keys are camelCase, and the answer comes from the solve that solve_through_handler
    // left retained.
    const CommandReply bundle =
        call("get_turn_river_bundle", R"({"turnSubPathKeys":["check","check"],"riverCard":"Jh"})");
    ASSERT_TRUE(bundle.ok) << bundle.body;
    EXPECT_EQ(bundle.body.rfind(R"({"hero":[{"combo":"AsAd","actions":[{"action":"check","frequency":)", 0), 0u)
        << bundle.body.substr(0, 200);
    EXPECT_NE(bundle.body.find(R"("action_keys":["check","bet_0"],"river_node_strategies":[)"), std::string::npos);

    // The keys are given in the other order here; arguments are looked up by name, not position.
    const CommandReply ev = call("get_local_node_ev_turn", R"({"riverCard":"Ac","turnSubPathKeys":["bet_0","call"]})");
    ASSERT_TRUE(ev.ok) << ev.body;
    const auto parsed = parse_json(ev.body);
    ASSERT_TRUE(parsed.ok());
    // EVs are keyed by hand class ("AA", "ATs"), not by combo. The hero's five combos are five
    // different classes, so there are five entries.
    EXPECT_EQ((*parsed.value)["hero_ev"].size(), 5u);
    EXPECT_TRUE((*parsed.value)["hero_ev"].contains("AA"));
    EXPECT_TRUE((*parsed.value)["villain_ev"].contains("ATs"));
    EXPECT_EQ(ev.body.rfind(R"({"hero_ev":{)", 0), 0u);

    // Card names are matched as given: the lowercase "jh" matches no retained river card and
    // yields the text null. The reply still counts as a normal answer.
    EXPECT_EQ(call("get_turn_river_bundle", R"({"turnSubPathKeys":["check","check"],"riverCard":"jh"})").body, "null");
    // A sub-path that is not among the retained turn paths also yields null.
    EXPECT_EQ(call("get_local_node_ev_turn", R"({"riverCard":"Jh","turnSubPathKeys":["bet_0"]})").body, "null");
}

// The identity a finished solve's status names is the one the retained turn
// solve answers to, until the next turn solve replaces it; the flop's is
// another slot's and does not move.
TEST(TurnCommands, StatusNamesTheRetainedSolveItLeft) {
    // get_retained_solves returns an object keyed by street ("turn", "flop"). The parse result is
    // dereferenced without checking it.
    const auto identities = [] {
        const CommandReply r = call("get_retained_solves", "{}");
        EXPECT_TRUE(r.ok) << r.body;
        return *parse_json(r.body).value;
    };
    const auto solve_id = [] {
        const auto status = parse_json(call("get_turn_solve_status", "{}").body);
        EXPECT_TRUE(status.ok());
        const JsonValue& v = *status.value;
        EXPECT_TRUE(v.contains("solve_id")) << v.dump().substr(0, 200);
        return v.value("solve_id", std::string());
    };
    // Taken before any solve in this test, so it holds whatever an earlier test's solve left.
    const JsonValue before = identities();
    solve_through_handler();
    const std::string first = solve_id();
    const JsonValue after_first = identities();
    EXPECT_EQ(after_first["turn"], first);
    EXPECT_EQ(after_first["flop"], before["flop"]);
    // Even after an earlier test's solve, a new solve gets an identity it never had before.
    EXPECT_NE(before["turn"], first);

    solve_through_handler();
    const std::string second = solve_id();
    EXPECT_NE(second, first);
    EXPECT_EQ(identities()["turn"], second);
}

TEST(TurnCommands, ArgumentFaultsAnswerTheShellTexts) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"solve_turn", "{}", "command solve_turn missing required key input"},
        {"get_turn_river_bundle", R"({"riverCard":"Jh"})", "command get_turn_river_bundle missing required key turnSubPathKeys"},
        {"get_turn_river_bundle", R"({"turnSubPathKeys":[]})", "command get_turn_river_bundle missing required key riverCard"},
        {"get_local_node_ev_turn", R"({"turnSubPathKeys":[]})", "command get_local_node_ev_turn missing required key riverCard"},
        {"get_local_node_ev_turn", R"({"riverCard":"Jh","turnSubPathKeys":"check"})",
         "invalid args `turnSubPathKeys` for command `get_local_node_ev_turn`: invalid type: string \"check\", expected a sequence"},
        {"get_turn_river_bundle", R"({"turnSubPathKeys":[],"riverCard":7})",
         "invalid args `riverCard` for command `get_turn_river_bundle`: invalid type: integer `7`, expected a string"},
    };
    // Each case must fail with exactly the given text, both for a missing key and for a value of
    // the wrong type.
    for (const Case& c : cases) {
        const CommandReply r = call(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.command;
        EXPECT_EQ(r.body, c.error);
    }
    // A bad input is refused before any job starts.
    const CommandReply bad = call("solve_turn", R"({"input":{"board":[]}})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.body.rfind("invalid args `input` for command `solve_turn`: ", 0), 0u) << bad.body;
}

// Reads the whole file as bytes.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs invoke in the re-executed child with standard output into `out`.
int invoke_solve_turn(const fs::path& args, const fs::path& out) {
    // Flushing first keeps text already buffered for stdout from landing in the redirected file.
    std::fflush(stdout);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    std::string name = "solve_turn";
    std::string file = args.string();
    // argv[0] is the command name rather than a program path, and the array ends with nullptr as
    // argv conventionally does.
    char* argv[] = {name.data(), file.data(), nullptr};
    return run_invoke(2, argv);
}

TEST(TurnCommands, InvokeWaitsForTheSolveAndPrintsItsResult) {
    // The threadsafe style re-executes the test binary for the child instead of only forking. This
    // matters because earlier tests left handler threads behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = fs::path(TEVLO_BINARY_DIR) / "test_tmp" / "invoke_turn";
    fs::create_directories(dir);
    const fs::path args = dir / "args.json";
    const fs::path out = dir / "stdout.txt";
    std::ofstream(args, std::ios::binary) << kSpotArgs;
    // _exit ends the child with invoke's return code, which must be 0. The empty pattern leaves
    // stderr unchecked.
    EXPECT_EXIT(::_exit(invoke_solve_turn(args, out)), ::testing::ExitedWithCode(0), "");
    const std::string text = read_file(out);
    EXPECT_EQ(text.rfind(R"({"turn_hero":[{"combo":"AsAd",)", 0), 0u) << text.substr(0, 300);
    EXPECT_NE(text.find(R"("river_cards":["3s","Jh","Ac"])"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tevlo
