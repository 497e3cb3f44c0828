// The command handler: dispatch, argument texts, the small commands and the
// inline commands' replies through handle_command itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/bundle_store.h"
#include "app/handler.h"
#include "app/handler_lanes.h"
#include "app/json_parse.h"
#include "app/situations.h"
#include "app/solve_jobs.h"
#include "common/solve_control.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

// Returns a future instead of waiting, so a test can queue several commands before reading any
// reply. The promise sits behind a shared pointer because a promise can only be moved, and the
// reply callback must stay copyable. The reply may arrive on another thread or before
// handle_command returns, as the lane tests below show, and the future covers both cases.
std::future<CommandReply> send(const std::string& name, const std::string& args) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    handle_command(name, args, EventSink{}, [promise](CommandReply r) { promise->set_value(std::move(r)); });
    return future;
}

// Blocks until the reply arrives. The default "{}" gives argument-free commands a well-formed
// empty object to parse.
CommandReply call(const std::string& name, const std::string& args = "{}") { return send(name, args).get(); }

// Compares the whole body, not a prefix. The ok check streams the body, so a failing command shows
// its error text in the test output.
void expect_ok(const CommandReply& r, const std::string& body) {
    EXPECT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, body);
}

// On an error, the body is the exact message text the caller receives.
void expect_error(const CommandReply& r, const std::string& text) {
    EXPECT_FALSE(r.ok) << r.body;
    EXPECT_EQ(r.body, text);
}

// Names match exactly: case, a trailing blank and the empty name all count. The error echoes the
// name as sent, so "" yields "command  not found" with two spaces.
TEST(Handler, UnmatchedNamesFailWithTheNameAsSent) {
    for (const std::string name : {"Solve", "GET_SOLVER_PROGRESS", "get_solver_progress ", "", "nope"}) {
        expect_error(call(name), "command " + name + " not found");
    }
}

// The progress pair lives in process-wide atomics, so these tests set and reset them by hand.
TEST(Handler, ProgressAnswersThePairAndCancelStopsOnlyARunningSolve) {
    solver_progress_current.store(7);
    solver_progress_total.store(40);
    expect_ok(call("get_solver_progress"), "[7,40]");
    solver_progress_current.store(0);
    solver_progress_total.store(0);
    // Argument keys the command does not use are ignored, not refused.
    expect_ok(call("get_solver_progress", R"({"unused":[1,2]})"), "[0,0]");

    // A cancel while nothing runs is answered and forgotten; while a solve
    // runs it raises the flag, which holds through another solve's start
    // and is lowered when the last running solve ends.
    solve_cancel_requested.store(false);
    expect_ok(call("cancel_solve"), "null");
    EXPECT_FALSE(solve_cancel_requested.load());
    // begin_solve stores its count as the total; the next poll answers [0,12] because current is
    // already 0.
    begin_solve(12);
    expect_ok(call("get_solver_progress"), "[0,12]");
    expect_ok(call("cancel_solve"), "null");
    EXPECT_TRUE(solve_cancel_requested.load());
    // This is a second overlapping solve: the flag stays raised until both end_solve calls have
    // run.
    begin_solve(3);
    EXPECT_TRUE(solve_cancel_requested.load()) << "a start must not lose a cancel given to a running solve";
    end_solve();
    EXPECT_TRUE(solve_cancel_requested.load()) << "one solve still runs";
    end_solve();
    EXPECT_FALSE(solve_cancel_requested.load());
    begin_solve(3);
    EXPECT_FALSE(solve_cancel_requested.load());
    end_solve();
    // begin_solve(3) left the total at 3. Resetting it keeps later tests, such as the depth test
    // that expects [0,0], independent of this one.
    solver_progress_total.store(0);
}

TEST(Handler, StatusPollsFollowFlagAndSlot) {
    // Binds each street's command to its own slot and running flag by reference, so one loop body
    // checks both streets.
    struct Street {
        const char* command;
        ResultSlot& slot;
        std::atomic<bool>& running;
    };
    const Street streets[] = {{"get_flop_solve_status", flop_result_slot(), flop_solve_running},
                              {"get_turn_solve_status", turn_result_slot(), turn_solve_running}};
    // Only a prefix of the reply is pinned; fields after turn_hero, such as river_cards, are not
    // checked. The 0.3f frequency is a float widened to double, which prints as
    // 0.30000001192092896 because no float equals 0.3 exactly.
    const std::string rows =
        R"({"turn_hero":[{"combo":"AsKd","actions":[{"action":"check","frequency":0.30000001192092896,"ev":1.0}],"equity":0.5}],)";
    for (const Street& s : streets) {
        SolveTurnOutput result;
        result.turn_hero = {ComboResult{"AsKd", {ActionResult{"check", 0.3f, 1.0f}}, 0.5f}};
        result.river_cards = {"2c"};
        {
            // Every slot field is reset under the slot's own mutex, the same lock the handler
            // reads under.
            std::lock_guard lock(s.slot.mutex);
            s.slot.job = 7;
            s.slot.result.reset();
            s.slot.stopped_at.reset();
            s.slot.solve_id.reset();  // another test's solve may have left one
        }
        // The running flag decides first: while it is set, the reply gives only the job number.
        s.running.store(true);
        expect_ok(call(s.command), R"({"status":"running","job":7})");
        // With the flag lowered and no result stored, the slot reads as idle even though job is
        // still 7.
        s.running.store(false);
        expect_ok(call(s.command), R"({"status":"idle"})");
        {
            std::lock_guard lock(s.slot.mutex);
            s.slot.result = result;
        }
        // Polls twice to show that reading a complete result does not consume it.
        for (int poll = 0; poll < 2; ++poll) {
            const CommandReply r = call(s.command);
            ASSERT_TRUE(r.ok);
            // rfind(prefix, 0) == 0 is a starts-with test: it can only match at position 0.
            EXPECT_EQ(r.body.rfind(R"({"status":"complete","job":7,"result":)" + rows, 0), 0u) << r.body;
        }
        // A stopped solve says so, with the iterations it had run.
        {
            std::lock_guard lock(s.slot.mutex);
            // Setting stopped_at, even to 0, marks the result as stopped. Its value is reported as
            // "iteration", so 0 prints "iteration":0.
            s.slot.stopped_at = 0;
        }
        const CommandReply stopped = call(s.command);
        EXPECT_EQ(stopped.body.rfind(R"({"status":"complete","job":7,"stopped":true,"iteration":0,"result":)" + rows, 0),
                  0u)
            << stopped.body;
        // A raised flag outranks a stored result: the poll answers running although a result is
        // present.
        s.running.store(true);
        expect_ok(call(s.command), R"({"status":"running","job":7})");
        s.running.store(false);
        // This guard lives until the end of the iteration. Clearing result and stopped_at leaves
        // the slot empty for other tests; job keeps 7.
        std::lock_guard lock(s.slot.mutex);
        s.slot.result.reset();
        s.slot.stopped_at.reset();
    }
}

TEST(Handler, ArgumentFaultsAnswerTheShellTexts) {
    struct Case {
        const char* command;
        std::string args;
        std::string error;
    };
    // Two message forms appear. A missing key gives "command X missing required key K". A key of
    // the wrong type or value gives "invalid args `K` for command `X`: ...". A negative pathIndex
    // is the right type but out of range, so it reads "invalid value", while 1.5 reads "invalid
    // type". The array form of input is read by position and needs 4 elements.
    const Case cases[] = {
        {"load_situation", "{}", "command load_situation missing required key id"},
        {"load_situation", R"({"id":5})", "invalid args `id` for command `load_situation`: invalid type: integer `5`, expected a string"},
        {"save_situation", R"({"id":"x"})", "command save_situation missing required key payload"},
        {"save_situation", R"({"id":"x","payload":"{\"a\":1}","flopBundlesFromStores":true})",
         "The situation must end with \"flopBundles\":null to take the flop bundles"},
        {"load_situation", R"({"id":"x","holdFlopBundles":"yes"})",
         "invalid args `holdFlopBundles` for command `load_situation`: invalid type: string \"yes\", expected a boolean"},
        {"import_held_flop_bundles", "{}", "command import_held_flop_bundles missing required key held"},
        {"release_held_flop_bundles", R"({"held":1})",
         "invalid args `held` for command `release_held_flop_bundles`: invalid type: integer `1`, expected a string"},
        {"import_flop_bundles", R"({"data":null})",
         "invalid args `data` for command `import_flop_bundles`: invalid type: null, expected a string"},
        {"get_flop_path_bundle", R"({"pathIndex":-1})",
         "invalid args `pathIndex` for command `get_flop_path_bundle`: invalid value: integer `-1`, expected usize"},
        {"get_flop_path_bundle", R"({"pathIndex":1.5})",
         "invalid args `pathIndex` for command `get_flop_path_bundle`: invalid type: floating point `1.5`, expected usize"},
        {"get_flop_river_bundle", R"({"pathKeys":"check","turnCard":"Kd"})",
         "invalid args `pathKeys` for command `get_flop_river_bundle`: invalid type: string \"check\", expected a sequence"},
        {"get_flop_river_bundle", R"({"pathKeys":[]})", "command get_flop_river_bundle missing required key turnCard"},
        {"compute_range_equity", "{}", "command compute_range_equity missing required key input"},
        {"compute_range_equity", R"({"input":{"hero_range":[],"villain_ranges":[]}})",
         "invalid args `input` for command `compute_range_equity`: missing field `board`"},
        {"compute_range_equity", R"({"input":{"hero_range":["AsKd"],"villain_ranges":["QhQd"],"board":[]}})",
         "invalid args `input` for command `compute_range_equity`: invalid type: string \"QhQd\", expected a sequence"},
        {"compute_range_equity", R"({"input":[[],[[]]]})",
         "invalid args `input` for command `compute_range_equity`: invalid length 2, expected struct RangeEquityInput with 4 elements"},
        {"compute_range_equity", R"({"input":"x"})",
         "invalid args `input` for command `compute_range_equity`: invalid type: string \"x\", expected struct RangeEquityInput"},
        // A key given twice counts once, with its later value at its first place.
        {"solve", R"({"input":{"pot":22,"pot":"22"}})",
         "invalid args `input` for command `solve`: `pot`: invalid type: string \"22\", expected f64"},
        {"solve", R"({"input":{"pot":"22","hero_range":[],"pot":22}})",
         "invalid args `input` for command `solve`: missing field `villain_range`"},
        {"solve", R"({"input":{"pot":1,"hero_range":5,"pot":"x"}})",
         "invalid args `input` for command `solve`: `pot`: invalid type: string \"x\", expected f64"},
        {"get_flop_path_bundle", R"({"pathIndex":1.5,"pathIndex":-1})",
         "invalid args `pathIndex` for command `get_flop_path_bundle`: invalid value: integer `-1`, expected usize"},
        {"compute_range_equity", R"({"input":{"hero_range":[],"villain_ranges":[],"board":[],"board":"As"}})",
         "invalid args `input` for command `compute_range_equity`: invalid type: string \"As\", expected a sequence"},
    };
    // Trace of the duplicate-key rule: {"pot":"22","hero_range":[],"pot":22} keeps pot first with
    // value 22, so pot passes and the error falls on the missing villain_range. In
    // {"pot":1,"hero_range":5,"pot":"x"}, pot holds "x" at the first place, so it fails before
    // hero_range is reached.
    for (const auto& c : cases) expect_error(call(c.command, c.args), c.error);
}

TEST(Handler, ArgumentTextMustParseWithinTheDepthLimit) {
    // The parse error names the key path `a`; only the prefix is pinned, so the position text
    // after it is not checked.
    const CommandReply broken = call("get_solver_progress", "{\"a\":");
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.body.rfind("invalid arguments for command `get_solver_progress`: `a`: EOF while parsing a value", 0), 0u)
        << broken.body;

    // 128 levels of nesting are read; one more is refused.
    const auto nested = [](int depth) { return std::string(depth - 1, '[') + std::string(depth - 1, ']'); };
    // nested(d) puts d-1 arrays inside the outer object, so d counts the object as one level:
    // nested(128) is the object plus 127 arrays. The reply is [0,0] only because the progress test
    // reset the counters.
    expect_ok(call("get_solver_progress", "{\"deep\":" + nested(128) + "}"), "[0,0]");
    const CommandReply deep = call("get_solver_progress", "{\"deep\":" + nested(129) + "}");
    EXPECT_FALSE(deep.ok);
    EXPECT_NE(deep.body.find("recursion limit exceeded"), std::string::npos) << deep.body;
}

// A river bundle with one action and no rows, and a bundle document holding
// it below the turn card Kd of the path "check".
const std::string kCheckBundle =
    R"({"hero":[],"villain":[],"hero_facing_bet":[],"hero_facing_bet_by_bet":[],"villain_facing_bet_by_bet":[],)"
    R"("action_keys":["check"],"river_node_strategies":[]})";
// Looking up pathKeys ["check"] with turnCard Kd returns kCheckBundle exactly, so tests compare
// replies to it directly. The top-level river_bundles list is empty.
const std::string kCheckBundles =
    R"({"path_bundles":[{"path_keys":["check"],"river_bundles":[)" + kCheckBundle + R"(]}],"river_bundles":[],"river_cards":["Kd"]})";

class HandlerSituations : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps separate test processes from sharing situation
        // folders.
        root_ = fs::temp_directory_path() / ("tevlo_handler_situations_" + std::to_string(::getpid()));
        // Removes leftovers from an earlier run with the same pid before the folders are set.
        fs::remove_all(root_);
        set_situation_folders(SituationFolders{root_ / "primary", root_ / "legacy"});
    }
    void TearDown() override {
        // Unsets the folders so tests outside this fixture do not write into the deleted temp
        // tree.
        set_situation_folders(std::nullopt);
        fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_F(HandlerSituations, CommandsAnswerInArrivalOrder) {
    // Sent without waiting: the main lane runs them one at a time, in order.
    const std::string doc = R"({"name":"Q\"uote","createdAt":7,"board":["Ah"],"solved":true})";
    // The arguments are built with JsonValue so that doc is escaped as a JSON string, not pasted
    // in as an object.
    JsonValue save_args = JsonValue::object();
    save_args["id"] = "first";
    save_args["payload"] = doc;
    auto saved = send("save_situation", save_args.dump());
    auto loaded = send("load_situation", R"({"id":"first"})");
    auto listed = send("list_saved_situations", "{}");
    auto deleted = send("delete_situation", R"({"id":"first"})");
    // Queued after delete_situation, this load can only fail if the lane keeps arrival order.
    auto missing = send("load_situation", R"({"id":"first"})");

    expect_ok(saved.get(), "null");
    const CommandReply load_reply = loaded.get();
    ASSERT_TRUE(load_reply.ok) << load_reply.body;
    // A plain load answers a JSON string holding the saved text, not the parsed document.
    const auto text = parse_json(load_reply.body);
    ASSERT_TRUE(text.ok() && text.value->is_string());
    EXPECT_EQ(text.value->get<std::string>(), doc);
    const CommandReply list_reply = listed.get();
    ASSERT_TRUE(list_reply.ok);
    // The list adds fields the document lacks (street, fileSize) and reports createdAt 7 as 7.0.
    // fileSize is left out of the prefix.
    EXPECT_EQ(list_reply.body.rfind(R"([{"id":"first","name":"Q\"uote","createdAt":7.0,"street":"flop","board":["Ah"],"solved":true,"fileSize":)", 0), 0u)
        << list_reply.body;
    expect_ok(deleted.get(), "null");
    expect_error(missing.get(), "Situation not found: first");
    // An id containing a path separator is refused before anything is written.
    expect_error(call("save_situation", R"({"id":"../x","payload":"{}"})"),
                 R"(Invalid situation id (it must be a plain file name): "../x")");
}

// A load that imports names the stores' fill it made, as the identities
// reply does; a save takes the stores' bundles only while they hold the fill
// it names, and writes nothing otherwise.
TEST_F(HandlerSituations, LoadNamesItsImportAndSaveTakesOnlyTheFillItNames) {
    // get_retained_solves reports flop_bundles (the fill id as a string, or null) and
    // flop_bundle_fills (a counter).
    const auto held = [] {
        const CommandReply r = call("get_retained_solves");
        EXPECT_TRUE(r.ok) << r.body;
        return *parse_json(r.body).value;
    };
    const std::string bundle = kCheckBundle;
    JsonValue import = JsonValue::object();
    import["data"] = kCheckBundles;
    // The counter is read before the import so that the check below is relative: one import adds
    // exactly one fill.
    const std::uint64_t fills = held()["flop_bundle_fills"].get<std::uint64_t>();
    expect_ok(call("import_flop_bundles", import.dump()), "null");
    const JsonValue after_import = held();
    ASSERT_TRUE(after_import["flop_bundles"].is_string());
    EXPECT_EQ(after_import["flop_bundle_fills"].get<std::uint64_t>(), fills + 1);
    const std::string first = after_import["flop_bundles"].get<std::string>();

    // The payload ends with "flopBundles":null, the ending a store-backed save requires (see the
    // argument-fault cases).
    const auto save = [](const std::string& id, const std::optional<std::string>& fill) {
        JsonValue args = JsonValue::object();
        args["id"] = id;
        args["payload"] = R"({"name":"A","flopBundles":null})";
        args["flopBundlesFromStores"] = true;
        if (fill) args["flopBundlesId"] = *fill;
        return call("save_situation", args.dump());
    };
    // The save from the stores tells the length of the text it wrote, bundles and all.
    const auto written = [](const CommandReply& r) {
        EXPECT_TRUE(r.ok) << r.body;
        const JsonValue v = *parse_json(r.body).value;
        EXPECT_EQ(v.size(), 1u) << r.body;
        return v["fileTextLength"].get<std::uint64_t>();
    };
    const std::uint64_t named_length = written(save("named", first));
    // Without flopBundlesId, the stores' bundles are taken without any check. The same payload and
    // bundles give the same length as the named save.
    expect_ok(save("unnamed", std::nullopt), fmt::format(R"({{"fileTextLength":{}}})", named_length));
    // Naming a fill the stores do not hold is refused. The load at the next line shows that no
    // file was written.
    expect_error(save("other", "not-" + first),
                 "Not saved: the flop's later streets held now are not this situation's (another solve or load has "
                 "replaced them)");
    expect_error(call("load_situation", R"({"id":"other"})"), "Situation not found: other");
    expect_error(call("save_situation", R"({"id":"x","payload":"{}","flopBundlesFromStores":true,"flopBundlesId":5})"),
                 "invalid args `flopBundlesId` for command `save_situation`: invalid type: integer `5`, expected a string");

    // A load holds the file's bundles: nothing is imported until the page asks.
    replace_path_bundle_store(std::nullopt);
    EXPECT_TRUE(held()["flop_bundles"].is_null());
    const std::uint64_t fills_before_load = held()["flop_bundle_fills"].get<std::uint64_t>();
    // With holdFlopBundles, the reply is an object: the document with flopBundles set to null, the
    // whole file's length, and an id for the held bundle text.
    const CommandReply loaded = call("load_situation", R"({"id":"named","holdFlopBundles":true})");
    ASSERT_TRUE(loaded.ok) << loaded.body;
    const JsonValue reply = *parse_json(loaded.body).value;
    EXPECT_EQ(reply["document"], R"({"name":"A","flopBundles":null})");
    // The size the load tells is the whole file's, bundles and all.
    const std::string whole = parse_json(call("load_situation", R"({"id":"named"})").body).value->get<std::string>();
    EXPECT_GT(whole.size(), kCheckBundles.size());
    EXPECT_EQ(reply["fileTextLength"].get<std::uint64_t>(), whole.size());
    EXPECT_EQ(named_length, whole.size());
    ASSERT_TRUE(reply["flopBundlesHeld"].is_string());
    // An unchanged fill counter and the null lookup that follows show that holding imports
    // nothing.
    EXPECT_EQ(held()["flop_bundle_fills"].get<std::uint64_t>(), fills_before_load);
    expect_ok(call("get_flop_river_bundle", R"({"pathKeys":["check"],"turnCard":"Kd"})"), "null");
    JsonValue ask = JsonValue::object();
    ask["held"] = reply["flopBundlesHeld"];
    // Importing the held text creates a new fill whose id differs from first, even though the
    // bundle content is the same.
    const CommandReply imported = call("import_held_flop_bundles", ask.dump());
    ASSERT_TRUE(imported.ok) << imported.body;
    const JsonValue fill = (*parse_json(imported.body).value)["flopBundlesId"];
    ASSERT_TRUE(fill.is_string());
    EXPECT_NE(fill, first);
    EXPECT_EQ(fill, held()["flop_bundles"]);
    expect_ok(call("get_flop_river_bundle", R"({"pathKeys":["check"],"turnCard":"Kd"})"), bundle);
    // A held text is imported once; a release of it afterwards is a no-op.
    expect_error(call("import_held_flop_bundles", ask.dump()), std::string(kImportedAlready));
    expect_ok(call("release_held_flop_bundles", ask.dump()), "null");
    EXPECT_EQ(held()["flop_bundles"], fill);

    // Loads with a hold and returns only the held id, which is null when the file has no bundles.
    const auto hold = [](const char* id) {
        return (*parse_json(call("load_situation", fmt::format(R"({{"id":"{}","holdFlopBundles":true}})", id)).body)
                    .value)["flopBundlesHeld"];
    };
    // A released hold imports nothing, and says so.
    JsonValue released = JsonValue::object();
    released["held"] = hold("named");
    expect_ok(call("release_held_flop_bundles", released.dump()), "null");
    // After a release, the import fails with a text that is matched only in part.
    const CommandReply after_release = call("import_held_flop_bundles", released.dump());
    EXPECT_FALSE(after_release.ok);
    EXPECT_NE(after_release.body.find("its load did not go through"), std::string::npos) << after_release.body;
    // An id that was never handed out gets the kNotHeld text, and neither failure changes the
    // stores.
    expect_error(call("import_held_flop_bundles", R"({"held":"never-held"})"), std::string(kNotHeld));
    EXPECT_EQ(held()["flop_bundles"], fill);

    // Two loads at once each keep their own text, imported in either order:
    // two files whose later streets differ in card and path.
    const std::string other_bundle =
        R"({"hero":[],"villain":[],"hero_facing_bet":[],"hero_facing_bet_by_bet":[],"villain_facing_bet_by_bet":[],)"
        R"("action_keys":["bet_0"],"river_node_strategies":[]})";
    struct Saved {
        const char* id;
        const char* card;
        const char* path;
        std::string bundle;
    };
    const Saved files[2] = {{"named", "Kd", "check", bundle}, {"other-streets", "Qs", "bet_0", other_bundle}};
    JsonValue other_doc = JsonValue::object();
    other_doc["name"] = "C";
    other_doc["flopBundles"] = R"({"path_bundles":[{"path_keys":["bet_0"],"river_bundles":[)" + other_bundle +
                               R"(]}],"river_bundles":[],"river_cards":["Qs"]})";
    JsonValue other_save = JsonValue::object();
    other_save["id"] = "other-streets";
    other_save["payload"] = other_doc.dump();
    // Saved without flopBundlesFromStores, so this file carries its own bundles inline.
    expect_ok(call("save_situation", other_save.dump()), "null");
    const auto fetch = [](const Saved& f) {
        return call("get_flop_river_bundle", fmt::format(R"({{"pathKeys":["{}"],"turnCard":"{}"}})", f.path, f.card));
    };
    // Each pass takes fresh holds of both files, then imports them in the opposite order from the
    // pass before.
    for (const bool earlier_first : {true, false}) {
        JsonValue holds[2];
        for (int i = 0; i < 2; ++i) {
            holds[i] = JsonValue::object();
            holds[i]["held"] = hold(files[i].id);
            ASSERT_TRUE(holds[i]["held"].is_string());
        }
        // Two holds taken at the same time get distinct ids, so each import gets its own file's
        // text.
        EXPECT_NE(holds[0]["held"], holds[1]["held"]);
        for (const int i : earlier_first ? std::vector{0, 1} : std::vector{1, 0}) {
            SCOPED_TRACE(files[i].id);
            const CommandReply r = call("import_held_flop_bundles", holds[i].dump());
            ASSERT_TRUE(r.ok) << earlier_first << " " << r.body;
            EXPECT_EQ((*parse_json(r.body).value)["flopBundlesId"], held()["flop_bundles"]);
            // The stores hold this file's streets, and not the other's.
            expect_ok(fetch(files[i]), files[i].bundle);
            expect_ok(fetch(files[1 - i]), "null");
        }
    }
    const JsonValue last_fill = held()["flop_bundles"];

    // A document without bundles at its end holds nothing and is answered whole.
    JsonValue bare = JsonValue::object();
    bare["id"] = "bare";
    bare["payload"] = R"({"name":"B"})";
    expect_ok(call("save_situation", bare.dump()), "null");
    const JsonValue bare_reply = *parse_json(call("load_situation", R"({"id":"bare","holdFlopBundles":true})").body).value;
    EXPECT_EQ(bare_reply["document"], R"({"name":"B"})");
    EXPECT_TRUE(bare_reply["flopBundlesHeld"].is_null());
    // {"name":"B"} is 12 characters long, so the reported length includes no appended bundles.
    EXPECT_EQ(bare_reply["fileTextLength"].get<std::uint64_t>(), 12u);
    // Counted as the page counts a string: é is one unit, a character beyond the basic plane two.
    bare["payload"] = "{\"name\":\"\xC3\xA9\xF0\x9F\x98\x80\"}";
    // Counting the new payload: {"name":" is 9 units, é is 1, the four-byte character is 2, and "}
    // is 2, giving 14. Counting UTF-8 bytes would give 17.
    expect_ok(call("save_situation", bare.dump()), "null");
    EXPECT_EQ((*parse_json(call("load_situation", R"({"id":"bare","holdFlopBundles":true})").body).value)["fileTextLength"]
                  .get<std::uint64_t>(),
              14u);
    EXPECT_EQ(held()["flop_bundles"], last_fill) << "the stores still hold the earlier load's fill";

    // Clears all three stores so later tests start without this test's fill.
    replace_path_bundle_store(std::nullopt);
    replace_river_bundle_store(std::nullopt);
    replace_river_card_store(std::nullopt);
}

// A saved file whose bundles read only in part: importing its held text fails
// naming the store that does not read, and leaves every store, and the fill
// they hold, as they were; no fill is named that a save could later take.
TEST_F(HandlerSituations, AHeldImportThatFailsInPartChangesNoStoreAndNamesNoFill) {
    const auto held = [] { return *parse_json(call("get_retained_solves").body).value; };
    const std::string bundle = kCheckBundle;
    const std::string good = kCheckBundles;
    JsonValue import = JsonValue::object();
    import["data"] = good;
    expect_ok(call("import_flop_bundles", import.dump()), "null");
    const JsonValue own = held()["flop_bundles"];
    ASSERT_TRUE(own.is_string());
    // The export text and the fill id taken here are the baseline for showing that the failed
    // import changed nothing.
    const std::string exported = call("export_flop_bundles").body;

    // Path bundles and cards that read, river bundles that do not.
    const std::string partly = R"({"path_bundles":[{"path_keys":["bet_0"],"river_bundles":[]}],)"
                               R"("river_bundles":[{"hero":[]}],"river_cards":["2c"]})";
    // In this text the path bundles and river cards read, but the single river bundle lacks its
    // other fields.
    JsonValue doc = JsonValue::object();
    doc["name"] = "partly";
    doc["flopBundles"] = partly;
    JsonValue save = JsonValue::object();
    save["id"] = "partly";
    save["payload"] = doc.dump();
    expect_ok(call("save_situation", save.dump()), "null");

    const JsonValue loaded = *parse_json(call("load_situation", R"({"id":"partly","holdFlopBundles":true})").body).value;
    ASSERT_TRUE(loaded["flopBundlesHeld"].is_string());
    JsonValue ask = JsonValue::object();
    ask["held"] = loaded["flopBundlesHeld"];
    const CommandReply failed = call("import_held_flop_bundles", ask.dump());
    EXPECT_FALSE(failed.ok);
    // The failure names the first store that does not read and ends by saying nothing changed.
    EXPECT_EQ(failed.body.rfind("Import error in river_bundles: missing field", 0), 0u) << failed.body;
    EXPECT_TRUE(failed.body.ends_with("; the flop bundles are as they were")) << failed.body;
    // Asked again, it says what happened rather than blame another load.
    expect_error(call("import_held_flop_bundles", ask.dump()),
                 "The situation's flop bundles were refused when imported: " + failed.body);
    EXPECT_EQ(held()["flop_bundles"], own);
    EXPECT_EQ(call("export_flop_bundles").body, exported);
    expect_ok(call("get_flop_river_bundle", R"({"pathKeys":["check"],"turnCard":"Kd"})"), bundle);

    // A save naming the stores' own fill still takes the stores' own bundles.
    JsonValue again = JsonValue::object();
    again["id"] = "resaved";
    again["payload"] = R"({"name":"A","flopBundles":null})";
    again["flopBundlesFromStores"] = true;
    // The failed import named no fill, so the stores' own fill is still the one a save may take.
    again["flopBundlesId"] = own;
    const CommandReply resaved_reply = call("save_situation", again.dump());
    ASSERT_TRUE(resaved_reply.ok) << resaved_reply.body;
    const std::string resaved_text = parse_json(call("load_situation", R"({"id":"resaved"})").body).value->get<std::string>();
    // The reported length matches the text a plain load returns for the new file.
    EXPECT_EQ(resaved_reply.body, fmt::format(R"({{"fileTextLength":{}}})", resaved_text.size()));
    const JsonValue resaved = *parse_json(resaved_text).value;
    // The bundle text written is the same string that was first imported.
    EXPECT_EQ(resaved["flopBundles"], good);

    replace_path_bundle_store(std::nullopt);
    replace_river_bundle_store(std::nullopt);
    replace_river_card_store(std::nullopt);
}

TEST(HandlerBundles, StoresAnswerThroughTheCommands) {
    replace_path_bundle_store(std::nullopt);
    replace_river_bundle_store(std::nullopt);
    replace_river_card_store(std::nullopt);
    // With all stores empty, export answers a JSON string of an object with three nulls, and both
    // lookups answer null.
    expect_ok(call("export_flop_bundles"), R"("{\"path_bundles\":null,\"river_bundles\":null,\"river_cards\":null}")");
    expect_ok(call("get_flop_river_bundles"), "[]");
    expect_ok(call("get_flop_path_bundle", R"({"pathIndex":0})"), "null");
    expect_ok(call("get_flop_river_bundle", R"({"pathKeys":[],"turnCard":"Kd"})"), "null");

    const std::string bundle = kCheckBundle;
    const std::string doc = kCheckBundles;
    JsonValue args = JsonValue::object();
    args["data"] = doc;
    expect_ok(call("import_flop_bundles", args.dump()), "null");
    expect_ok(call("get_flop_river_bundle", R"({"pathKeys":["check"],"turnCard":"Kd"})"), bundle);
    expect_ok(call("get_flop_path_bundle", R"({"pathIndex":0})"),
              R"({"path_keys":["check"],"river_bundles":[)" + bundle + "]}");
    // Still empty, because kCheckBundles keeps its river bundle under path_bundles and its
    // top-level river_bundles list is empty.
    expect_ok(call("get_flop_river_bundles"), "[]");

    // The failure is reported in river_cards. The lookup below shows the bundles imported earlier
    // are kept.
    const CommandReply bad = call("import_flop_bundles", R"({"data":"{\"river_cards\":[true]}"})");
    expect_error(bad,
                 "Import error in river_cards: invalid type: boolean `true`, expected a string; the flop bundles are as they were");
    expect_ok(call("get_flop_river_bundle", R"({"pathKeys":["check"],"turnCard":"Kd"})"), bundle);

    replace_path_bundle_store(std::nullopt);
    replace_river_bundle_store(std::nullopt);
}

TEST(HandlerEquity, AnswersPercentagesPerVillainAndClassFractions) {
    // On 2c3d4h5s aces already hold a wheel. Kings and queens never win; a six
    // gives everyone the same straight and an ace gives everyone a wheel: 6 of
    // the 40 river cards left split four ways. Three villains are sampled.
    const std::string input =
        R"({"input":{"hero_range":["AsAh"],"villain_ranges":[["KsKh"],["KdKc"],["QsQh"]],"board":["2c","3d","4h","5s"]}})";
    // Nine cards are in use (four board cards and four hands of two? no: eight hole cards plus
    // four board cards leave 40 possible rivers).
    const CommandReply r = call("compute_range_equity", input);
    ASSERT_TRUE(r.ok) << r.body;
    const JsonValue v = *parse_json(r.body).value;
    const double hero = v["hero_range_equity"].get<double>();
    // Hero wins 34 of the 40 rivers outright and gets a quarter share of the other 6: (34 + 1.5) /
    // 40 = 88.75%. The 0.5 tolerance allows for sampling.
    EXPECT_NEAR(hero, 100.0 * (34.0 + 6.0 / 4.0) / 40.0, 0.5);
    EXPECT_TRUE(v["hero_hand_equity"].is_null());
    ASSERT_EQ(v["villain_equities"].size(), 3u);
    // Each villain only takes a quarter share of the 6 tying rivers: 1.5 / 40 = 3.75%.
    for (const auto& e : v["villain_equities"]) EXPECT_NEAR(e.get<double>(), 100.0 * 1.5 / 40.0, 0.5);
    // Per-hand equities are fractions: 88.75 on the range scale appears here as 0.8875.
    EXPECT_DOUBLE_EQ(v["per_hand_equities"]["AA"].get<double>(), hero / 100.0) << "a fraction, not percent";

    // Heads-up (enumerated): the six tying river cards split two ways.
    const std::string with_hand =
        R"({"input":{"hero_range":["AsAh"],"villain_ranges":[["KsKh"]],"board":["2c","3d","4h","5s"],"hero_hand":["As","Ah"]}})";
    const JsonValue h = *parse_json(call("compute_range_equity", with_hand).body).value;
    // Heads-up leaves 44 rivers: 38 wins and 6 ties split in half, so (38 + 3) / 44 ≈ 93.18%.
    // Enumeration makes the result exact, hence the 1e-9 tolerance.
    EXPECT_NEAR(h["hero_hand_equity"].get<double>(), 100.0 * (38.0 + 3.0) / 44.0, 1e-9);
}

TEST(HandlerEquity, RefusesBoardsWithBadRepeatedOrTooManyCards) {
    struct Case {
        const char* board;
        const char* error;
    };
    const Case cases[] = {
        {R"(["2c","2c","2c"])", "board card \"2c\" appears twice"},
        {R"(["Zz","7d","9h"])", "invalid board card at index 0: \"Zz\""},
        {R"(["7d","9h","2C","2c"])", "board card \"2c\" appears twice"},
        {R"(["2c","3d","4h","5s","6c","7d"])", "a board holds at most 5 cards, got 6"},
    };
    // The third case shows that suit case is folded before the duplicate check, so "2C" and "2c"
    // collide.
    for (const Case& c : cases) {
        const std::string args =
            std::string(R"({"input":{"hero_range":["AsAh"],"villain_ranges":[["KsKh"]],"board":)") + c.board + "}}";
        expect_error(call("compute_range_equity", args), c.error);
    }
    // Plain and blank-padded cards of either suit case still read.
    const CommandReply ok = call("compute_range_equity",
                                 R"({"input":{"hero_range":["AsAh"],"villain_ranges":[["KsKh"]],"board":[" 2C","3d","4h","5s","9d"]}})");
    // On a full five-card board there is nothing left to deal: the wheel beats the kings outright,
    // giving exactly 100 and 0. The blank before 2C is trimmed.
    expect_ok(ok, R"({"hero_range_equity":100.0,"hero_hand_equity":null,"villain_equities":[0.0],"per_hand_equities":{"AA":1.0}})");
}

TEST(HandlerLanes, EquityIsAnsweredWhileTheMainLaneIsBusy) {
    // Hold the main lane until the equity reply has arrived: the equity
    // command must run on the blocking pool, not behind the held lane.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // The blocking task holds the main lane until released. Capturing a shared_future keeps the
    // task copyable.
    run_on_main_lane([released] { released.wait(); });
    auto status = send("get_flop_solve_status", "{}");
    auto equity = send("compute_range_equity",
                       R"({"input":{"hero_range":["AsAh"],"villain_ranges":[["KsKh"]],"board":["2c","3d","4h","5s","9d"]}})");
    // Generous bound: only a lane mix-up (a deadlock) can exceed it.
    ASSERT_EQ(equity.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    expect_ok(equity.get(), R"({"hero_range_equity":100.0,"hero_hand_equity":null,"villain_equities":[0.0],"per_hand_equities":{"AA":1.0}})");
    // The status reply still pending proves that the lane was held the whole time the equity reply
    // was being produced.
    EXPECT_EQ(status.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "main lane still held";
    // Releasing before status.get() is required: otherwise the wait would never end.
    release->set_value();
    EXPECT_TRUE(status.get().ok);
}

TEST(HandlerLanes, ProgressAndCancelAreAnsweredWhileTheMainLaneIsBusy) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    run_on_main_lane([released] { released.wait(); });
    auto status = send("get_turn_solve_status", "{}");
    solver_progress_current.store(3);
    solver_progress_total.store(9);
    auto progress = send("get_solver_progress", "{}");
    auto cancel = send("cancel_solve", "{}");
    // Both are answered before handle_command returns, behind nothing.
    ASSERT_EQ(progress.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    ASSERT_EQ(cancel.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    expect_ok(progress.get(), "[3,9]");
    EXPECT_TRUE(cancel.get().ok);
    EXPECT_EQ(status.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "other commands keep their turn";
    release->set_value();
    EXPECT_TRUE(status.get().ok);
    // Resets the shared globals that other tests read, including the cancel flag.
    solver_progress_current.store(0);
    solver_progress_total.store(0);
    solve_cancel_requested.store(false);
}

TEST(HandlerExternalSolver, RunsTheConfiguredProgram) {
    const fs::path dir = fs::temp_directory_path() / ("tevlo_handler_solver_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path program = dir / "river_solver_optimized.exe";
    // The script prints one line in the solver's report format, and the reply is the four numbers
    // parsed from it.
    std::ofstream(program) << "#!/bin/sh\necho 'CFR: iters=1500 Exploitability (chips): 0.5 | "
                              "Exploitability (% of pot): 2.5% Elapsed (sec): 1.25'\n";
    ::chmod(program.c_str(), 0755);
    // The location is read once, on the first run, from the environment.
    ::setenv("TEVLO_RIVER_SOLVER", program.c_str(), 1);
    // The four fields map one to one to the printed values: iters, chips, percent of pot and
    // seconds.
    expect_ok(call("run_river_solver_exe"),
              R"({"iterations":1500,"exploitability_chips":0.5,"exploitability_pct":2.5,"elapsed_sec":1.25})");
    // Removes the script folder. The environment variable stays set for the rest of the process.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tevlo
