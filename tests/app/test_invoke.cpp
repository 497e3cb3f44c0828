// The command-line transport, run in a child process of the test (a death
// test re-executes this binary): standard output and exit code per case.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/bundle_store.h"
#include "app/invoke.h"
#include "app/situations.h"
#include "app/solve_jobs.h"
#include "common/solve_control.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

// A folder of this build, the same in the re-executed child.
fs::path work_dir() {
    // The folder depends only on the build folder and the test's name, so the parent and the
    // re-executed child both use it, and tests do not share one.
    const fs::path dir = fs::path(TEVLO_BINARY_DIR) / "test_tmp" /
                         ("invoke_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
    return dir;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs invoke with `args`, standard output into `out`, standard input from
// `in` when given. Called inside the child.
int invoke_into(const fs::path& out, std::vector<std::string> args, const fs::path& in = {}) {
    // The flush comes before stdout is redirected; without it, buffered runner output could land
    // in the file.
    std::fflush(stdout);  // the test runner's own lines stay out of the file
    // O_TRUNC empties any earlier content. dup2 then points fd 1 at the file for the rest of the
    // child.
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, STDOUT_FILENO);
    if (!in.empty()) ::dup2(::open(in.c_str(), O_RDONLY), STDIN_FILENO);
    std::vector<char*> argv;
    // `args` is taken by value, so these pointers into its strings stay valid through run_invoke.
    // argc leaves out the terminating nullptr.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_invoke(static_cast<int>(args.size()), argv.data());
}

class Invoke : public ::testing::Test {
protected:
    void SetUp() override {
        // The threadsafe style re-executes the binary and reruns the test body up to the death
        // assertion. The child therefore repeats any setup done before it.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        dir_ = work_dir();
        out_ = dir_ / "stdout.txt";
        // Removed first so that a child that writes nothing leaves read_file returning an empty
        // string rather than stale text.
        fs::remove(out_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    fs::path dir_, out_;
};

TEST_F(Invoke, PrintsTheReplyAloneOnStandardOutput) {
    const fs::path args = write("args.json", "{}");
    // _exit ends the child with run_invoke's exit code and skips the test framework's own exit
    // path. The empty pattern accepts any stderr.
    EXPECT_EXIT(::_exit(invoke_into(out_, {"get_solver_progress", args.string()})), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(out_), "[0,0]\n");
}

TEST_F(Invoke, ConsoleLinesGoToStandardError) {
    const fs::path folder = dir_ / "situations";
    EXPECT_EXIT(
        {
            set_situation_folders(SituationFolders{folder, std::nullopt});
            ::_exit(invoke_into(out_, {"list_saved_situations", write("a.json", " \n").string()}));
        },
        ::testing::ExitedWithCode(0), "\\[LIST\\] Found 0 saved situations");
    EXPECT_EQ(read_file(out_), "[]\n");
}

TEST_F(Invoke, RiverSolvePrintsItsSolveOutput) {
    const std::string fixture = std::string(TEVLO_SOURCE_DIR) + "/tests/app/fixtures/river_spot_args.json";
    EXPECT_EXIT(::_exit(invoke_into(out_, {"solve", fixture})), ::testing::ExitedWithCode(0),
                "SOLVE CALLED FROM FRONTEND");
    const std::string out = read_file(out_);
    // Stdout must start with the reply's first combo and be one line, so the console block went to
    // stderr.
    EXPECT_EQ(out.rfind("{\"hero\":[{\"combo\":", 0), 0u) << out.substr(0, 200);
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: the reply";
}

TEST_F(Invoke, AStoppedSolveSaysSoOnStandardErrorAndPrintsTheStateItReached) {
    const fs::path args = write(
        "turn.json",
        R"({"input":{"hero_range":["AsAd","KhQh","6s5s"],"villain_range":["KdQd","8s8h","AhTh"],)"
        R"("board":["Ks","7d","2c","4h"],"pot":10,"stack":40,"turn_bet_sizes":[0.75],"river_bet_sizes":[0.75],)"
        R"("iterations":100000000}})");
    EXPECT_EXIT(
        {
            // The stop comes once the loop runs, as from the page.
            std::thread([] {
                while (solver_progress_current.load() == 0) std::this_thread::yield();
                request_cancel();
            }).detach();
            ::_exit(invoke_into(out_, {"solve_turn", args.string()}));
        },
        ::testing::ExitedWithCode(0),
        "the turn solve was stopped at iteration [0-9]+; the result is the state it had reached\n");
    const std::string out = read_file(out_);
    EXPECT_EQ(out.rfind(R"({"turn_hero":[{"combo":)", 0), 0u) << out.substr(0, 200);
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: the result";
}

// The flop bundles' export is printed as it is written, never held whole:
// the reply whole on one line. One that cannot be written whole (standard
// output full) exits 1 saying why.
TEST_F(Invoke, TheBundleExportIsPrintedAsItIsWritten) {
    std::string rivers;
    for (const char key : {'a', 'b', 'c'}) {
        if (!rivers.empty()) rivers += ',';
        // Three river bundles joined by commas, each with a 200,000-character action key, so the
        // export runs past 600,000 bytes.
        rivers += R"({"hero":[],"villain":[],"hero_facing_bet":[],"hero_facing_bet_by_bet":[],)"
                  R"("villain_facing_bet_by_bet":[],"action_keys":[")" +
                  std::string(200'000, key) + R"("],"river_node_strategies":[]})";
    }
    ASSERT_EQ(import_flop_bundles(R"({"path_bundles":[{"path_keys":["x"],"river_bundles":[)" + rivers +
                                  R"(]}],"river_cards":["Kd","Qs","2c"]})"),
              std::nullopt);
    // Built in the parent for comparison. The child repeats the import before the death assertion
    // and should print the same text plus a newline.
    const std::string reply = export_flop_bundles_reply();
    const fs::path args = write("args.json", "{}");
    EXPECT_EXIT(::_exit(invoke_into(out_, {"export_flop_bundles", args.string()})), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(read_file(out_) == reply + "\n");
    // Every write to /dev/full fails with ENOSPC, so the export must exit 1 with exactly this
    // message and nothing else on stderr.
    EXPECT_EXIT(::_exit(invoke_into("/dev/full", {"export_flop_bundles", args.string()})), ::testing::ExitedWithCode(1),
                "^cannot write the reply to standard output: No space left on device\n$");
    // Clears the global bundle stores so later tests in this process start with none.
    replace_path_bundle_store(std::nullopt);
    replace_river_bundle_store(std::nullopt);
    replace_river_card_store(std::nullopt);
}

TEST_F(Invoke, ReadsArgumentsFromStandardInput) {
    const fs::path in = write("in.json", R"({"pathIndex":0})");
    // "-" makes invoke read the arguments from stdin. With no bundles imported, path 0 gives null.
    EXPECT_EXIT(::_exit(invoke_into(out_, {"get_flop_path_bundle", "-"}, in)), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(out_), "null\n");
}

TEST_F(Invoke, RefusalsPrintTheirTextOnStandardErrorAndExitOne) {
    struct Case {
        std::vector<std::string> args;
        const char* stderr_pattern;
    };
    const fs::path empty = write("empty.json", "{}");
    const fs::path broken = write("broken.json", "{\"id\":");
    // One case each: an unknown command, a missing key, arguments that do not parse, and a file
    // that does not exist.
    const Case cases[] = {
        {{"nope", empty.string()}, "^command nope not found\n$"},
        {{"load_situation", empty.string()}, "^command load_situation missing required key id\n$"},
        {{"load_situation", broken.string()}, "invalid arguments for command `load_situation`: `id`: EOF while parsing"},
        {{"get_solver_progress", (dir_ / "absent.json").string()}, "cannot read .*absent.json"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(::_exit(invoke_into(out_, c.args)), ::testing::ExitedWithCode(1), c.stderr_pattern);
        // A refusal prints nothing on stdout.
        EXPECT_EQ(read_file(out_), "") << c.args[0];
    }
    // With no command at all, invoke prints usage and exits 2, not 1.
    EXPECT_EXIT(::_exit(invoke_into(out_, {})), ::testing::ExitedWithCode(2), "usage: tevlo_solver invoke");
}

}  // namespace
}  // namespace tevlo
