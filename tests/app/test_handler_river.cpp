// The river solve commands through the handler: refusals before any solve,
// the reply's form, the replies recorded in tests/fixtures/river_replies.json
// and the `solve` command's console block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "app/handler.h"
#include "app/handler_lanes.h"
#include "app/handler_river.h"
#include "app/json_parse.h"
#include "common/solve_control.h"
#include "river/river_results.h"

namespace tevlo {
namespace {

// A std::promise can only be moved, so it sits behind a shared_ptr that the reply callback
// captures by value. The returned future becomes ready only when the handler calls that callback,
// which lets a test queue several commands before waiting on any of them.
std::future<CommandReply> send(const std::string& name, const std::string& args) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    handle_command(name, args, EventSink{}, [promise](CommandReply r) { promise->set_value(std::move(r)); });
    return future;
}

// Blocks until the handler has answered, for tests that need the reply at once.
CommandReply call(const std::string& name, const std::string& args) { return send(name, args).get(); }

// Reads the spot arguments from the source tree; both the command tests and args_with start from
// this text.
std::string fixture_args() {
    std::ifstream in(std::string(TEVLO_SOURCE_DIR) + "/tests/app/fixtures/river_spot_args.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Spots solved by `tevlo_solver invoke solve`, each with the reply it gave:
// one, two and three bet sizes, no weights.
JsonValue recorded_replies() {
    // Each element holds a `name`, the `args` sent and the `reply` recorded for them, as read by
    // RepliesAreTheRecordedOnes.
    std::ifstream in(std::string(TEVLO_SOURCE_DIR) + "/tests/fixtures/river_replies.json");
    std::stringstream s;
    s << in.rdbuf();
    return *parse_json(s.str()).value;
}

// The fixture's spot with one field of the input replaced.
std::string args_with(const std::string& key, JsonValue value) {
    // The replacement may be of any JSON type. This is how the refusal cases put a string where a
    // number belongs or shorten the board, while every other field stays as the fixture has it.
    JsonValue args = *parse_json(fixture_args()).value;
    args["input"][key] = std::move(value);
    return args.dump();
}

// Every case must fail with this exact text. The first case lacks `input` altogether, the next two
// fail while the fields are decoded, and the last three decode but break a rule on their values.
TEST(RiverCommands, UnsolvableInputsAreRefusedBeforeAnySolve) {
    struct Case {
        std::string args;
        std::string error;
    };
    // A float is refused where an unsigned count is expected, even one with no fraction such as
    // 9000.0.
    const Case cases[] = {
        {"{}", "command solve missing required key input"},
        {args_with("pot", "22"), "invalid args `input` for command `solve`: `pot`: invalid type: string \"22\", expected f64"},
        {args_with("iterations", 9000.0),
         "invalid args `input` for command `solve`: `iterations`: invalid type: floating point `9000.0`, expected usize"},
        {args_with("bet_sizes", JsonValue::array()), "bet_sizes must hold at least one bet size"},
        {args_with("iterations", 0), "iterations must be at least 1"},
        {args_with("board", JsonValue::array({"2c", "5h", "8d", "Ks"})), "a river solve needs 5 board cards, got 4"},
    };
    for (const auto& c : cases) {
        const CommandReply r = call("solve", c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.body, c.error);
    }
}

TEST(RiverCommands, BothCommandsAnswerASolveOutput) {
    // The two commands must give replies of the same form from the same arguments.
    for (const char* command : {"solve", "get_strategy_results"}) {
        const CommandReply r = call(command, fixture_args());
        ASSERT_TRUE(r.ok) << r.body;
        const auto v = parse_json(r.body);
        ASSERT_TRUE(v.ok());
        std::vector<std::string> keys;
        for (auto it = v.value->begin(); it != v.value->end(); ++it) keys.push_back(it.key());
        // The key list is compared in order, so the reply must hold exactly these six keys, in
        // this order.
        EXPECT_EQ(keys, (std::vector<std::string>{"hero", "villain", "hero_facing_bet", "hero_facing_bet_by_bet",
                                                  "villain_facing_bet_by_bet", "river_node_strategies"}));
        EXPECT_EQ((*v.value)["hero"].size(), 4u) << command;
    }
}

// The recording named only the first two sizes in the root rows: past them
// each row gains one action per further size; all else is as recorded. A
// weight of 1 for every combo is the same as no weights, to the bit.
TEST(RiverCommands, RepliesAreTheRecordedOnes) {
    const JsonValue spots = recorded_replies();
    // The fixture holds one spot each for one, two and three bet sizes.
    ASSERT_EQ(spots.size(), 3u);
    for (const JsonValue& spot : spots) {
        SCOPED_TRACE(spot["name"].get<std::string>());
        const CommandReply r = call("get_strategy_results", spot["args"].dump());
        ASSERT_TRUE(r.ok) << r.body;
        // Gives every combo of both ranges a weight of 1.0, with one entry per range entry, and
        // expects a body identical to the unweighted one.
        JsonValue ones = spot["args"];
        for (const char* side : {"hero", "villain"})
            ones["input"][std::string(side) + "_range_weights"] =
                std::vector<double>(ones["input"][std::string(side) + "_range"].size(), 1.0);
        const CommandReply weighted = call("get_strategy_results", ones.dump());
        EXPECT_EQ(weighted.body, r.body);
        JsonValue reply = *parse_json(r.body).value;
        const std::vector<std::string> names =
            root_action_names(spot["args"]["input"]["bet_sizes"].get<std::vector<double>>());
        // Names from the fourth onward go into `later`. std::min keeps begin()+3 from running past
        // the end when a spot yields fewer than three names.
        const std::set<std::string> later(names.begin() + std::min<std::size_t>(3, names.size()), names.end());
        for (const char* side : {"hero", "villain"})
            for (JsonValue& row : reply[side]) {
                JsonValue& actions = row["actions"];
                // Each row must lose exactly `later.size()` actions, so each further size shows up
                // once in every row.
                const auto before = actions.size();
                const auto is_later = [&](const JsonValue& a) {
                    return later.contains(a["action"].get<std::string>());
                };
                // After this erase-remove pass, each row should hold only the actions the
                // recording named.
                actions.erase(std::remove_if(actions.begin(), actions.end(), is_later), actions.end());
                EXPECT_EQ(before - actions.size(), later.size()) << side << " " << row["combo"];
            }
        // On a mismatch, prints the JSON diff from recording to reply, cut to 2000 characters.
        EXPECT_TRUE(reply == spot["reply"]) << nlohmann::json::diff(spot["reply"], reply).dump().substr(0, 2000);
    }
}

TEST(RiverCommands, BadHandsAreRefusedBeforeAnythingIsPrinted) {
    // Only the fourth entry, "AhJ", has too few characters. The error quotes that entry, and the
    // valid "AhJh" after it does not change the outcome.
    const std::string bad = args_with("hero_range", JsonValue::array({"AsKd", "QhQd", "7c7d", "AhJ", "AhJh"}));
    for (const char* command : {"solve", "get_strategy_results"}) {
        ::testing::internal::CaptureStdout();
        const CommandReply r = call(command, bad);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << command;
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.body,
                  "hero_range holds an entry that is not a hand of two different cards such as AsKd: \"AhJ\"");
    }
}

TEST(RiverCommands, SolvePrintsItsInputAndOutputWhileTheResultsCommandIsQuiet) {
    // The same range with the bad entry removed, so the solve goes ahead and prints its whole
    // console block.
    const std::string args = args_with("hero_range", JsonValue::array({"AsKd", "QhQd", "7c7d", "AhJh"}));
    ::testing::internal::CaptureStdout();
    const CommandReply r = call("solve", args);
    const std::string console = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_NE(console.find("🔥 SOLVE CALLED FROM FRONTEND\n"), std::string::npos);
    EXPECT_NE(console.find("👉 HERO RANGE (len=4): [\"AsKd\", \"QhQd\", \"7c7d\", \"AhJh\"]\n"), std::string::npos);
    // The pot and stack are printed without a decimal part, e.g. 22 and not 22.0.
    EXPECT_NE(console.find("👉 POT: 22\n👉 STACK: 100\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("BAD HERO HAND"), std::string::npos) << console;
    EXPECT_NE(console.find("✅ SOLVE RETURNING 4 hero + 4 villain combos\n"), std::string::npos) << console;
    EXPECT_NE(console.find("📦 SOLVE OUTPUT JSON: {\"hero\":["), std::string::npos);

    ::testing::internal::CaptureStdout();
    // Same arguments: this command must print neither the banner nor the output JSON.
    ASSERT_TRUE(call("get_strategy_results", args).ok);
    const std::string quiet = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(quiet.find("🔥 SOLVE CALLED FROM FRONTEND"), std::string::npos);
    EXPECT_EQ(quiet.find("📦 SOLVE OUTPUT JSON"), std::string::npos);
}

TEST(RiverCommands, ACancelGivenWhileTheSolveWaitsItsTurnStopsIt) {
    // The main lane is held, so the solve waits behind it when the cancel
    // comes; its loop would run for hours.
    auto release = std::make_shared<std::promise<void>>();
    // A shared_future can be copied into the lane task. The task blocks on it, so the main lane
    // stays busy until `release` is set.
    std::shared_future<void> released = release->get_future().share();
    run_on_main_lane([released] { released.wait(); });
    // This solve is queued behind the blocked lane. With 100,000,000 iterations it would run far
    // too long if the cancel were lost.
    auto endless = send("get_strategy_results", args_with("iterations", 100000000));
    // The cancel arrives while the solve is still waiting its turn, not while its loop runs.
    EXPECT_TRUE(call("cancel_solve", "{}").ok);
    // Asked for after the cancel: runs all its iterations.
    auto after = send("get_strategy_results", args_with("iterations", 5));
    // The lane is freed only after both solves are queued, so the cancel has to stay pending until
    // the first solve starts.
    release->set_value();
    // Generous guard: only a lost cancel gets near it.
    ASSERT_EQ(endless.wait_for(std::chrono::minutes(3)), std::future_status::ready) << "the cancel was lost";
    const CommandReply stopped = endless.get();
    ASSERT_TRUE(stopped.ok) << stopped.body;
    EXPECT_EQ((*parse_json(stopped.body).value)["hero"].size(), 4u) << "a stopped solve still answers its output";
    ASSERT_TRUE(after.get().ok);
    // The progress counters show the last solve run, `after`, reaching 5 of 5. The cancel
    // therefore stopped only the solve queued before it.
    EXPECT_EQ(solver_progress_current.load(), 5u);
    EXPECT_EQ(solver_progress_total.load(), 5u);
    // The cancel flag is cleared once used, so no later solve inherits it.
    EXPECT_FALSE(solve_cancel_requested.load());
}

}  // namespace
}  // namespace tevlo
