// The flop solve's set-up console, read line by line on the flop_small spot
// with the debug switch on: every line in its order and wording, with figures
// counted here on their own (turn cards, runouts, possible pairs per board).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/keep_awake.h"
#include "flop/solve/flop_solve.h"
#include "spot_files.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

// Possible pairs on one board: a hero and a villain combo that share no card
// with each other or with the board.
std::uint64_t possible_pairs(const std::vector<std::string>& hero, const std::vector<std::string>& villain,
                             const std::vector<std::string>& board) {
    // Splits a four-character hand text into its two cards.
    auto cards = [](const std::string& hand) { return std::vector<std::string>{hand.substr(0, 2), hand.substr(2, 2)}; };
    // True when any card of a also appears in b.
    auto meets = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        return std::any_of(a.begin(), a.end(), [&](const std::string& c) { return std::count(b.begin(), b.end(), c) > 0; });
    };
    std::uint64_t n = 0;
    for (const std::string& h : hero)
        for (const std::string& v : villain)
            n += !meets(cards(h), board) && !meets(cards(v), board) && !meets(cards(h), cards(v));
    return n;
}

// Spread of matrix density over boards: the least, mean and largest percentage of the h×v entries
// that are possible pairs, with the least and largest raw pair counts. lo starts at 101 and hi at
// -1, both outside 0..100, so the first add sets both; 36 pairs of 48 entries adds 75.0.
struct Density {
    double lo = 101, sum = 0, hi = -1;
    std::uint64_t nlo = ~0ull, nhi = 0, count = 0;
    void add(std::uint64_t pairs, std::uint64_t entries) {
        const double d = 100.0 * static_cast<double>(pairs) / static_cast<double>(entries);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
        sum += d;
        ++count;
        nlo = std::min(nlo, pairs);
        nhi = std::max(nhi, pairs);
    }
    // count is zero until the first add, so avg is only read after boards are added.
    double avg() const { return sum / static_cast<double>(count); }
};

class FlopSetupConsoleDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With the threadsafe style the child re-runs the test binary rather than just forking, so
        // threads already running here cannot leave it stuck.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        root_ = fs::path(TEVLO_BINARY_DIR) / "test_flop_setup_console";
        fs::remove_all(root_);
        fs::create_directories(root_ / "work");
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

// One line the solve must print: the text itself, or a pattern where the
// line depends on the time or the machine.
struct Expected {
    std::string text;
    bool pattern = false;
};

// Compares the lines starting at index from; a pattern must match the whole line, and the size is
// asserted first so every index is in range.
void expect_lines(const std::vector<std::string>& got, std::size_t from, const std::vector<Expected>& want) {
    ASSERT_GE(got.size(), from + want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        const std::string& line = got[from + k];
        if (want[k].pattern) {
            EXPECT_TRUE(std::regex_match(line, std::regex(want[k].text))) << "line " << from + k << ": " << line;
        } else {
            EXPECT_EQ(line, want[k].text) << "line " << from + k;
        }
    }
}

TEST_F(FlopSetupConsoleDeathTest, FlopSmallPrintsEverySetUpLineInOrder) {
    const fs::path spot_path = fs::path(TEVLO_SOURCE_DIR) / "bench" / "spots" / "flop_small.json";
    const SolveFlopInput input = read_flop_spot(spot_path);
    const fs::path out = root_ / "stdout.txt", err = root_ / "stderr.txt";
    // setenv changes the whole process, so both values are saved and put back once the child has
    // run.
    const char* old_debug = std::getenv("TEVLO_DEBUG");
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    const std::string saved_debug = old_debug ? old_debug : "", saved_xdg = old_xdg ? old_xdg : "";
    setenv("TEVLO_DEBUG", "1", 1);
    // Points the data home into the test root, which TearDown removes.
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // The child moves into work so relative outputs land there, flushes before redirecting so no
    // buffered text leaks into the files, and exits 2 when a redirect fails and 1 on an empty
    // result; only exit 0 passes, and the empty pattern accepts any stderr.
    EXPECT_EXIT(
        {
            fs::current_path(root_ / "work");
            std::fflush(stdout);
            std::fflush(stderr);
            if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::exit(2);
            if (std::freopen(err.c_str(), "w", stderr) == nullptr) std::exit(2);
            // A request that the system grants, as the platform layer makes it.
            install_keep_awake([](std::string&) { return std::function<void()>([] {}); });
            const SolveTurnOutput r = solve_flop_spot(input);
            std::fflush(stdout);
            std::fflush(stderr);
            std::exit(r.turn_hero.empty() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    old_debug ? setenv("TEVLO_DEBUG", saved_debug.c_str(), 1) : unsetenv("TEVLO_DEBUG");
    old_xdg ? setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");

    // The figures, counted from the spot itself.
    std::vector<std::string> turns;
    // 52 cards, rank by rank with suits in c, d, h, s order: the order of the console's first five
    // turn cards.
    const std::string ranks = "23456789TJQKA", suits = "cdhs";
    for (char r : ranks)
        for (char s : suits) {
            const std::string card{r, s};
            if (std::count(input.board.begin(), input.board.end(), card) == 0) turns.push_back(card);
        }
    ASSERT_EQ(turns.size(), 49u);
    // entries is 8 × 6 = 48, the h×v the density lines divide by.
    const std::uint64_t h = input.hero_range.size(), v = input.villain_range.size(), entries = h * v;
    ASSERT_EQ(possible_pairs(input.hero_range, {}, input.board), 0u);  // nothing is blocked by the flop
    Density rivers, turn_boards;
    std::uint64_t runouts = 0;
    // Every ordered turn and river pair off the flop: 49 × 48 = 2352 runouts, matching the
    // precomputed matrix count; the board is pushed and popped so it holds four cards when each
    // river is tried.
    for (const std::string& t : turns) {
        std::vector<std::string> board = input.board;
        board.push_back(t);
        turn_boards.add(possible_pairs(input.hero_range, input.villain_range, board), entries);
        for (const std::string& r : turns) {
            if (r == t) continue;
            board.push_back(r);
            rivers.add(possible_pairs(input.hero_range, input.villain_range, board), entries);
            board.pop_back();
            ++runouts;
        }
    }
    // The three-card flop board gives the flop base line, printed as pairs over 48.
    const std::uint64_t flop_pairs = possible_pairs(input.hero_range, input.villain_range, input.board);

    const std::vector<std::string> lines = lines_of(out);
    ASSERT_FALSE(lines.empty());
    // These must be the very first stdout lines in this order; pool and timing lines depend on the
    // machine and are patterns.
    const std::vector<Expected> setup = {
        {"   [SYSTEM] Sleep/standby disabled for this solve"},
        {"?? SOLVE_FLOP CALLED"},
        {R"(   Board (3 cards): ["9s", "8s", "2s"])"},
        {"   [BUCKET] Hero: 8 combos → 6 buckets (1.3× reduction)"},
        {"   [BUCKET] Villain: 6 combos → 3 buckets (2.0× reduction)"},
        {"   [SUIT ISO] Hero: 6 groups   Villain: 3 groups (subset of buckets)"},
        {R"(   Turn cards: 49 total (first 5: ["2c", "2d", "2h", "3c", "3d"]))"},
        {R"(   \[POOL\] Worker pool: \d+ threads? on \d+ cores? the process may run on \((\d+ cores?|none) left to the system and the window\))",
         true},
        {R"(   Precomputed 2352 equity matrices \(49×48\) in \d+\.\ds \[parallel\])", true},
        {"   Precomputed: 2352 river matrices (49 turn × 48 river), 49 turn matrices, 1 flop base"},
        {"   [DENSITY] River matrices (h×v = 8×6 = 48 entries):"},
        {fmt::format("     hv: min={:.1f}% avg={:.1f}% max={:.1f}% (nnz range: {}..{})", rivers.lo, rivers.avg(), rivers.hi,
                     rivers.nlo, rivers.nhi)},
        {fmt::format("   [DENSITY] Turn matrices: min={:.1f}% avg={:.1f}% max={:.1f}%", turn_boards.lo, turn_boards.avg(),
                     turn_boards.hi)},
        {fmt::format("   [DENSITY] Flop base: {:.1f}% ({} nnz / 48)", 100.0 * static_cast<double>(flop_pairs) / 48.0,
                     flop_pairs)},
        {"   [BUCKET] BucketContext built: 2352 bucket-equity matrices (6×3)"},
        {"   Flop tree: 377664 nodes, 7 flop-chance nodes"},
        {"[TREE DUMP] flop_root = 0"},
        {"  Root: Hero to_act, 2 edges:"},
        {"    Check -> node 1 = Decision(Villain, 2 edges)"},
        {"        Check -> node 11 = Chance(49 children)"},
        {"        Bet(0) -> node 12 = Decision(Hero, 3 edges)"},
        {"    Bet(0) -> node 2 = Decision(Villain, 3 edges)"},
        {"        Fold -> node 3 = FoldWin(Hero, pot=15)"},
        {"        Call -> node 4 = Chance(49 children)"},
        {"        Raise(0) -> node 5 = Decision(Hero, 3 edges)"},
        {"[TREE DUMP] node_info[flop_root] = see build output"},
    };
    ASSERT_EQ(runouts, 2352u);
    expect_lines(lines, 0, setup);

    // The GPU step comes after the traversal line and before the loop; with
    // 48 pairs it never takes the device, whatever the machine holds.
    const auto traversal = std::find(lines.begin(), lines.end(),
                                     "  [FLOP] Block MCCFR traversal: 500 iterations × 2352 runouts/iter "
                                     "(block_mccfr=true, alternating=false)");
    ASSERT_NE(traversal, lines.end());
    // Steps over any other [GPU] lines until one of the two accepted endings; a line of another
    // kind stops the loop and is shown by the expectation below.
    auto gpu = traversal + 1;
    while (gpu != lines.end() && gpu->starts_with("   [GPU] ") && *gpu != "   [GPU] No GPU detected, using CPU-only path" &&
           *gpu != "   [GPU] h×v=48 < threshold 2500, using CPU path")
        ++gpu;
    ASSERT_NE(gpu, lines.end());
    EXPECT_TRUE(*gpu == "   [GPU] No GPU detected, using CPU-only path" ||
                *gpu == "   [GPU] h×v=48 < threshold 2500, using CPU path")
        << *gpu;
    // The last stdout line releases the sleep block announced on the first.
    EXPECT_EQ(lines.back(), "   [SYSTEM] Sleep/standby re-enabled");

    const std::vector<std::string> errors = lines_of(err);
    // Eight hero keys are fewer than ten, so all are listed; range_weights length 0 means the spot
    // gives no weights.
    const std::vector<Expected> diag = {
        {"[FLOP DIAG] Hero combos: 8, Villain combos: 6"},
        {R"([FLOP DIAG] Hero keys (first 10): ["AhKd", "AdKh", "AcKh", "AsKd", "QcQd", "QhQs", "JcJd", "AsKs"])"},
        {R"([FLOP DIAG] Villain keys (first 10): ["JhTh", "JdTd", "7c7d", "7h7c", "Tc9c", "Td9d"])"},
        {"[FLOP DIAG] Hero range_weights len: 0, first 10: []"},
        {"[FLOP DIAG] Villain range_weights len: 0, first 10: []"},
    };
    expect_lines(errors, 0, diag);
}

}  // namespace
}  // namespace tevlo
