// Running out of memory: every command is answered, with a text that says so,
// and saves, loads and imports that would not fit are refused before they
// change anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/bundle_store.h"
#include "app/handler.h"
#include "app/invoke.h"
#include "app/json_parse.h"
#include "app/situations.h"
#include "app/solve_jobs.h"
#include "common/memory_info.h"
#include "main/allocation_faults.h"
#include "../common/address_space.h"
#include "../common/wait_for.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

CommandReply call(const std::string& name, const std::string& args, ReplyForm form = ReplyForm::Whole) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    handle_command(name, args, EventSink{}, [promise](CommandReply r) { promise->set_value(std::move(r)); }, form);
    return future.get();
}

// A streamed reply's text, written whole.
std::string written(const CommandReply& r) {
    std::string text;
    EXPECT_TRUE(r.stream && r.stream([&](std::string_view piece) {
        text.append(piece);
        return true;
    }));
    return text;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// In a fresh process: `invoke <command>` with room for nothing more to be
// mapped, so that the command's thread (or its heap) cannot be had.
int invoke_without_room(const char* command, const fs::path& args) {
    leave_address_space_room(4 * kMiB);
    std::string name = command, path = args.string();
    char* argv[] = {name.data(), path.data(), nullptr};
    return run_invoke(2, argv);
}

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        root_ = fs::path(TEVLO_BINARY_DIR) / "test_tmp" /
                (std::string("out_of_memory_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        set_situation_folders(SituationFolders{root_ / "saved", std::nullopt});
    }
    void TearDown() override {
        set_memory_limit_for_tests(std::nullopt);
        set_situation_folders(std::nullopt);
        replace_path_bundle_store(std::nullopt);
        replace_river_bundle_store(std::nullopt);
        replace_river_card_store(std::nullopt);
        fs::remove_all(root_);
    }

    // The saved folder's file names.
    std::vector<std::string> saved_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root_ / "saved")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
};

TEST_F(OutOfMemory, ACommandNoThreadCanBeHadForIsAnsweredWithItsText) {
    const fs::path args = root_ / "args.json";
    std::ofstream(args) << "{}";
    for (const char* command : {"get_flop_solve_status", "compute_range_equity"}) {
        EXPECT_EXIT(std::_Exit(invoke_without_room(command, args)), ::testing::ExitedWithCode(1),
                    std::string("(^|\n)command `") + command +
                        "` ran out of memory; free some memory and try again\n$");
    }
}

// A situation document of about `bytes`, ending as a save that takes the
// flop bundles in wants it.
std::string padded_payload(std::size_t bytes) {
    return R"({"name":"big","pad":")" + std::string(bytes, 'x') + R"(","flopBundles":null})";
}

std::string save_args(const std::string& payload, bool from_stores = false) {
    JsonValue args = JsonValue::object();
    args["id"] = "doc";
    args["payload"] = payload;
    if (from_stores) args["flopBundlesFromStores"] = true;
    return args.dump();
}

// Bundle stores whose export runs to about `bytes`.
void fill_stores(std::size_t bytes) {
    const std::string bundle =
        R"({"hero":[],"villain":[],"hero_facing_bet":[],"hero_facing_bet_by_bet":[],"villain_facing_bet_by_bet":[],)"
        R"("action_keys":[")" + std::string(bytes, 'k') + R"("],"river_node_strategies":[]})";
    ASSERT_EQ(import_flop_bundles(R"({"path_bundles":[{"path_keys":["a"],"river_bundles":[)" + bundle +
                                  R"(]},{"path_keys":["b"],"river_bundles":[]}],"river_cards":["Kd"]})"),
              std::nullopt);
}

// A save with the later streets writes them into its file a bundle at a
// time: it is weighed for the largest bundle's text and its quoted copy
// beside the page's text it holds, never for the whole export. Whatever is
// refused leaves the saved file as it was, and no temporary file.
TEST_F(OutOfMemory, SavesThatDoNotFitAreRefusedAndTheSavedFileStays) {
    const std::string kept = padded_payload(100);
    ASSERT_TRUE(call("save_situation", save_args(kept)).ok);

    struct Case {
        const char* what;
        std::size_t stores;  // the size of the stores' one bundle
        std::string args;
        std::uint64_t limit;
        std::string text;  // empty: saved
    };
    const Case cases[] = {
        {"arguments too large to parse", 1000, save_args(padded_payload(3 * kMiB)), 4 * kMiB,
         "command `save_situation` ran out of memory; it needs about 6.0 MiB but only 4.0 MiB are available"},
        {"a bundle's text and its quoted copy", 3 * kMiB, save_args(padded_payload(100), true), 2 * kMiB,
         "Not saved: the situation with its later streets did not fit in memory: it needs about 6.0 MiB but only "
         "2.0 MiB are available"},
        // The page's text is held already and the export is written into the
        // file, so neither is weighed again.
        {"a long page text beside small bundles", 1000, save_args(padded_payload(900 * 1024), true), kMiB / 2, ""},
    };
    for (const Case& c : cases) {
        fill_stores(c.stores);
        set_memory_limit_for_tests(c.limit);
        const CommandReply r = call("save_situation", c.args);
        set_memory_limit_for_tests(std::nullopt);
        if (c.text.empty()) {
            EXPECT_TRUE(r.ok) << c.what << ": " << r.body;
            const std::string payload = (*parse_json(c.args).value)["payload"].get<std::string>();
            EXPECT_EQ(read_file(root_ / "saved" / "doc.json"), with_flop_bundles(payload, export_flop_bundles_reply()))
                << c.what;
        } else {
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_EQ(r.body, c.text) << c.what;
            EXPECT_EQ(read_file(root_ / "saved" / "doc.json"), kept) << c.what;
            // With the memory there, the same save goes through.
            EXPECT_TRUE(call("save_situation", c.args).ok) << c.what;
        }
        EXPECT_EQ(saved_files(), std::vector<std::string>{"doc.json"}) << c.what << ": no temporary file stays";
        ASSERT_TRUE(call("save_situation", save_args(kept)).ok);
    }
}

// The export is weighed before anything of it is written: streamed (the
// bridge, invoke), for the largest bundle's text and its quoted copy; whole
// (the window), for the reply and the script that carries it, each with the
// allocator's room beyond a large block. Each goes through once the memory
// is there.
TEST_F(OutOfMemory, AnExportThatDoesNotFitIsRefusedBeforeItIsBuilt) {
    fill_stores(3 * kMiB);
    const std::string whole = export_flop_bundles_reply();
    struct Case {
        ReplyForm form;
        std::uint64_t limit;
        std::string text;  // empty: answered
    };
    const Case cases[] = {
        {ReplyForm::Streamed, 4 * kMiB,
         "The export of the flop bundles did not fit in memory: it needs about 6.0 MiB but only 4.0 MiB are available"},
        {ReplyForm::Streamed, 7 * kMiB, ""},
        {ReplyForm::Whole, 7 * kMiB,
         "The export of the flop bundles did not fit in memory: it needs about 22.0 MiB but only 7.0 MiB are available"},
        {ReplyForm::Whole, 23 * kMiB, ""},
    };
    for (const Case& c : cases) {
        const bool streamed = c.form == ReplyForm::Streamed;
        set_memory_limit_for_tests(c.limit);
        const CommandReply r = call("export_flop_bundles", "{}", c.form);
        set_memory_limit_for_tests(std::nullopt);
        if (!c.text.empty()) {
            EXPECT_FALSE(r.ok) << streamed << " " << c.limit;
            EXPECT_EQ(r.body, c.text);
            EXPECT_FALSE(r.stream);
            continue;
        }
        ASSERT_TRUE(r.ok) << r.body;
        EXPECT_EQ(bool(r.stream), streamed);
        EXPECT_EQ(streamed ? written(r) : r.body, whole);
    }
}

// A save or export beside a solve that is starting is weighed against the
// memory left once that solve has taken what it was admitted on, and the
// refusal names both figures; once the solve has ended the same call fits.
TEST_F(OutOfMemory, SavesAndExportsLeaveAStartingSolveItsRoom) {
    fill_stores(kMiB);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto ended = std::make_shared<std::promise<void>>();
    EventSink events;
    events.emit = [ended](std::string_view, std::string) { ended->set_value(); };
    const SolveJobKind kind{"flop", flop_result_slot(), flop_solve_running, "solve-flop-result"};
    ASSERT_TRUE(start_solve_job(kind, events, 1, 512 * kMiB, [released] {
                    released.wait();
                    return JobResult{};
                }).ok);
    set_memory_limit_for_tests(256 * kMiB);
    const CommandReply exported = call("export_flop_bundles", "{}", ReplyForm::Streamed);
    const CommandReply saved = call("save_situation", save_args(padded_payload(100), true));
    set_memory_limit_for_tests(std::nullopt);
    for (const auto& [r, what] : {std::pair{exported, std::string("The export of the flop bundles")},
                                  std::pair{saved, std::string("Not saved: the situation with its later streets")}}) {
        EXPECT_FALSE(r.ok) << what;
        EXPECT_EQ(r.body.rfind(what + " did not fit in memory: it needs about 2.0 MiB but only 0.0 MiB are available "
                                      "beside the ", 0),
                  0u)
            << r.body;
        EXPECT_TRUE(r.body.ends_with(" MiB kept for the solve that is starting")) << r.body;
    }
    EXPECT_FALSE(fs::exists(root_ / "saved" / "doc.json"));
    release->set_value();
    ended->get_future().wait();
    set_memory_limit_for_tests(256 * kMiB);
    EXPECT_TRUE(call("export_flop_bundles", "{}", ReplyForm::Streamed).ok);
    EXPECT_TRUE(call("save_situation", save_args(padded_payload(100), true)).ok);
}

TEST_F(OutOfMemory, LoadsAndImportsThatDoNotFitAreRefusedAndChangeNothing) {
    const std::string doc = padded_payload(2 * kMiB);
    ASSERT_TRUE(call("save_situation", save_args(doc)).ok);
    const std::string kept = R"({"path_bundles":null,"river_bundles":null,"river_cards":["Ah"]})";
    JsonValue import = JsonValue::object();
    import["data"] = kept;
    ASSERT_TRUE(call("import_flop_bundles", import.dump()).ok);
    const CommandReply before = call("export_flop_bundles", "{}");

    import["data"] = R"({"river_cards":[")" + std::string(kMiB / 2, 'c') + R"("]})";
    struct Case {
        const char* what;
        const char* command;
        std::string args;
        std::uint64_t limit;
        std::string text;
    };
    const Case cases[] = {
        {"the text itself", "load_situation", R"({"id":"doc"})", kMiB,
         "Failed to read: the situation ran out of memory; it needs about 2.0 MiB but only 1.0 MiB are available"},
        {"the quoted reply", "load_situation", R"({"id":"doc"})", 3 * kMiB,
         "Failed to read: the situation ran out of memory; it needs about 4.0 MiB but only 3.0 MiB are available"},
        {"the imported records", "import_flop_bundles", import.dump(), 300 * 1024,
         "The import ran out of memory; it needs about 0.5 MiB but only 0.3 MiB are available; the flop bundles "
         "are as they were"},
    };
    for (const Case& c : cases) {
        set_memory_limit_for_tests(c.limit);
        const CommandReply r = call(c.command, c.args);
        set_memory_limit_for_tests(std::nullopt);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.body, c.text) << c.what;
        EXPECT_EQ(call("export_flop_bundles", "{}").body, before.body) << c.what;
    }
    EXPECT_EQ(read_file(root_ / "saved" / "doc.json"), doc);
    EXPECT_TRUE(call("load_situation", R"({"id":"doc"})").ok);
}

// An import of a held text that runs out of memory all the same (its records
// take far more than its text) is not left noted as under way: a second try
// is told that it was not imported, and why.
TEST_F(OutOfMemory, AHeldImportThatRunsOutOfMemoryIsNotedSo) {
    EXPECT_EXIT(
        {
            // Empty strings: each takes a few bytes of text and tens as a record.
            std::string text = R"({"river_cards":[)";
            for (int i = 0; i < 2'000'000; ++i) text += i ? R"(,"")" : R"("")";
            text += "]}";
            const std::string held = hold_flop_bundles(std::move(text));
            leave_address_space_room(48 * kMiB);
            bool ran_out = false;
            try {
                import_held_flop_bundles(held, nullptr);
            } catch (const std::bad_alloc&) {
                ran_out = true;
            }
            const auto again = import_held_flop_bundles(held, nullptr);
            std::fprintf(stderr, "%s\n", again.value_or("imported").c_str());
            std::_Exit(ran_out ? 0 : 2);
        },
        ::testing::ExitedWithCode(0),
        "(^|\n)The situation's flop bundles were not imported: its import ran out of memory; load it again\n$");
}

// Allocations fail on every thread but the test's while it lives: the
// program's background threads meet a want of memory.
struct MemoryShortOffThisThread {
    MemoryShortOffThisThread() { fail_allocations_off_this_thread(); }
    ~MemoryShortOffThisThread() { stop_failing_allocations(); }
};

// The sweeper finds a text's time up with no memory to note its end: the
// process lives on, the text stays held, and once memory is back it is let
// go of and its end told, with no other call to wake the sweeper.
TEST_F(OutOfMemory, TheSweeperLivesThroughAWantOfMemoryAndLetsTheTextGoOnceItIsBack) {
    using namespace std::chrono_literals;
    const std::size_t before = held_flop_bundle_count();
    std::string held;
    {
        const MemoryShortOffThisThread short_of_memory;
        const std::size_t failed = failed_allocations();
        held = hold_flop_bundles(R"({"river_cards":["Ah"]})", 50ms);
        // Its first try, and one more: the sweeper tries again while memory
        // is still short.
        ASSERT_TRUE(holds_within(20s, [&] { return failed_allocations() >= failed + 2; }));
        EXPECT_EQ(held_flop_bundle_count(), before + 1) << "the text is kept while its end cannot be noted";
    }
    EXPECT_TRUE(holds_within(20s, [&] { return held_flop_bundle_count() <= before; }));
    EXPECT_EQ(import_held_flop_bundles(held, nullptr),
              "The situation's flop bundles were let go of: no import asked for them within 50 ms; load it again");
}

// Whichever allocation fails as an import or a release ends a hold, a second
// import is never left with an empty text: the hold is as it was and the
// second import takes the text, or the first import's end is told.
TEST_F(OutOfMemory, AHoldWhoseEndCannotBeNotedIsLeftAsItWas) {
    const std::string text = R"({"path_bundles":null,"river_bundles":null,"river_cards":["Qs"]})";
    const std::string ran_out =
        "The situation's flop bundles were not imported: its import ran out of memory; load it again";
    struct Case {
        const char* what;
        void (*end)(const std::string& held);
    };
    const Case cases[] = {
        {"an import", [](const std::string& held) { import_held_flop_bundles(held, nullptr); }},
        {"a release", [](const std::string& held) { release_held_flop_bundles(held); }},
    };
    for (const Case& c : cases) {
        std::size_t failures = 0;
        for (std::size_t n = 0; n < 1000; ++n) {
            SCOPED_TRACE(std::string(c.what) + ", allocation " + std::to_string(n) + " failing");
            replace_river_card_store(std::nullopt);
            const std::string held = hold_flop_bundles(text);
            bool failed = false;
            fail_allocation_on_this_thread_after(n);
            try {
                c.end(held);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            stop_failing_allocations();
            if (!failed) break;  // it went through: each allocation before it has failed once
            ++failures;
            const std::optional<std::string> again = import_held_flop_bundles(held, nullptr);
            if (again) {
                EXPECT_EQ(*again, ran_out);
            } else {
                EXPECT_EQ(parse_json(export_flop_bundles_reply()).value->get<std::string>(), text);
            }
        }
        EXPECT_GT(failures, 0u) << c.what;
    }
}

}  // namespace
}  // namespace tevlo
