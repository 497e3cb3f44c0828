// Small flop solves that run the bucketed warm start reproduce the outputs
// recorded in tests/fixtures/flop_warm_outputs.json: the average strategy of
// every decision node at every context (as a digest of their bits, with the
// flop street's values written out to show where a difference lies), both
// players' per-combo values at the root, the first street's rows and the
// exploitability.
//
// Strategies come straight from the tables and must match to the last bit:
// any change in what the warm start computes shows there first. Values and
// exploitability come from the evaluation walks, whose summation order is not
// the warm start's business; they must match to 1e-9 relative.
//
// TEVLO_WRITE_FIXTURE=1 rewrites the fixture from the solver as built.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "flop/eval/eval_walks.h"
#include "flop/solve/flop_solve.h"
#include "flop/results/flop_solve_state.h"

namespace tevlo {
namespace {

using json = nlohmann::ordered_json;

const std::string kFixture = std::string(TEVLO_SOURCE_DIR) + "/tests/fixtures/flop_warm_outputs.json";

struct Spot {
    const char* name;
    SolveFlopInput input;
};

// A symmetric two-tone spot (clubs and diamonds absent, both weighted ranges
// unchanged by swapping them: the warm start walks one card per suit class)
// with no main-loop iteration, so the tables are the warm start's alone; a
// monotone spot whose weights break every symmetry, with two iterations after
// the warm start; and a spot whose villain lists a combo twice and gives
// some combos no weight.
std::vector<Spot> spots() {
    std::vector<Spot> out;
    {
        SolveFlopInput in;
        in.board = {"Ks", "7h", "2s"};
        in.hero_range = {"AcAd", "AhAs", "KcKd", "QcJc", "QdJd", "9h8h", "7c6c", "7d6d", "AcKc", "AdKd", "Tc9d", "Td9c"};
        in.hero_range_weights = {1, 0.6, 0.8, 0.5, 0.5, 1, 0.7, 0.7, 0.9, 0.9, 0.3, 0.3};
        in.villain_range = {"JcTc", "JdTd", "KhQh", "8c8d", "AcKd", "AdKc", "6h5h", "QcQd", "Ac5c", "Ad5d"};
        in.villain_range_weights = {0.9, 0.9, 1, 0.4, 0.6, 0.6, 1, 0.8, 0.5, 0.5};
        in.pot = 10;
        in.stack = 40;
        in.flop_bet_sizes = {0.5};
        in.turn_bet_sizes = {0.5, 1.0};
        in.river_bet_sizes = {0.75};
        in.iterations = 0;
        out.push_back({"symmetric_warm_start_only", in});
    }
    {
        SolveFlopInput in;
        in.board = {"9s", "8s", "2s"};
        in.hero_range = {"AhKd", "AdKh", "AcKh", "AsKd", "QcQd", "QhQs", "JcJd", "AsKs", "9c9d", "7h6h", "Th7h"};
        in.hero_range_weights = {1, 0.5, 0.75, 1, 0.6, 1, 0.4, 1, 0.9, 0.7, 0.45};
        in.villain_range = {"JhTh", "JdTd", "7c7d", "7h7c", "Tc9c", "Td9d", "Ah5s", "KcKd", "6c5c"};
        in.villain_range_weights = {1, 0.8, 0.5, 1, 0.7, 1, 0.6, 0.9, 0.35};
        in.pot = 12;
        in.stack = 30;
        in.flop_bet_sizes = {0.33, 0.75};
        in.turn_bet_sizes = {0.66};
        in.river_bet_sizes = {0.5, 1.0};
        in.iterations = 2;
        out.push_back({"asymmetric_two_iterations", in});
    }
    {
        SolveFlopInput in;
        in.board = {"Qs", "Jh", "2h"};
        in.hero_range = {"AcAd", "KcKd", "AcQc", "AdQd", "Tc9c", "Td9d", "5c5d"};
        in.hero_range_weights = {1, 1, 0.5, 0.5, 0, 1, 0.8};
        in.villain_range = {"KcQc", "KdQd", "KcQc", "8c8d", "AcTc", "AdTd", "9c9d"};
        in.villain_range_weights = {1, 1, 0.5, 0.6, 0.7, 0.7, 0};
        in.pot = 20;
        in.stack = 50;
        in.flop_bet_sizes = {0.5};
        in.turn_bet_sizes = {0.75};
        in.river_bet_sizes = {0.5};
        in.iterations = 1;
        out.push_back({"repeated_combo_and_zero_weights", in});
    }
    return out;
}

// FNV-1a over 64-bit words.
struct Digest {
    std::uint64_t h = 14695981039346656037ull;
    void add(std::uint64_t word) {
        for (int b = 0; b < 8; ++b) {
            h ^= (word >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    void add(double x) { add(std::bit_cast<std::uint64_t>(x)); }
};

json outputs_of(const SolveTurnOutput& out) {
    RetainedFlopSolve& slot = retained_flop_solve();
    std::lock_guard lock(slot.mutex);
    const FlopSolveState& s = slot.state.value();
    const Engine e = s.engine();
    json j;

    json strategies = json::array();
    Digest digest;
    std::uint64_t entries = 0;
    std::vector<double> sigma;
    for (std::uint64_t node = 0; node < s.shapes.tree.nodes.size(); ++node) {
        if (!has_table_rows(s.shapes.tree.nodes[node])) continue;
        const bool hero = std::get<Decision>(s.shapes.tree.nodes[node]).to_act == Player::Hero;
        const std::uint8_t level = s.shapes.level[node];
        for (std::uint64_t ctx = 0; ctx < s.deals.contexts(level); ++ctx) {
            const TableRows rows = table_rows(s.shapes, s.deals, node, ctx);
            json values = json::array();
            sigma.assign(rows.actions, 0.0);
            digest.add(node);
            digest.add(ctx);
            for (std::uint32_t k = 0; k < rows.stride; ++k) {
                average_strategy_entry(s.tables, hero, level, rows, k, sigma);
                for (double x : sigma) {
                    digest.add(x);
                    if (level == 0) values.push_back(x);
                }
                entries += sigma.size();
            }
            if (level == 0) strategies.push_back(json{{"node", node}, {"values", values}});
        }
    }
    j["flop_strategies"] = strategies;
    j["strategy_entries"] = entries;
    j["strategy_digest"] = fmt::format("{:016x}", digest.h);

    const auto rh = root_reach(e, true), rv = root_reach(e, false);
    std::vector<double> vh(rh.size()), vv(rv.size());
    strategy_values(e, s.tables, At{s.shapes.tree.root, 0, 0}, rh, rv, vh, vv);
    j["root_hero_values"] = vh;
    j["root_villain_values"] = vv;

    json rows = json::array();
    for (const ComboResult& r : out.turn_hero)
        for (const ActionResult& a : r.actions) rows.push_back(json::array({a.frequency, a.ev}));
    j["flop_hero_rows"] = rows;

    const ExploitabilityResult x = exploitability(e, s.tables, s.pot);
    j["exploitability"] = json{{"hero_avg_ev", x.hero_avg_ev},   {"villain_avg_ev", x.villain_avg_ev},
                               {"hero_br_ev", x.hero_br_ev},     {"villain_br_ev", x.villain_br_ev},
                               {"hero_br_gain", x.hero_br_gain}, {"villain_br_gain", x.villain_br_gain},
                               {"exploitability", x.exploitability}};
    return j;
}

json solve_quietly(const SolveFlopInput& in) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const SolveTurnOutput out = solve_flop_spot(in);
    const std::string log = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The fixture is only worth its name if the warm start ran.
    EXPECT_NE(log.find("[WARM-START] Phase 1 complete"), std::string::npos);
    return outputs_of(out);
}

void expect_close(const json& got, const json& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const double g = got[i].get<double>(), w = want[i].get<double>();
        EXPECT_LE(std::abs(g - w), 1e-9 * std::max(1.0, std::abs(w))) << what << "[" << i << "]";
    }
}

TEST(FlopWarmOutputs, SolvesReproduceTheRecordedOutputs) {
    json recorded;
    const bool write = std::getenv("TEVLO_WRITE_FIXTURE") != nullptr;
    if (!write) {
        std::ifstream in(kFixture);
        ASSERT_TRUE(in.good()) << kFixture;
        recorded = json::parse(in);
    }
    json written;
    for (const Spot& spot : spots()) {
        SCOPED_TRACE(spot.name);
        const json got = solve_quietly(spot.input);
        if (write) {
            written[spot.name] = got;
            continue;
        }
        const json& want = recorded.at(spot.name);
        ASSERT_EQ(got.at("flop_strategies").size(), want.at("flop_strategies").size());
        for (std::size_t n = 0; n < want.at("flop_strategies").size(); ++n) {
            const json& g = got.at("flop_strategies")[n];
            const json& w = want.at("flop_strategies")[n];
            ASSERT_EQ(g.at("node"), w.at("node"));
            const auto gv = g.at("values").get<std::vector<double>>();
            const auto wv = w.at("values").get<std::vector<double>>();
            ASSERT_EQ(gv.size(), wv.size());
            for (std::size_t i = 0; i < wv.size(); ++i) EXPECT_EQ(gv[i], wv[i]) << "node " << w.at("node") << " entry " << i;
        }
        EXPECT_EQ(got.at("strategy_entries"), want.at("strategy_entries"));
        EXPECT_GT(want.at("strategy_entries").get<std::uint64_t>(), 50000u);
        EXPECT_EQ(got.at("strategy_digest"), want.at("strategy_digest"));
        expect_close(got.at("root_hero_values"), want.at("root_hero_values"), "root_hero_values");
        expect_close(got.at("root_villain_values"), want.at("root_villain_values"), "root_villain_values");
        ASSERT_EQ(got.at("flop_hero_rows").size(), want.at("flop_hero_rows").size());
        for (std::size_t i = 0; i < want.at("flop_hero_rows").size(); ++i)
            expect_close(got.at("flop_hero_rows")[i], want.at("flop_hero_rows")[i], "flop_hero_rows");
        for (const auto& [key, value] : want.at("exploitability").items())
            expect_close(json::array({got.at("exploitability").at(key)}), json::array({value}), key);
    }
    if (write) {
        std::ofstream(kFixture) << written.dump() << "\n";
        GTEST_SKIP() << "fixture written to " << kFixture;
    }
}

}  // namespace
}  // namespace tevlo
