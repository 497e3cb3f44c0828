// The river solve's diagnostic files, written by real solves in a child
// process with the debug switch on (the switch is read once per process) and
// a report folder under the build tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "river/debug_switch.h"
#include "river/river_best_response.h"
#include "river/river_cfr_loop.h"
#include "river/river_report_logs.h"
#include "river/river_solve.h"
#include "test_river_cfr_fixture.h"

namespace fs = std::filesystem;

namespace tevlo {
namespace {

using testing_spots::combos_of;
using testing_spots::make_spot;
using testing_spots::Spot;

// Reads the whole file as raw bytes. If the file cannot be opened, the stream fails and the
// iterator range is empty, so the result is an empty string rather than an error.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opens with trunc, so each call replaces what was there. The first test depends on this when it
// rewrites the config file between its two solves.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// getline strips only '\n'. A trailing newline adds no empty last line, and a '\r' stays at the
// end of its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Every needle occurs in the text, each after the previous one.
void expect_in_order(const std::string& text, const std::vector<std::string>& needles) {
    // The search resumes just past the end of each match, so matches never overlap, and a needle
    // listed twice must occur twice. At the first miss, one failure is recorded and the later
    // needles go unchecked.
    std::size_t pos = 0;
    for (const std::string& n : needles) {
        const std::size_t at = text.find(n, pos);
        if (at == std::string::npos) {
            ADD_FAILURE() << "missing (or out of order): " << n;
            return;
        }
        pos = at + n.size();
    }
}

// key=value lines a child leaves for the parent.
std::map<std::string, std::string> read_facts(const fs::path& p) {
    // Each line is split at its first '=', so a value may itself contain '='. Lines without '='
    // are dropped, and a repeated key keeps its last value. The callers use f.at(), which throws
    // if the child never wrote that key.
    std::map<std::string, std::string> out;
    for (const std::string& l : lines_of(read_text(p)))
        if (const auto eq = l.find('='); eq != std::string::npos) out[l.substr(0, eq)] = l.substr(eq + 1);
    return out;
}

// Each test gets its own folder, named after the test, under the build tree. The folder is removed
// both before and after the test, so leftovers from an earlier run cannot satisfy any check.
class RiverDiagnosticsDeathTest : public testing::Test {
protected:
    void SetUp() override {
        // With the "threadsafe" style, gtest re-runs the test binary for each death test. The
        // child therefore starts as a fresh process, and the debug switch, which is read once per
        // process, sees the environment set in in_child.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        root_ = fs::path(TEVLO_BINARY_DIR) / "test_tmp" /
                (std::string("river_diag_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        // remove_all on a path that does not exist removes nothing and is not an error, so a first
        // run starts cleanly.
        fs::remove_all(root_);
        fs::create_directories(work());
    }
    void TearDown() override { fs::remove_all(root_); }

    // The child runs two levels below root_. The report test expects a debug_reports folder at
    // root_/work, the parent of this directory.
    fs::path work() const { return root_ / "work" / "run"; }
    // This path mirrors XDG_DATA_HOME, which in_child sets to root_/data, followed by the solver's
    // own subfolders.
    fs::path reports() const { return root_ / "data" / "TevloSolver" / "debug_reports"; }
    // This path is absolute and sits outside the child's working directory. The child can write it
    // after changing directory, and the parent reads it once the child has exited.
    fs::path facts() const { return root_ / "facts.txt"; }

    // Runs `body` in a fresh process (TEVLO_DEBUG as given, the report folder
    // under this test's folder, working directory work()); it must return 0.
    // The parent's environment is restored afterwards.
    void in_child(const char* debug, const std::function<int()>& body) {
        // setenv may invalidate pointers that getenv returned earlier, so the old values are
        // copied into strings before anything changes.
        const char* old_debug = std::getenv("TEVLO_DEBUG");
        const char* old_xdg = std::getenv("XDG_DATA_HOME");
        const std::string saved_debug = old_debug ? old_debug : "", saved_xdg = old_xdg ? old_xdg : "";
        setenv("TEVLO_DEBUG", debug, 1);
        // Points the solver's data folder into this test's tree. The switch-off test then checks
        // that the folder was never created.
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        // The empty regex accepts any stderr output. The child exits with body's return value, so
        // a nonzero return, an uncaught exception or a crash fails the test. The working-directory
        // change happens only in the child.
        EXPECT_EXIT(
            {
                fs::current_path(work());
                std::exit(body());
            },
            testing::ExitedWithCode(0), "");
        // Puts each variable back if it was set before; otherwise removes it, so later tests see
        // the parent's original environment.
        old_debug ? setenv("TEVLO_DEBUG", saved_debug.c_str(), 1) : unsetenv("TEVLO_DEBUG");
        old_xdg ? setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    }

    fs::path root_;
};

// River board with hero combos from the "AK9" pattern and villain combos from "KQ5", pot 100,
// stack 150, and bets of half and full pot.
Spot loop_spot() {
    const std::vector<std::string> board{"Ks", "9h", "5d", "3c", "2s"};
    return make_spot(combos_of("AK9", board), combos_of("KQ5", board), board, 100, 150, {0.5, 1.0});
}

// Each call gets its own empty CfrTrace. The 20 here is the iteration count that the snapshot at
// iteration 20 and the full trace's "iteration 20 of 20" line rely on.
RiverCfrResult run_loop(const Spot& s, const RiverCfrConfig& config) {
    CfrTrace trace;
    return run_river_cfr(s.hero, s.hero.size(), s.villain, s.villain.size(), s.hero_weights, s.villain_weights,
                         s.table, s.pot, s.stack, s.sizes, 20, 10, config, trace, s.hero_texts, s.villain_texts,
                         s.hero_strength, s.villain_strength);
}

// The same spot solved twice, without and with traced iterations 10 and 20
// from the configuration file: tracing leaves the strategies alone, and the
// logs of the traced solve agree with the solve they describe.
TEST_F(RiverDiagnosticsDeathTest, TracedIterationsComeFromTheConfigAndLeaveTheSolveAlone) {
    // "1" turns the debug switch on for this child.
    in_child("1", [&] {
        const Spot s = loop_spot();
        RiverCfrConfig config;
        config.full_trace = true;
        config.dump_period = 1;
        // debug_report_dir() is resolved inside the child, so it points into the XDG folder set up
        // by in_child.
        const fs::path dir = debug_report_dir();
        // A config with only a comment line, so the first solve details no iterations.
        write_text(dir / "solver_debug_config.txt", "# no detail iterations\n");
        const RiverCfrResult plain = run_loop(s, config);
        // The "\r\n" ending and the space after the comma check that the config reader tolerates
        // both. The checks below expect exactly iterations 10 and 20, so they see only this second
        // solve's files.
        write_text(dir / "solver_debug_config.txt", "detail_iterations=10, 20\r\n");
        const RiverCfrResult traced = run_loop(s, config);
        // Exploitability of the traced solve's final strategies. It is compared below with the
        // log's last row.
        const ExploitabilityResult e =
            river_exploitability(traced.tree, traced.tree.root, s.hero.size(), s.villain.size(), s.hero_weights,
                                 s.villain_weights, s.table, traced.hero_strategy, traced.villain_strategy);
        std::ofstream out(facts());
        // Without boolalpha, bools stream as 1 or 0, which is why the parent compares this fact
        // with "1".
        out << "same_strategies=" << (plain.hero_strategy == traced.hero_strategy &&
                                      plain.villain_strategy == traced.villain_strategy &&
                                      plain.root_strategies == traced.root_strategies)
            << "\nexploitability=" << fmt_fixed(e.exploitability, 6) << "\nhero_combos=" << s.hero.size()
            << "\ndumped_hero_lines=" << [&] {
                   std::size_t n = 0;
                   for (const auto& l : traced.hero_lines) n += l.size();
                   return n;
               }() << "\n";
        return 0;
    });

    // The child has exited by now, so facts.txt is complete.
    const auto f = read_facts(facts());
    EXPECT_EQ(f.at("same_strategies"), "1");
    EXPECT_NE(f.at("dumped_hero_lines"), "0");

    // One row per check (iterations 10 and 20); the last is the solve's own
    // exploitability, and each row's gains add up to its exploitability.
    const std::vector<std::string> log = lines_of(read_text(reports() / "exploitability_log.txt"));
    // Any lines before the exact column line are ignored.
    const auto header = std::find(log.begin(), log.end(),
                                  "iter,exploitability,hero_br_gain,villain_br_gain,hero_avg_ev,villain_avg_ev,"
                                  "hero_br_ev,villain_br_ev,avg_ev_sum,status,exploit_pct_pot");
    ASSERT_NE(header, log.end());
    // Four lines: the column line, a rule line, and one row for each of the two configured
    // iterations.
    ASSERT_EQ(log.end() - header, 4);  // column line, rule, two rows
    std::vector<std::vector<std::string>> rows;
    // Starting at header + 2 skips the column line and the rule.
    for (auto it = header + 2; it != log.end(); ++it) {
        std::vector<std::string> fields;
        std::istringstream in(*it);
        // Fields contain no commas, so splitting on ',' gives exactly the 11 columns of the
        // header.
        for (std::string x; std::getline(in, x, ',');) fields.push_back(x);
        ASSERT_EQ(fields.size(), 11u) << *it;
        rows.push_back(fields);
    }
    EXPECT_EQ(rows[0][0], "10");
    EXPECT_EQ(rows[1][0], "20");
    // Both this field and the fact use six decimals, so plain string equality works.
    EXPECT_EQ(rows[1][1], f.at("exploitability"));
    for (const auto& r : rows) {
        // Each printed field is rounded to six decimals, an error of at most 5e-7. Three fields
        // give at most 1.5e-6, which fits within 2e-6.
        EXPECT_NEAR(std::stod(r[2]) + std::stod(r[3]), std::stod(r[1]), 2e-6);
        // The pot in loop_spot is 100.
        EXPECT_NEAR(std::stod(r[8]), 100.0, 1e-5);  // the two EVs share the pot
        // Because the pot is 100, the exploitability in chips equals its percent of pot. For
        // example, 1.234567 must appear here as "1.23%pot".
        EXPECT_EQ(r[10], fmt_fixed(std::stod(r[1]), 2) + "%pot");
        EXPECT_TRUE(r[9] == "OK" || r[9] == "MED" || r[9] == "HIGH") << r[9];
    }

    // Snapshots exactly at the configured iterations, each with its trace.
    std::vector<std::string> snapshots;
    // directory_iterator gives no fixed order, hence the sort below.
    for (const auto& e : fs::directory_iterator(reports()))
        if (e.path().filename().string().starts_with("solver_debug_report_iter_"))
            snapshots.push_back(e.path().filename().string());
    std::sort(snapshots.begin(), snapshots.end());
    // Snapshot names have a double underscore and a three-digit, zero-padded iteration number.
    EXPECT_EQ(snapshots, (std::vector<std::string>{"solver_debug_report_iter__010.txt",
                                                   "solver_debug_report_iter__020.txt"}));
    const std::string snap = read_text(reports() / "solver_debug_report_iter__010.txt");
    expect_in_order(snap, {"?? SOLVER DETAIL SNAPSHOT ? ITERATION 10\n", "avg_ev_sum        : 100.000000",
                           "VILLAIN STRATEGY (AVERAGE AT ITER 10)", "After 50% pot bet ? Fold: ",
                           "After 100% pot bet ? Fold: ", "HERO STRATEGY & EV (ITER 10)", "HAND: AcKc",
                           "Strategy:\nCheck: ", "Bet 50%: ", "Bet 100%: ", "VS VILLAIN BREAKDOWN",
                           "  hero_w=1.0000", "CFR NODE STRATEGIES (ITER 10)\n  NODE RNNNN_RNNNN_RNNNN_RNNNN\n",
                           "CFR NODE STRATEGIES (VILLAIN INFOSETS, ITER 10)", "VILLAIN HAND: ",
                           "PER-NODE CFR TRACE ? ITERATION 10", "\n---\nHAND: ", "ITERATION: 10\n"});

    // The strategy-sum log has a block per snapshot; every combo reaches the
    // root with the largest weight.
    const std::string sums = read_text(reports() / "strategy_sum_debug.txt");
    expect_in_order(sums, {"STRATEGY_SUM DEBUG LOG  (warmup=0 iters discarded from avg)",
                           "========== STRATEGY_SUM iter=10 (post-warmup only) ==========\n--- HERO ---\n",
                           "--- VILLAIN ---", "STRATEGY_SUM iter=20", "--- HERO ---", "--- VILLAIN ---"});
    // Counts the strategy-sum lines at the root node, where every combo's reach must print as
    // 1.0000.
    std::size_t root_lines = 0;
    for (const std::string& l : lines_of(sums))
        if (l.find(" @ RNNNN_RNNNN_RNNNN_RNNNN: ") != std::string::npos) {
            ++root_lines;
            EXPECT_TRUE(l.ends_with("reach=1.0000")) << l;
        }
    // One root line per hero combo in each of the two snapshot blocks.
    EXPECT_EQ(root_lines, 2 * std::stoul(f.at("hero_combos")));

    // The full trace holds the last traced iteration.
    expect_in_order(read_text(reports() / "solver_debug_full_trace.txt"),
                    {"CFR FULL DEBUG (per iteration, hero hand, node; buffered)",
                     "Progress snapshot: outer CFR iteration 20 of 20", "## ITERATION: 20", "HAND: ",
                     "NODE: RNNNN_RNNNN_RNNNN_RNNNN", "Regret (OLD ? NEW):", "## FINAL AVERAGE STRATEGY\n",
                     "## HAND: ", "Final Avg Strategy:", "## FINAL AVERAGE STRATEGY (VILLAIN INFOSSETS)",
                     "## VILLAIN HAND: "});
}

// Two hero combos and three villain combos, pot 10, stack 100, and one half-pot bet of 5. The 10
// iterations logged every 5 match the TIMING lines for iterations 1, 5 and 10 expected below.
SolveInput report_input() {
    SolveInput in;
    in.board = {"Ks", "9h", "5d", "3c", "2s"};
    // QcAh cannot meet AdAh; QdQh and QcQs meet both heroes alike and merge.
    in.hero_range = {"AdAh", "KdKh"};
    in.villain_range = {"QdQh", "QcAh", "QcQs"};
    in.pot = 10;
    in.stack = 100;
    in.bet_sizes = {0.5};
    in.iterations = 10;
    in.log_every = 5;
    in.debug_cfr_full_trace = true;
    return in;
}

TEST_F(RiverDiagnosticsDeathTest, SolveReportHasItsSectionsInOrder) {
    in_child("1", [&] {
        // Stale content placed in the report beforehand. The solve must replace it, not append to
        // it.
        write_text(debug_report_dir() / "solver_debug_report.txt", "left over from an older solve\n");
        // Only iteration 10 is detailed, which is where the per-node tables for KdKh appear.
        write_text(debug_report_dir() / "solver_debug_config.txt", "detail_iterations=10\n");
        solve_river_spot(report_input());
        return 0;
    });
    const std::string report = read_text(reports() / "solver_debug_report.txt");
    // The report must open with a banner of 50 '=' characters, and the first 200 characters are
    // printed on failure.
    EXPECT_TRUE(report.starts_with(std::string(50, '=') + "\n?? SOLVER DEBUG REPORT\n")) << report.substr(0, 200);
    // The prune line counts 2 hero × 3 villain = 6 pairs. The sections are matched in order, each
    // after the previous one.
    expect_in_order(
        report,
        {"---------------- INPUT ----------------\n\nBOARD:\nKs 9h 5d 3c 2s\n\nPOT:\n10.00\n\nSTACK:\n100.00\n\n"
         "BET SIZES:\n[0.50]\n\n",
         "HERO RANGE (FULL COMBOS)\n" + std::string(50, '-') + "\nAdAh\nKdKh\n\nTotal hero combos: 2\n",
         "Total villain combos: 3\n", "PARSED VILLAIN (Combo, after parse)",
         "len = 3\nV_PARSED[0] = Combo { cards: [Card { rank: 10, suit: 1 }, Card { rank: 10, suit: 2 }] }\n",
         "[DEDUP] Hero: 2 combos ? 2 groups | Villain: 3 combos ? 2 groups",
         "---------------- BEFORE CFR ----------------\nVillain combos (len = 3):\nV_BEFORE[0] = ",
         "\n---------------- CFR START (river tree) ----------------\nCFR full trace: Each (hero_i, villain_j)",
         "Villain combos (len = 3):\nV_CFR[0] = ",
         "[CFR prune] total_pairs=6 visited=3 skipped=3 (50.0%) threshold=1.00e-6?total_w\n",
         "[TIMING] iter=1 ", "[TIMING] iter=5 ", "[TIMING] iter=10 ",
         "CFR full trace (", "entries; file rewritten after each outer iteration): ",
         "---------------- OUTPUT ----------------", "VILLAIN STRATEGY (AVERAGE)", "\nFold: ", "%\nCall: ",
         "HERO STRATEGY & EV", "HAND: AdAh", "Strategy:\nCheck: ", "Bet 50%: ", "EV:\nCheck: ",
         // Aces hold against queens: (10 + 2 x 5) x 1 - 5.
         "Vs QdQh ? Equity: 1.00 | Net EV(call, first bet sizing): 15.00",
         "Vs QcAh ? (blocked: hero and villain share a hole card)",
         // KdKh's pairs with the traced villain combo QcAh dump their node tables.
         "HAND: KdKh", "---\nHAND: KdKh (hero reach probability: 1.0000;", "ITERATION: 10\n",
         "VS VILLAIN BREAKDOWN", "CFR LEARNING DYNAMICS (VILLAIN HANDS)", "VILLAIN HAND: QcAh\n\n---\nHAND: QcAh"});
    // Checks that the planted line did not survive.
    EXPECT_EQ(report.find("left over"), std::string::npos);
    // The debug run also creates a debug_reports folder one level above the working directory.
    EXPECT_TRUE(fs::is_directory(root_ / "work" / "debug_reports"));
}

// "0" turns the switch off, and the same solve as the report test runs.
TEST_F(RiverDiagnosticsDeathTest, NothingIsReadOrWrittenWithTheSwitchOff) {
    in_child("0", [&] {
        solve_river_spot(report_input());
        return 0;
    });
    // Neither the data folder nor the folder beside the working directory may be created.
    EXPECT_FALSE(fs::exists(root_ / "data"));
    EXPECT_FALSE(fs::exists(root_ / "work" / "debug_reports"));
}

// Spots the solve accepts without complaint must not trip the writers.
TEST_F(RiverDiagnosticsDeathTest, OddSpotsStillSolveAndReport) {
    // Iterations 1 and 2 are traced, matching the two iterations each edited spot runs.
    in_child("1", [&] {
        write_text(debug_report_dir() / "solver_debug_config.txt", "detail_iterations=1,2\n");
        // Each edit is applied to a fresh report_input. They cover empty ranges, a zero or NaN
        // pot, four sizes, a short board with an unparsable card, and log_every 0.
        const std::vector<std::function<void(SolveInput&)>> edits{
            [](SolveInput& in) { in.hero_range.clear(); },
            [](SolveInput& in) { in.villain_range.clear(); },
            [](SolveInput& in) { in.pot = 0; },
            [](SolveInput& in) { in.pot = std::numeric_limits<double>::quiet_NaN(); },
            [](SolveInput& in) { in.bet_sizes = {0.125, 0.33, 0.75, 1.5}; },
            [](SolveInput& in) { in.board = {"Ks", "zz", "5d"}; },
            [](SolveInput& in) { in.log_every = 0; },
        };
        for (const auto& edit : edits) {
            SolveInput in = report_input();
            // These values are set before the edit, so the last edit's log_every 0 still takes
            // effect.
            in.iterations = 2;
            in.log_every = 1;
            edit(in);
            // The output is ignored; what matters is that the child exits with 0 and that the
            // snapshot files appear.
            solve_river_spot(in);
        }
        return 0;
    });
    // The last spot ran two traced iterations.
    EXPECT_TRUE(fs::exists(reports() / "solver_debug_report_iter__002.txt"));
}

}  // namespace
}  // namespace tevlo
