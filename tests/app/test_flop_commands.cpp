// The flop solve's commands through handle_command: the background job with
// its slot, flag, stores and event, and the queries on the retained solve.
#include <gtest/gtest.h>

#include <cmath>

#include <chrono>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "app/bundle_store.h"
#include "app/flop_commands.h"
#include "app/handler.h"
#include "app/json_parse.h"
#include "app/solve_jobs.h"
#include "flop/results/flop_solve_state.h"

namespace tevlo {
namespace {

// handle_command answers through a callback that may run on another thread. The shared promise
// outlives this frame inside the callback's copy, and future.get() blocks until the reply arrives.
CommandReply call(const std::string& name, const std::string& args, const EventSink& sink = {}) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    handle_command(name, args, sink, [promise](CommandReply r) { promise->set_value(std::move(r)); });
    return future.get();
}

// On a parse failure, records a test failure and returns an empty JsonValue, so later indexing in
// the test sees empty values.
JsonValue parse(const std::string& text) {
    auto r = parse_json(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? *r.value : JsonValue{};
}

// A deliberately small spot: four hero combos, two villain combos, one bet size per street and 3
// iterations keep the shared solve short. The three flop cards leave 49 cards to deal.
constexpr const char* kTinySpot = R"({"input":{
    "hero_range":["AhKd","AdKh","QcQd","AsKs"],"villain_range":["JhTh","7c7d"],
    "board":["9s","8s","2s"],"pot":10,"stack":20,
    "flop_bet_sizes":[0.5],"turn_bet_sizes":[0.5],"river_bet_sizes":[1.0],"iterations":3}})";

// One solve through the command, shared by the tests below. The retained
// state's mutex is held while the job starts, so the job cannot finish before
// the first status poll.
class FlopCommands : public ::testing::Test {
protected:
    // The retained state is cleared first so the query stored in before_ sees no solve, whatever
    // earlier suites in this process left behind.
    static void SetUpTestSuite() {
        {
            std::lock_guard lock(retained_flop_solve().mutex);
            retained_flop_solve().state.reset();
        }
        before_ = std::make_unique<std::string>(
            call("get_local_node_ev", R"({"pathKeys":["check","check"],"turnCard":"2c","turnSubPathKeys":[]})").body);

        auto event = std::make_shared<std::promise<std::pair<std::string, std::string>>>();
        auto once = std::make_shared<std::once_flag>();
        // Only the first event is kept: call_once guards the promise, which can be set only once.
        EventSink sink{[event, once](std::string_view name, std::string payload) {
            std::call_once(*once, [&] { event->set_value({std::string(name), std::move(payload)}); });
        }};
        {
            std::unique_lock lock(retained_flop_solve().mutex);
            started_ = std::make_unique<CommandReply>(call("solve_flop", kTinySpot, sink));
            // Polled while the lock still blocks the job from finishing, so this status must read
            // "running".
            status_while_running_ = std::make_unique<std::string>(call("get_flop_solve_status", "{}").body);
        }
        auto future = event->get_future();
        // Generous guard against a hung job; the solve itself takes about a second.
        if (future.wait_for(std::chrono::minutes(10)) == std::future_status::ready) {
            // If no event arrives in time, event_name_ and payload_ stay null; the tests assert on
            // them before dereferencing.
            auto [name, payload] = future.get();
            event_name_ = std::make_unique<std::string>(name);
            payload_ = std::make_unique<std::string>(payload);
        }
    }
    static void TearDownTestSuite() {
        before_.reset();
        started_.reset();
        status_while_running_.reset();
        event_name_.reset();
        payload_.reset();
    }
    // The statics are unique_ptrs so SetUpTestSuite can fill them once for all tests and
    // TearDownTestSuite can free them.
    static std::unique_ptr<std::string> before_;
    static std::unique_ptr<CommandReply> started_;
    static std::unique_ptr<std::string> status_while_running_;
    static std::unique_ptr<std::string> event_name_;
    static std::unique_ptr<std::string> payload_;
};
std::unique_ptr<std::string> FlopCommands::before_;
std::unique_ptr<CommandReply> FlopCommands::started_;
std::unique_ptr<std::string> FlopCommands::status_while_running_;
std::unique_ptr<std::string> FlopCommands::event_name_;
std::unique_ptr<std::string> FlopCommands::payload_;

TEST_F(FlopCommands, StartsRunsAndCompletes) {
    EXPECT_EQ(*before_, "null");  // no retained solve yet
    ASSERT_TRUE(started_->ok) << started_->body;
    EXPECT_EQ(started_->body, "\"started\"");
    EXPECT_EQ(status_while_running_->rfind(R"({"status":"running","job":)", 0), 0u) << *status_while_running_;
    ASSERT_TRUE(event_name_) << "no event";
    EXPECT_EQ(*event_name_, "solve-flop-result");
    EXPECT_FALSE(flop_solve_running.load());
    const JsonValue status = parse(call("get_flop_solve_status", "{}").body);
    EXPECT_EQ(status["status"], "complete");
    // Four turn hero rows, one per hero combo in the spot.
    EXPECT_EQ(status["result"]["turn_hero"].size(), 4u);
}

TEST_F(FlopCommands, EventCarriesTheSlimResult) {
    ASSERT_TRUE(payload_);
    const JsonValue r = parse(*payload_);
    // The event carries the slim result: 49 river cards (52 minus the three board cards), but no
    // river bundles at the top or on any turn path. Those bundles are served from the stores
    // instead, as the next test shows.
    EXPECT_EQ(r["river_cards"].size(), 49u);
    EXPECT_TRUE(r["river_bundles"].empty());
    ASSERT_GE(r["turn_path_bundles"].size(), 3u);
    EXPECT_EQ(r["turn_path_bundles"][0]["path_keys"], JsonValue::parse(R"(["check","check"])"));
    for (const JsonValue& pb : r["turn_path_bundles"]) EXPECT_TRUE(pb["river_bundles"].empty());
    EXPECT_EQ(r["turn_action_keys"], JsonValue::parse(R"(["check","bet_0"])"));
}

TEST_F(FlopCommands, StoresHoldTheBundles) {
    // Path index 0 is check-check, and its store entry holds the 49 per-card bundles that the
    // event left out.
    const JsonValue first = parse(call("get_flop_path_bundle", R"({"pathIndex":0})").body);
    EXPECT_EQ(first["path_keys"], JsonValue::parse(R"(["check","check"])"));
    EXPECT_EQ(first["river_bundles"].size(), 49u);
    EXPECT_EQ(parse(call("get_flop_river_bundles", "{}").body).size(), 49u);
    const JsonValue bundle =
        parse(call("get_flop_river_bundle", R"({"pathKeys":["bet_0","call"],"turnCard":"Ad"})").body);
    EXPECT_EQ(bundle["hero"].size(), 4u);
    // The stores are named after the retained state the status names, so the
    // page tells this solve's turn rows from a later fill's.
    const JsonValue status = parse(call("get_flop_solve_status", "{}").body);
    const JsonValue held = parse(call("get_retained_solves", "{}").body);
    ASSERT_TRUE(status["solve_id"].is_string()) << status.dump().substr(0, 200);
    EXPECT_EQ(held["flop_bundles"], status["solve_id"]);
    EXPECT_EQ(held["flop"], status["solve_id"]);
}

TEST_F(FlopCommands, LocalNodeEvByHandClass) {
    struct Case {
        const char* args;
    };
    // Sub-path keys are ignored when no river card is given, and a null riverCard acts like an
    // absent one. With a river card, the sub-path must reach a river deal (check-check or bet_0
    // then call). The class names come from the ranges: AhKd and AdKh make AKo, AsKs makes AKs,
    // JhTh makes JTs and 7c7d makes 77.
    const Case cases[] = {
        {R"({"pathKeys":["check","check"],"turnCard":"2c","turnSubPathKeys":["ignored"]})"},
        {R"({"pathKeys":["bet_0","call"],"turnCard":"Ad","riverCard":null,"turnSubPathKeys":[]})"},
        {R"({"pathKeys":["check","check"],"turnCard":"2c","riverCard":"3c","turnSubPathKeys":["check","check"]})"},
        {R"({"pathKeys":["check","check"],"turnCard":"Kd","riverCard":"3c","turnSubPathKeys":["bet_0","call"]})"},
    };
    for (const Case& c : cases) {
        const CommandReply reply = call("get_local_node_ev", c.args);
        ASSERT_TRUE(reply.ok) << reply.body;
        const JsonValue ev = parse(reply.body);
        ASSERT_TRUE(ev.is_object()) << c.args << " -> " << reply.body;
        EXPECT_EQ(ev.begin().key(), "hero_ev");
        EXPECT_TRUE(ev["hero_ev"].contains("AKo")) << c.args;
        EXPECT_TRUE(ev["hero_ev"].contains("AKs")) << c.args;
        EXPECT_TRUE(ev["villain_ev"].contains("77")) << c.args;
        EXPECT_TRUE(ev["villain_ev"].contains("JTs")) << c.args;
    }
    // A class blocked by the evaluated board is missing: under turn Qd no
    // QcQd is live.
    const JsonValue blocked = parse(
        call("get_local_node_ev", R"({"pathKeys":["check","check"],"turnCard":"Qd","turnSubPathKeys":[]})").body);
    // QcQd holds the turn card Qd, so QQ has no live combo and its class is omitted rather than
    // given a zero EV.
    EXPECT_FALSE(blocked["hero_ev"].contains("QQ"));
    EXPECT_TRUE(blocked["hero_ev"].contains("AKo"));
}

TEST_F(FlopCommands, LookupsThatFindNothingAnswerNull) {
    // The last two: a river card equal to the turn card, and a turn sub-path that ends on a
    // decision instead of a deal, both answer null.
    const char* cases[] = {
        R"({"pathKeys":["check","check"],"turnCard":"2C","turnSubPathKeys":[]})",        // card case
        R"({"pathKeys":["check","check"],"turnCard":"9s","turnSubPathKeys":[]})",        // on the flop
        R"({"pathKeys":["check"],"turnCard":"2c","turnSubPathKeys":[]})",                // ends on a decision
        R"({"pathKeys":["bet_0","fold"],"turnCard":"2c","turnSubPathKeys":[]})",         // through a fold
        R"({"pathKeys":["bet_3"],"turnCard":"2c","turnSubPathKeys":[]})",                // no such action
        R"({"pathKeys":[],"turnCard":"2c","turnSubPathKeys":[]})",                       // root is a decision
        R"({"pathKeys":["check","check"],"turnCard":"2c","riverCard":"2c","turnSubPathKeys":["check","check"]})",
        R"({"pathKeys":["check","check"],"turnCard":"2c","riverCard":"3c","turnSubPathKeys":["check"]})",
    };
    for (const char* args : cases) {
        const CommandReply reply = call("get_local_node_ev", args);
        EXPECT_TRUE(reply.ok) << reply.body;
        EXPECT_EQ(reply.body, "null") << args;
    }
    const CommandReply bundle = call(
        "get_flop_river_card_bundle",
        R"({"pathKeys":["check","check"],"turnCard":"2c","turnSubPathKeys":["check"],"riverCard":"3c"})");
    EXPECT_EQ(bundle.body, "null");
}

// The keys of a line to a street's end, then `extra` more keys: those after
// the deal are not read, whatever they are.
std::string keys_then(std::initializer_list<const char*> line, std::size_t extra, const char* key) {
    std::string keys = "[";
    for (const char* k : line) keys += std::string(keys.size() > 1 ? "," : "") + "\"" + k + "\"";
    for (std::size_t i = 0; i < extra; ++i) keys += std::string(keys.size() > 1 ? "," : "") + "\"" + key + "\"";
    return keys + "]";
}

TEST_F(FlopCommands, KeysLeftOnceTheDealIsReachedAreNotRead) {
    struct Case {
        const char* command;
        std::string with_extra;
        std::string without;
    };
    // Builds get_local_node_ev-style args on turn card 2c. riverCard is left out entirely when
    // `river` is null.
    const auto ev_args = [](const std::string& path, const std::string& sub, const char* river) {
        return R"({"pathKeys":)" + path + R"(,"turnCard":"2c",)" + (river ? R"("riverCard":")" + std::string(river) + "\"," : "") +
               R"("turnSubPathKeys":)" + sub + "}";
    };
    const std::string flop_line = keys_then({"check", "check"}, 0, "");
    const std::string turn_line = keys_then({"bet_0", "call"}, 0, "");
    // Each extra run of keys follows a completed street and must be skipped. Even 5000 "check"
    // keys after the flop line must not change the answer, and the answer without extras must not
    // be null, so the test is not comparing two nulls.
    const Case cases[] = {
        {"get_local_node_ev", ev_args(keys_then({"check", "check"}, 1, "bogus"), "[]", nullptr), ev_args(flop_line, "[]", nullptr)},
        {"get_local_node_ev", ev_args(keys_then({"check", "check"}, 5000, "check"), turn_line, "3c"),
         ev_args(flop_line, turn_line, "3c")},
        {"get_local_node_ev", ev_args(flop_line, keys_then({"bet_0", "call"}, 2, "fold"), "3c"), ev_args(flop_line, turn_line, "3c")},
        {"get_flop_river_card_bundle", ev_args(keys_then({"check", "check"}, 3, "bet_0"), turn_line, "3c"),
         ev_args(flop_line, turn_line, "3c")},
        {"get_flop_river_card_bundle", ev_args(flop_line, keys_then({"bet_0", "call"}, 1, "bogus"), "3c"),
         ev_args(flop_line, turn_line, "3c")},
    };
    for (const Case& c : cases) {
        const CommandReply with_extra = call(c.command, c.with_extra);
        const CommandReply without = call(c.command, c.without);
        ASSERT_TRUE(with_extra.ok && without.ok) << with_extra.body;
        EXPECT_NE(without.body, "null") << c.without;
        EXPECT_EQ(with_extra.body, without.body) << c.command << " " << c.with_extra.substr(0, 200);
    }
}

TEST_F(FlopCommands, RiverCardBundleFromTheRetainedSolve) {
    const CommandReply reply = call(
        "get_flop_river_card_bundle",
        R"({"pathKeys":["check","check"],"turnCard":"2c","turnSubPathKeys":["check","check"],"riverCard":"3c"})");
    ASSERT_TRUE(reply.ok) << reply.body;
    const JsonValue b = parse(reply.body);
    EXPECT_EQ(b["action_keys"], JsonValue::parse(R"(["check","bet_0"])"));
    EXPECT_EQ(b["hero"].size(), 4u);
    EXPECT_EQ(b["villain"].size(), 2u);
    // The river has one bet size (1.0), so there is one facing-bet entry, and hero_facing_bet
    // equals that single entry.
    ASSERT_EQ(b["hero_facing_bet_by_bet"].size(), 1u);
    EXPECT_EQ(b["hero_facing_bet"], b["hero_facing_bet_by_bet"][0]);
    // Every row carries its equity and each action's EV (null where the
    // combo meets no opponent reach).
    for (const JsonValue& row : b["hero"]) {
        EXPECT_GE(row["equity"].get<double>(), 0.0);
        EXPECT_LE(row["equity"].get<double>(), 1.0);
        for (const JsonValue& a : row["actions"]) EXPECT_TRUE(a["ev"].is_null() || std::isfinite(a["ev"].get<double>()));
    }
    ASSERT_FALSE(b["river_node_strategies"].empty());
    for (const JsonValue& n : b["river_node_strategies"]) {
        EXPECT_GE(n["path_keys"].size(), 2u);
        for (const JsonValue& w : n["hero_weights"]) EXPECT_EQ(w, 1.0);
    }
}

// A plain TEST needing no solve: argument checks fail before any lookup. A missing key gives the
// fixed text "command <name> missing required key <key>". A wrongly typed pathKeys fails with a
// message that names the key.
TEST(FlopCommandArgs, MissingOrWrongArgumentsFailWithTheShellTexts) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"get_local_node_ev", R"({"pathKeys":[],"turnSubPathKeys":[]})",
         "command get_local_node_ev missing required key turnCard"},
        {"get_flop_river_card_bundle", R"({"pathKeys":[],"turnCard":"2c","turnSubPathKeys":[]})",
         "command get_flop_river_card_bundle missing required key riverCard"},
        {"solve_flop", "{}", "command solve_flop missing required key input"},
    };
    for (const Case& c : cases) {
        const CommandReply r = call(c.command, c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.body, c.error);
    }
    const CommandReply wrong = call("get_local_node_ev", R"({"pathKeys":"check","turnCard":"2c","turnSubPathKeys":[]})");
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.body.find("pathKeys"), std::string::npos) << wrong.body;
}

}  // namespace
}  // namespace tevlo
