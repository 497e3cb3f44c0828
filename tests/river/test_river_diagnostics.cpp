// The pieces of the river solve's diagnostics that need no debug switch: the
// configuration reader, the log rows, the text blocks and the traced pairwise
// traversal.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "river/node_keys.h"
#include "river/river_extraction.h"
#include "river/river_report_common.h"
#include "river/river_report_dump.h"
#include "river/river_report_logs.h"
#include "river/river_report_snapshot.h"
#include "river/river_report_solve.h"
#include "river/river_trace_file.h"
#include "river/river_trace_traverse.h"

namespace fs = std::filesystem;

namespace tevlo {
namespace {

// Exercises the river solve's diagnostics that run without a debug switch: reading the
// detail-iteration setting, formatting exploitability and strategy-sum log rows, rendering
// node-table dumps and trace records, and the traced pairwise traversal. TraceBench builds one
// small spot: pot 10, stack 10, a single all-in size, and one hero combo against two villain
// combos. Its walk helper runs river_pair_traverse for one hero-villain pair and accumulates into
// the bench's own regret, strategy-sum, EV, trace and dump tables, so later walks see what earlier
// ones left. The formatter tests compare whole strings, so any change to spacing, rounding or
// order in the output must be matched here.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RiverDebugConfig, DetailIterationsLines) {
    struct Case {
        const char* text;
        std::set<std::uint64_t> expected;
    };
    // A line counts only if it starts, after leading spaces, with the exact lowercase key; lines
    // beginning with '#' are skipped. Items may carry a leading '+' and surrounding spaces, and a
    // trailing CR is ignored. Zero, negative, non-numeric and empty items are dropped. A value
    // past the 64-bit range is dropped, while the maximum itself is kept.
    const std::vector<Case> cases{
        {"detail_iterations=", {}},
        {"detail_iterations=0", {}},
        {"detail_iterations= 7 , +9 ,x,-3,,12", {7, 9, 12}},
        {"#detail_iterations=7", {}},
        {"   detail_iterations=7\r\n", {7}},
        {"Detail_iterations=7", {}},
        {"detail_iterations=+,18446744073709551616,18446744073709551615", {18446744073709551615ull}},
        {"detail_iterations=3\n# comment\ndetail_iterations=1,3\nother=5", {1, 3}},
        {"detail_iterations=500,501,900,901\n", {500, 501, 900, 901}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_detail_iterations(c.text), c.expected) << c.text;
}

TEST(RiverDebugConfig, AFileThatCannotBeReadIsReplacedByTheDefault) {
    const fs::path dir = fs::path(TEVLO_BINARY_DIR) / "test_tmp" / "river_debug_config";
    // Starting from an absent folder forces the first read to create the nested folders as well as
    // the file.
    fs::remove_all(dir);
    const fs::path file = dir / "nested" / "solver_debug_config.txt";

    EXPECT_TRUE(read_debug_config(file).empty());  // missing: folder and default made
    EXPECT_EQ(read_text(file), kDefaultDebugConfig);
    // The default text written on the first read lists 500, 501, 900 and 901, yet that read
    // returned nothing; only the next read parses it.
    EXPECT_EQ(read_debug_config(file), (std::set<std::uint64_t>{500, 501, 900, 901}));

    std::ofstream(file, std::ios::binary) << "detail_iterations=5\xff\n";  // not valid text
    // An invalid byte makes the read return an empty set and overwrite the file with the default
    // again.
    EXPECT_TRUE(read_debug_config(file).empty());
    EXPECT_EQ(read_text(file), kDefaultDebugConfig);

    std::ofstream(file, std::ios::binary) << "# nothing to do\n";  // readable: kept as it is
    EXPECT_TRUE(read_debug_config(file).empty());
    EXPECT_EQ(read_text(file), "# nothing to do\n");
    fs::remove_all(dir);
}

// The best-response EVs are the average EVs plus the gains, and exploitability is their sum, so
// the avg_ev_sum column is always 60 + 40 = 100.
ExploitabilityResult gains(double hero_gain, double villain_gain) {
    ExploitabilityResult r;
    r.hero_avg_ev = 60;
    r.villain_avg_ev = 40;
    r.hero_br_gain = hero_gain;
    r.villain_br_gain = villain_gain;
    r.hero_br_ev = r.hero_avg_ev + hero_gain;
    r.villain_br_ev = r.villain_avg_ev + villain_gain;
    r.exploitability = hero_gain + villain_gain;
    return r;
}

TEST(RiverExploitabilityLog, RowsAndStatusWords) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ExploitabilityResult r;
        double pot;
        const char* status;
        const char* pct;
    };
    // Status is decided in order. A gain below -1e-6 gives NEG, even alongside a NaN. A NaN then
    // gives ERR. Otherwise the exploitability's share of the pot decides: 20% is OK, 50% is MED
    // and 50.5% is HIGH. A pot of 0 or 1e-9 prints 0.00% and OK.
    const std::vector<Case> cases{
        {gains(-1e-6, 1), 100, "OK", "1.00%pot"},  // exactly -1e-6 is not negative enough
        {gains(-5e-7, 1), 100, "OK", "1.00%pot"},
        {gains(-2e-6, 1), 100, "NEG", "1.00%pot"},
        {gains(-2e-6, nan), 100, "NEG", "NaN%pot"},    // NEG comes before ERR
        {gains(1, nan), 100, "ERR", "NaN%pot"},
        {gains(10, 10), 100, "OK", "20.00%pot"},
        {gains(30, 20), 100, "MED", "50.00%pot"},
        {gains(30, 20.5), 100, "HIGH", "50.50%pot"},
        {gains(30, 20.5), 0, "OK", "0.00%pot"},        // no pot: no share
        {gains(30, 20.5), 1e-9, "OK", "0.00%pot"},
    };
    for (const Case& c : cases) {
        // Only the iteration prefix and the status and percentage tail are checked here; the
        // numeric middle is checked in full once below.
        const std::string row = exploitability_row(7, c.r, c.pot);
        EXPECT_TRUE(row.starts_with("7,")) << row;
        EXPECT_TRUE(row.ends_with(std::string(",") + c.status + "," + c.pct + "\n")) << row;
    }
    // The numbers appear to six places in header order; the last field is 0.75 / 10 = 7.50% of the
    // pot.
    EXPECT_EQ(exploitability_row(12, gains(0.5, 0.25), 10),
              "12,0.750000,0.500000,0.250000,60.000000,40.000000,60.500000,40.250000,100.000000,OK,7.50%pot\n");

    // Only the title, the column line just before the last and the closing 62-dash rule are
    // pinned; the other header lines are not checked.
    const std::vector<std::string> header = exploitability_log_header();
    ASSERT_GE(header.size(), 3u);
    EXPECT_EQ(header[1], "  EXPLOITABILITY LOG  ?  CFR+ River Solver\n");
    EXPECT_EQ(header[header.size() - 2],
              "iter,exploitability,hero_br_gain,villain_br_gain,hero_avg_ev,villain_avg_ev,hero_br_ev,"
              "villain_br_ev,avg_ev_sum,status,exploit_pct_pot\n");
    EXPECT_EQ(header.back(), std::string(62, '-') + "\n");
}

TEST(RiverStrategySumLog, BlockOrderAndReach) {
    StrategySumMaps m;
    m.hero_strategy_sum[{4, 1}] = {1.0, 3.0};
    m.hero_strategy_sum[{0, 1}] = {6.0, 2.0};
    m.hero_strategy_sum[{0, 0}] = {0.0, 5e-13};  // below 1e-12: left out
    m.hero_strategy_sum[{4, 7}] = {1.0, 1.0};    // no den at all, no text
    m.hero_den[{0, 1}] = 8.0;
    m.hero_den[{4, 1}] = 4.0;
    m.villain_strategy_sum[{2, 0}] = {1.0};
    m.villain_den[{2, 0}] = 0.0;
    RiverNodeKeys keys(5);
    keys[0] = "RNNNN_RNNNN_RNNNN_RNNNN";
    keys[2] = "R1OCH_RNNNN_RNNNN_RNNNN";
    const std::vector<std::string> hero{"AcAd", "KcKd"};
    const std::vector<std::string> villain{"QcQd"};
    // Hero rows come before villain rows, ordered by node and then combo. avg divides each sum by
    // sv_sum, the sum of its entries: 1 and 3 over 4 give 0.25 and 0.75. reach here equals den
    // over 8, the largest hero den. A node without a key or a combo index past the name list
    // prints '?'.
    const std::vector<std::string> block = strategy_sum_block(9, m, hero, villain, keys);
    const std::vector<std::string> expected{
        "\n========== STRATEGY_SUM iter=9 (post-warmup only) ==========\n",
        "--- HERO ---\n",
        "  [KcKd] @ RNNNN_RNNNN_RNNNN_RNNNN: avg=[0.7500, 0.2500] den=8.0  sv_sum=8.0  reach=1.0000\n",
        "  [KcKd] @ ?: avg=[0.2500, 0.7500] den=4.0  sv_sum=4.0  reach=0.5000\n",
        "  [?] @ ?: avg=[0.5000, 0.5000] den=0.0  sv_sum=2.0  reach=0.0000\n",
        "--- VILLAIN ---\n",
        "  [QcQd] @ R1OCH_RNNNN_RNNNN_RNNNN: avg=[1.0000] den=0.0  sv_sum=1.0  reach=0.0000\n",
    };
    EXPECT_EQ(block, expected);
    // The header echoes the warm-up count that is kept out of the averages.
    EXPECT_EQ(strategy_sum_header(25)[0], "STRATEGY_SUM DEBUG LOG  (warmup=25 iters discarded from avg)\n");
}

TEST(RiverNodeTableDump, LiveValuesAndTraceRecords) {
    const std::vector<std::string> labels{"Check", "Bet 50%"};
    // The values agree with each other: 0.25 × 1.5 + 0.75 × -2.25 = -1.3125 is the node value, and
    // each instant regret is its action value minus that, giving 2.8125 and -0.9375.
    const std::vector<double> strat{0.25, 0.75}, ev{1.5, -2.25}, instant{2.8125, -0.9375}, regret{2.8125, 0.0},
        sums{0.0, 0.0}, next{1.0, 0.0};
    NodeTableDump d;
    d.combo_text = "AcAd";
    d.node_key = "R1OCH_RNNNN_RNNNN_RNNNN";
    d.t = 3;
    d.labels = labels;
    d.strat_t = strat;
    d.ev_action = ev;
    d.node_value = -1.3125;
    d.instant = instant;
    d.regret_sum = regret;
    d.strategy_sum = sums;
    d.strat_t1 = next;
    d.hero_reach = 0.5;
    d.villain_reach = 1.0;
    d.weight = 2.0;
    // Probabilities print to four places, EVs and regrets to two, so -1.3125 shows as -1.31 and
    // -0.9375 as -0.94.
    const std::string expected =
        "---\n"
        "HAND: AcAd (hero reach probability: 0.5000; villain reach probability: 1.0000; hand weight: 2.0000)\n"
        "NODE: R1OCH_RNNNN_RNNNN_RNNNN\n"
        "ITERATION: 3\n"
        "---------------\n\n"
        "STRATEGY_t:\nCheck: 0.2500\nBet 50%: 0.7500\n\n"
        "EV_per_action:\nCheck: 1.50\nBet 50%: -2.25\n\n"
        "NODE_EV:\n-1.31\n\n"
        "REGRET (instant):\nCheck: 2.81\nBet 50%: -0.94\n\n"
        "REGRET_SUM (CFR+ table, clipped >= 0):\nCheck: 2.81\nBet 50%: 0.00\n\n"
        "STRATEGY_SUM (cumulative, for avg strategy):\nCheck: 0.0000 (raw: 0.0000)\nBet 50%: 0.0000 (raw: 0.0000)\n\n"
        "STRATEGY_t+1 (CFR+ from regret_sum):\nCheck: 1.0000\nBet 50%: 0.0000\n\n"
        "---\n";
    EXPECT_EQ(node_table_dump(d), expected);

    // The same update as a trace record: instantaneous regrets come from the
    // values, the weight from the hero weight list, the share of the strategy
    // sum from the whole list.
    CfrTraceRecord r;
    r.hero_text = "AcAd";
    r.node_key = d.node_key;
    r.labels = labels;
    r.strategy = strat;
    r.action_values = ev;
    r.regret_after = regret;
    r.next_strategy = next;
    // The record's dump shows each raw sum next to its share of the list total: 1 and 3 of 4 give
    // 0.25 and 0.75.
    r.trace_strategy_sum_after = {1.0, 3.0};
    r.iteration = 3;
    r.hero_index = 1;
    r.node_value = -1.3125;
    r.hero_reach = 0.5;
    r.villain_reach = 1.0;
    // hero_index 1 selects weight 2.0, matching the hand weight in the table dump above.
    const std::vector<double> weights{7.0, 2.0};
    std::string with_sums = expected;
    with_sums.replace(with_sums.find("Check: 0.0000 (raw: 0.0000)\nBet 50%: 0.0000 (raw: 0.0000)"),
                      std::string("Check: 0.0000 (raw: 0.0000)\nBet 50%: 0.0000 (raw: 0.0000)").size(),
                      "Check: 0.2500 (raw: 1.0000)\nBet 50%: 0.7500 (raw: 3.0000)");
    EXPECT_EQ(trace_record_dump(r, weights), with_sums);
    r.hero_index = 2;  // outside the weight list
    // An index past the list prints a weight of zero instead of failing.
    EXPECT_NE(trace_record_dump(r, weights).find("hand weight: 0.0000)"), std::string::npos);
}

TEST(RiverReportLabels, RoundingDiffersBetweenLabelKinds) {
    // 0.125 puts the bet at 12.5 percent, where the two label kinds part ways: dump labels show
    // 13, while display labels show 12 and also drop the space and the percent sign.
    const std::vector<double> sizes{0.125, 0.745};
    const std::vector<Edge> edges{{Action::check(), 0}, {Action::bet(0), 0}, {Action::raise(1), 0},
                                  {Action::fold(), 0}, {Action::call(), 0}};
    // Dump labels round halves away from zero; display labels round to even.
    EXPECT_EQ(dump_labels(edges, sizes),
              (std::vector<std::string>{"Check", "Bet 13%", "Raise 75%", "Fold", "Call"}));
    EXPECT_EQ(river_display_labels(edges, sizes)[1], "Bet12");
    // Snapshot names pad the iteration to at least three digits and leave longer numbers whole.
    EXPECT_EQ(detail_snapshot_path("reports", 7), fs::path("reports") / "solver_debug_report_iter__007.txt");
    EXPECT_EQ(detail_snapshot_path("reports", 1234), fs::path("reports") / "solver_debug_report_iter__1234.txt");
}

// A river street of pot 10 and stack 10 with one size (all-in): hero checks
// or shoves; the villain checks, shoves, calls or folds.
struct TraceBench {
    std::vector<double> sizes{1.0};
    GameTree tree = build_river_tree(10, 10, 10, sizes, kRiverNodeLimit);
    // Each decision gets its betting state, walked from the street root. The node keys are built
    // from the tree and those states, and the traversal reads both.
    DecisionStates states = decision_states(tree, sizes, street_root_state(10, 10, 10));
    RiverNodeKeys keys = build_river_node_keys(tree, states);
    std::vector<std::string> hero{"AcAd"};
    std::vector<std::string> villain{"KcKd", "QcQd"};  // the hero beats the first, loses to the second
    RegretMaps regrets;
    StrategySumMaps sums;
    ActionEvSumMaps evs;
    TraceStrategySumMaps trace_sums;
    FullTraceState full;
    CfrTrace trace;

    // Hero 0 and villain 1 are the traced pair. Hero node tables are collected only when walking
    // villain 1, while the villain's tables are collected for whichever villain is walked.
    TraceBench() {
        full.hero_lines.resize(hero.size());
        full.villain_lines.resize(villain.size());
        full.traced_hero = 0;
        full.traced_villain = 1;
    }
    // Walks hero 0 against villain j from the root at full reach, with weight w at iteration t.
    // The third pair field is 1.0 only for villain 0, the combo the hero beats.
    std::pair<double, double> walk(std::uint64_t j, double w, std::uint64_t t, TraceSettings settings) {
        PairTraceSpot spot{&tree, hero, villain, sizes, &keys, &states, settings};
        PairTraceTables tables{&regrets, &sums, &evs, &trace_sums, &full, &trace};
        return river_pair_traverse(tree.root, spot, TracedPair{0, j, j == 0 ? 1.0 : 0.0, w, t}, 1.0, 1.0, tables, {});
    }
};

// Absolute values keep entries of opposite sign from cancelling to zero.
double total_of(const ActionListMap& m) {
    double s = 0.0;
    for (const auto& [key, list] : m)
        for (double x : list) s += std::abs(x);
    return s;
}

TEST(RiverPairTraverse, PairValuesShareThePotAndKeysMatchTheTable) {
    TraceBench b;
    for (std::uint64_t t = 1; t <= 3; ++t)
        for (std::uint64_t j = 0; j < 2; ++j) {
            // Settings are period, warm-up iterations and the tracing switch.
            const auto [hero, villain] = b.walk(j, 1.0, t, {1, 0, true});
            // The two values always split the pot of 10, and the hero takes more than half only
            // against the combo it beats.
            EXPECT_NEAR(hero + villain, 10.0, 1e-12);
            EXPECT_EQ(hero > 5.0, j == 0);
        }
    std::set<std::string> table_keys;
    for (const auto& k : b.keys)
        if (k) table_keys.insert(*k);
    ASSERT_FALSE(b.trace.records.empty());
    // Every record's key must appear in the node-key table, and each record carries one label per
    // strategy entry.
    for (const CfrTraceRecord& r : b.trace.records) {
        EXPECT_TRUE(table_keys.contains(r.node_key)) << r.node_key;
        EXPECT_EQ(r.labels.size(), r.strategy.size());
        EXPECT_EQ(r.hero_text, "AcAd");
    }
}

TEST(RiverPairTraverse, EveryVisitUpdatesButOnlyTheFirstIsRecorded) {
    TraceBench b;
    const NodeComboKey root{b.tree.root, 0};
    b.walk(0, 1.0, 3, {10, 0, true});
    // The root's unweighted instant-regret sum is copied after the first pair, so the test can see
    // the second visit change it.
    const std::vector<double> instant_first = b.full.hero_instant_regret_sum.at(root);
    const std::size_t first_records = b.trace.records.size();
    b.walk(1, 2.0, 3, {10, 0, true});
    // Each visit adds weight x t x reach at once: 1 x 3 + 2 x 3.
    EXPECT_DOUBLE_EQ(b.sums.hero_den.at(root), 9.0);
    EXPECT_NE(b.full.hero_instant_regret_sum.at(root), instant_first);
    std::size_t root_records = 0;
    for (const CfrTraceRecord& r : b.trace.records)
        if (r.node_key == "RNNNN_RNNNN_RNNNN_RNNNN") {
            ++root_records;
            EXPECT_EQ(r.villain_text, "KcKd");  // the first pair to get there
        }
    EXPECT_EQ(root_records, 1u);
    EXPECT_GT(b.trace.records.size(), first_records);  // the second villain's own nodes
}

TEST(RiverPairTraverse, WeightZeroAndWarmUp) {
    TraceBench zero;
    zero.walk(0, 0.0, 5, {10, 0, true});
    // With weight 0, the weighted regret, strategy and EV tables stay at zero, and every
    // denominator entry present is zero.
    EXPECT_EQ(total_of(zero.regrets.hero_regret_sum) + total_of(zero.regrets.villain_regret_sum), 0.0);
    EXPECT_EQ(total_of(zero.sums.hero_strategy_sum) + total_of(zero.evs.hero_ev_sum), 0.0);
    for (const auto& [key, den] : zero.sums.hero_den) EXPECT_EQ(den, 0.0);
    EXPECT_GT(total_of(zero.full.hero_instant_regret_sum), 0.0);  // unweighted

    TraceBench warm;
    // Warm-up 5 at t = 2 leaves the averaging maps with no keys at all, while the trace sums and
    // EV sums still fill.
    warm.walk(0, 1.0, 2, {10, 5, true});
    EXPECT_TRUE(warm.sums.hero_strategy_sum.empty());
    EXPECT_TRUE(warm.sums.hero_den.empty());
    EXPECT_GT(total_of(warm.trace_sums.hero_trace_strategy_sum), 0.0);
    EXPECT_GT(total_of(warm.evs.hero_ev_sum), 0.0);

    TraceBench quiet;
    // With tracing off, no records or trace sums are made, but the averaging maps still fill.
    quiet.walk(0, 1.0, 2, {10, 0, false});
    EXPECT_TRUE(quiet.trace.records.empty());
    EXPECT_TRUE(quiet.trace_sums.hero_trace_strategy_sum.empty());
    EXPECT_FALSE(quiet.sums.hero_strategy_sum.empty());
}

TEST(RiverPairTraverse, NodeTablesOfTheTracedOpponentOnly) {
    struct Case {
        std::uint64_t t, period, villain;
        bool dumps;
    };
    // Hero tables are dumped only when villain 1 is walked and t is a multiple of a nonzero
    // period. So t = 10 with period 10 dumps, t = 5 with period 1 dumps, and t = 5 with period 10
    // does not.
    const std::vector<Case> cases{
        {10, 10, 1, true}, {5, 10, 1, false}, {5, 1, 1, true}, {10, 10, 0, false},
    };
    for (const Case& c : cases) {
        TraceBench b;
        b.walk(c.villain, 1.0, c.t, {c.period, 0, true});
        b.walk(c.villain, 1.0, c.t, {c.period, 0, true});  // the same node is dumped once
        const std::size_t hero_dumps = b.full.hero_lines[0].size();
        EXPECT_EQ(hero_dumps > 0, c.dumps) << c.t << " " << c.period << " " << c.villain;
        if (c.dumps) {
            std::size_t hero_nodes = 0;
            for (std::size_t n = 0; n < b.tree.nodes.size(); ++n)
                if (const auto* d = std::get_if<Decision>(&b.tree.nodes[n]))
                    hero_nodes += d->to_act == Player::Hero && !d->edges.empty() && b.keys[n];
            EXPECT_EQ(hero_dumps, hero_nodes);
            EXPECT_TRUE(b.full.hero_lines[0][0].starts_with("---\nHAND: AcAd (hero reach probability: "));
        }
        // The traced hero (index 0) dumps the villain's tables in every case.
        EXPECT_EQ(b.full.villain_lines[c.villain].empty(), !(c.period != 0 && c.t % c.period == 0));
    }
}

TEST(RiverPairTraverse, DecisionWithoutActions) {
    TraceBench b;
    // A decision with no edges returns zeros and leaves the regret table and the trace untouched.
    b.tree.nodes = {Decision{Player::Hero, {}}};
    b.tree.root = 0;
    EXPECT_EQ(b.walk(0, 1.0, 1, {1, 0, true}), (std::pair<double, double>{0.0, 0.0}));
    EXPECT_TRUE(b.regrets.hero_regret_sum.empty());
    EXPECT_TRUE(b.trace.records.empty());
}

TEST(RiverDetailSnapshot, SmallSpotSections) {
    // One hero combo, no villain combos, one bet size, maps empty.
    TraceBench b;
    const std::vector<double> hero_w{1.0};
    const std::vector<double> villain_w;
    const std::vector<std::string> hero{"AcAd"};
    PairTable table;
    StrategySumMaps sums;
    RegretMaps regrets;
    ActionEvSumMaps evs;
    CfrTrace trace;
    DetailSnapshotInputs in{4, hero_w, villain_w, &table, 10.0, b.sizes, &b.tree, &sums, &regrets, &evs, hero, {},
                            &b.keys, &trace};
    const std::string text = detail_snapshot_text(in);
    const auto has = [&](const std::string& s) { return text.find(s) != std::string::npos; };
    EXPECT_TRUE(has("status            : OK\n"));
    // With no villain combos, the villain's fold and call shares print as NaN%.
    EXPECT_TRUE(has("VILLAIN STRATEGY (AVERAGE AT ITER 4)\n" + std::string(50, '-') + "\nFold: NaN%\nCall: NaN%\n"));
    // No average at the root: uniform strategy, and m = 2 EV lines of zero.
    EXPECT_TRUE(has("Strategy:\nCheck: 50.0000%\nBet 100%: 50.0000%\n\nEV:\nCheck: 0.00\nBet 100%: 0.00\n"));
    EXPECT_TRUE(has("CFR NODE STRATEGIES (ITER 4)\n\n"));  // no node has an average entry

    // Trace records of one hand in node-key order, equal keys kept in order.
    const auto record = [](std::string hand, std::string key, std::string villain) {
        CfrTraceRecord r;
        r.hero_text = std::move(hand);
        r.node_key = std::move(key);
        r.villain_text = std::move(villain);
        r.labels = {"Check"};
        r.strategy = {1.0};
        r.action_values = {0.0};
        r.iteration = 4;
        return r;
    };
    // Hands are sorted as well: 9c9d comes out first although it was added third. Within AcAd, the
    // two R1OB1 records, y then w, precede R1OCH.
    trace.records = {record("AcAd", "R1OCH_RNNNN_RNNNN_RNNNN", "x"), record("AcAd", "R1OB1_RNNNN_RNNNN_RNNNN", "y"),
                     record("9c9d", "R1OCH_RNNNN_RNNNN_RNNNN", "z"), record("AcAd", "R1OB1_RNNNN_RNNNN_RNNNN", "w")};
    const std::string dumps = snapshot_trace_text(in);
    std::vector<std::string> order;
    for (std::size_t at = dumps.find("HAND: "); at != std::string::npos; at = dumps.find("HAND: ", at + 1))
        order.push_back(dumps.substr(at + 6, 4) + "@" + dumps.substr(dumps.find("NODE: ", at) + 6, 5));
    EXPECT_EQ(order, (std::vector<std::string>{"9c9d@R1OCH", "AcAd@R1OB1", "AcAd@R1OB1", "AcAd@R1OCH"}));
    EXPECT_TRUE(dumps.starts_with("\n" + std::string(50, '=') + "\nPER-NODE CFR TRACE ? ITERATION 4\n"));
}

TEST(RiverFullTrace, WithoutRecordsOnlyTheFinalAverages) {
    TraceBench b;
    StrategySumMaps sums;
    // Root sums 3 and 1 over den 4 give the 75% and 25% final averages. With no records, only the
    // banner, the progress line and the averages appear.
    sums.hero_strategy_sum[{b.tree.root, 0}] = {3.0, 1.0};
    sums.hero_den[{b.tree.root, 0}] = 4.0;
    const std::vector<Combo> hero{make_combo({12, 0}, {12, 1})};
    FullTraceInputs in{5, 9, {}, &b.tree, &sums, hero, {}, b.sizes, &b.keys};
    std::string text;
    for (const std::string& p : full_trace_pieces(in)) text += p;
    const std::string eq(80, '=');
    EXPECT_EQ(text, "\n" + eq + "\nCFR FULL DEBUG (per iteration, hero hand, node; buffered)\n" + eq +
                        "\nProgress snapshot: outer CFR iteration 5 of 9\n\n\n" + eq + "\n## FINAL AVERAGE STRATEGY\n" +
                        eq + "\n\n## HAND: AcAd\n\nNODE: RNNNN_RNNNN_RNNNN_RNNNN\nFinal Avg Strategy:\nCheck: 75.00%\n"
                        "Bet100: 25.00%\n\n" + std::string(80, '-') +
                        "\n## FINAL AVERAGE STRATEGY (VILLAIN INFOSSETS)\n" + std::string(80, '-') + "\n\n");
}

TEST(RiverSolveReport, OutputVillainBlockAndHeroLabels) {
    SolveInput input;
    input.pot = 10;
    input.bet_sizes = {0.33, 0.75, 1.5};
    const std::vector<std::string> hero{"AcAd"};
    PairTable table;
    table.stride = 0;
    ComboStrategyMap map;
    map["AcAd"].strategy = {0.5, 0.25, 0.25};
    RiverCfrResult result;
    result.root_uniform = false;
    // Each villain row holds one fold/call pair per bet size. The printed shares are the plain
    // mean of the two rows: 1.0 and 0.0 fold at 33% give 50%.
    result.villain_bet_responses = {{{1.0, 0.0}, {0.5, 0.5}, {0.0, 1.0}}, {{0.0, 1.0}, {0.5, 0.5}, {0.0, 1.0}}};
    const std::string text = report_output_section(input, hero, {}, table, map, result);
    EXPECT_NE(text.find("After 33% pot bet ? Fold: 50.00%  Call: 50.00%\nAfter 75% pot bet ? Fold: 50.00%  "
                        "Call: 50.00%\nAfter 150% pot bet ? Fold: 0.00%  Call: 100.00%\n"),
              std::string::npos)
        << text;
    // Labels follow the hero's entries in order, Check first and then one Bet per size. With only
    // three entries, the 150% size gets no line.
    EXPECT_NE(text.find("Strategy:\nCheck: 50.00%\nBet 33%: 25.00%\nBet 75%: 25.00%\n\nEV:\n"), std::string::npos);
    EXPECT_EQ(text.find("Root strategy is uniform"), std::string::npos);

    result.villain_bet_responses.clear();
    // With no responses, the villain block says there are no hands. The uniform-root flag adds its
    // explanatory note.
    result.root_uniform = true;
    const std::string empty = report_output_section(input, hero, {}, table, map, result);
    EXPECT_NE(empty.find("VILLAIN STRATEGY (AVERAGE)\n" + std::string(50, '-') + "\n(no villain hands)\n"),
              std::string::npos);
    EXPECT_NE(empty.find("(Root strategy is uniform 1/n here"), std::string::npos);
}

}  // namespace
}  // namespace tevlo
