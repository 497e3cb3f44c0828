// The flop solve's diagnostic files: the exploitability log's header, check
// blocks and early-stop lines, the convergence report header and the
// benchmark table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine_spots.h"
#include "flop/solve/flop_diagnostics.h"
#include "spot_files.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;


class FlopDiagnostics : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the running test, so each test reads only the files it
        // wrote itself.
        dir_ = fs::path(TEVLO_BINARY_DIR) / "test_flop_diagnostics" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Cleared first: a log left by an earlier run would shift every line count below, since
        // the appends write into any log they find.
        fs::remove_all(dir_);
    }
    fs::path dir_;
    // The header test below reads these fields back: the board, the turn and per-turn river card
    // counts, the combo counts, iterations, warm-up, the three bet lists, the pot and the key
    // lists.
    FlopLogInfo info_{{"9s", "8s", "2s"}, 49, 48, 4, 2, 500, 125, {0.5}, {0.5, 1.0}, {1.0}, 10.0,
                      {"AhKd", "QcQd"}, {"JhTh", "7c7d"}, 3, 2};
};

// Below a deal the hero (two combos) checks or bets, the villain (one combo)
// folds or calls.
engine_test::SpotPtr two_decisions() {
    using engine_test::decision_node;
    // Nodes are indexed by their place in the list and each edge names its child's index: 0 deals
    // to 1, the hero at 1 checks to 2 or bets to 3, the villain at 3 folds to 4 or calls to 5.
    return engine_test::custom_spot(
        {Chance{{1}}, decision_node(Player::Hero, {{Action::check(), 2}, {Action::bet(0), 3}}), Showdown{10, 0, 0},
         decision_node(Player::Villain, {{Action::fold(), 4}, {Action::call(), 5}}), FoldWin{Player::Hero, 15, 5, 0},
         Showdown{20, 5, 5}},
        {"As", "Ks", "Qs", "Js"}, {"Ts"}, engine_test::Ranges{{"4c5d", "4h5h"}, {"6h7h"}}, 10);
}

TEST_F(FlopDiagnostics, LogHeaderThenOneBlockPerCheck) {
    open_flop_logs(dir_, info_);
    const auto header = lines_of(dir_ / "flop_exploitability_log.txt");
    // Opening the logs writes a 22-line header; the indices below pick the rows that carry the
    // inputs.
    ASSERT_EQ(header.size(), 22u);
    EXPECT_EQ(header[1], "  EXPLOITABILITY LOG  --  CFR+ Flop+Turn+River Solver");
    EXPECT_EQ(header[4], "Board (flop): 9s 8s 2s  Turn cards: 49  River cards per turn: 48");
    EXPECT_EQ(header[5], "Hero: 4 combos  Villain: 2 combos  Iters: 500  Warmup: 125");
    EXPECT_EQ(header[6], "Flop bets: [0.5]  Turn bets: [0.5, 1.0]  River bets: [1.0]  Pot: 10");
    // Row 19 is checked only by its length.
    EXPECT_EQ(header[19].size(), 110u);
    // The column heads are padded like the check rows, "iter" to eight characters before the
    // comma.
    EXPECT_EQ(header[20].substr(0, 26), "iter    ,exploitability  ,");

    auto s = two_decisions();
    // Hero combo 0 has no strategy sums (dead), combo 1 sums to 2.5; the
    // villain's one combo sums to 1.
    s->tables.hero.regret[1] = {-3.25f, 1.0f, 0.0f, 0.0f};
    // The sums are laid out action by action: action 0 holds {0.0, 1.0} and action 1 {0.0, 1.5}
    // over the two hero combos, so combo 0 totals 0 and combo 1 totals 2.5.
    s->tables.hero.sum[1] = {0.0, 1.0, 0.0, 1.5};
    s->tables.villain.sum[1] = {0.25, 0.75};
    // Fields in order: the two average EVs, the two best-response EVs, the two best-response
    // gains, then the exploitability; the row prints exploitability 0.75, gains 0.5 and 0.25, the
    // averages and their sum 10.
    const ExploitabilityResult r{6.0, 4.0, 6.5, 4.25, 0.5, 0.25, 0.75};
    append_check_block(dir_, 1000, r, 7.5, "OK", s->shapes, s->deals, s->tables);
    // The early stop adds two lines and only the second is checked; a check block adds three: the
    // row, DIAG and PERF.
    append_early_stop(dir_, 2000, 0.25, 2);
    const auto all = lines_of(dir_ / "flop_exploitability_log.txt");
    ASSERT_EQ(all.size(), 22u + 3u + 2u);
    EXPECT_EQ(all[22], check_row(1000, r, 7.5, "OK"));
    EXPECT_EQ(all[22], "1000    ,0.750000        ,0.500000        ,0.250000        ,6.000000      ,4.000000      ,"
                       "10.000000     ,7.50%pot    ,OK          ");
    // The maximum regret 3.25 prints as 3.2 and the villain sum 0.75 as 0.8; hd and vd give the
    // least and largest per-combo sum totals, and h_dead counts the combos whose total is zero.
    EXPECT_EQ(all[23], "  DIAG: hr_max=3.2 vr_max=0.0 hs_max=1.5 vs_max=0.8 hd=[0.000000..2.5] vd=[1.000000..1.0] "
                       "h_dead=1/2 v_dead=0/1");
    // PERF carries timings, so only its start is fixed.
    EXPECT_EQ(all[24].rfind("  PERF: terminal=", 0), 0u);
    EXPECT_EQ(all[26], "EARLY STOP at iter 2000 — exploitability 0.2500% pot < 0.3% threshold for 2 consecutive checks.");

    const auto conv = lines_of(dir_ / "flop_root_convergence_report.txt");
    ASSERT_EQ(conv.size(), 11u);
    EXPECT_EQ(conv[1], "  FLOP ROOT NODE CONVERGENCE REPORT  (pot=10)");
    EXPECT_EQ(conv[5], R"(Hero keys:    ["AhKd", "QcQd"])");
}

// With the directory there but no log opened, neither append creates the file.
TEST_F(FlopDiagnostics, AppendsNeverCreateTheLog) {
    fs::create_directories(dir_);
    auto s = two_decisions();
    append_check_block(dir_, 1, {}, 0.0, "OK", s->shapes, s->deals, s->tables);
    append_early_stop(dir_, 1, 0.0, 2);
    EXPECT_FALSE(fs::exists(dir_ / "flop_exploitability_log.txt"));
}

TEST_F(FlopDiagnostics, BenchmarkTableGetsItsHeaderOnce) {
    fs::create_directories(dir_);
    const ExploitabilityResult fc{6.0, 4.0, 6.5, 4.25, 0.5, 0.25, 0.75};
    append_benchmark_row(dir_, info_, {1.5, 2.0, 3.5, 12.5}, fc);
    append_benchmark_row(dir_, info_, {1.5, 2.0, 3.5, 12.5}, fc);
    const auto rows = lines_of(dir_ / "solve_benchmark.tsv");
    // Two appends give three lines: the header is written only once.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], benchmark_header());
    // 26 tabs, so 27 columns in the header and in each row.
    for (const auto& row : rows) EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 26) << row;
    // Everything after the time of day is fixed by the inputs.
    EXPECT_EQ(rows[1].substr(rows[1].find('\t')),
              "\t9s 8s 2s\t4\t2\t500\t125\t30\ttrue\tfalse\ttrue\toff\t10\t[0.5]\t[0.5, 1.0]\t[1.0]\t1.5\t0.0\t2.0\t12.5"
              "\t3.5\t0.7500\t7.50%\t6.000\t4.000\t3\t2\t4.00");
    EXPECT_EQ(rows[1].size() - rows[1].find('\t'), rows[2].size() - rows[2].find('\t'));
}

}  // namespace
}  // namespace tevlo
