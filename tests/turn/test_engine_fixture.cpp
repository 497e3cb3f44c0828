// Small turn and flop solves reproduce the strategies, root values and
// exploitability recorded in tests/fixtures/engine_fixture.json. The fixture
// was written by the engine that gave every dealt card its own copy of the
// later streets and dense pair matrices per runout; shared betting shapes,
// sorted showdown products and lean tables change only summation order.
//
// The solves are short: CFR+ breaks exact ties between actions by the last
// bit of a sum, so after a few hundred iterations a change of summation order
// (or of one weight by 1e-12) moves some frequencies by percents, in both
// engines alike; six iterations keep every entry within rounding.
//
// The warm start is compared after one iteration and more loosely: the old
// engine rounded every bucket-pair average to single precision, and the
// bucket game amplifies a change of one weight by 6e-8 to a few 1e-3 in some
// small frequencies; the bucket game now runs in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "flop/eval/eval_walks.h"
#include "flop/solve/flop_solve.h"
#include "flop/results/flop_solve_state.h"
#include "flop/results/node_rows.h"
#include "turn/retained_turn_solve.h"
#include "turn/turn_solve.h"

namespace tevlo {
namespace {

using json = nlohmann::json;

const json& fixture() {
    static const json fx = [] {
        std::ifstream in(std::string(TEVLO_SOURCE_DIR) + "/tests/fixtures/engine_fixture.json");
        return json::parse(in);
    }();
    return fx;
}

// The frame a fixture path (action keys and dealt card names) leads to.
template <class CardNames>
std::optional<RowFrame> follow(const RowSource& src, const std::vector<std::string>& path, CardNames names) {
    RowFrame f = root_frame(src);
    std::vector<std::size_t> dealt;
    for (const std::string& step : path) {
        if (std::holds_alternative<Chance>(src.e.shapes.tree.nodes[f.at.node])) {
            const std::vector<std::string> cards = names(dealt);
            const auto it = std::find(cards.begin(), cards.end(), step);
            if (it == cards.end()) return std::nullopt;
            dealt.push_back(static_cast<std::size_t>(it - cards.begin()));
            f = dealt_frame(src, f, dealt.back());
            continue;
        }
        std::optional<RowFrame> next;
        for (RowFrame& c : child_frames(src, f))
            if (c.keys.back() == step) next = std::move(c);
        if (!next) return std::nullopt;
        f = std::move(*next);
    }
    return f;
}

template <class CardNames>
void expect_matches(const json& fx, const RowSource& src, CardNames names, double pot, double tolerance) {
    std::size_t compared = 0;
    for (const json& node : fx.at("nodes")) {
        const auto path = node.at("path").get<std::vector<std::string>>();
        SCOPED_TRACE(::testing::PrintToString(path));
        const auto f = follow(src, path, names);
        ASSERT_TRUE(f.has_value());
        const bool hero = node.at("hero").get<bool>();
        const auto keys = node.at("keys").get<std::vector<std::string>>();
        const auto rows = frame_rows(src, *f, hero, keys, nullptr);
        const json& strategy = node.at("strategy");
        ASSERT_EQ(rows.size(), strategy.size());
        // A combo holding a dealt card has no strategy below it; the old
        // tables kept entries for it that meant nothing.
        const UnitLevel& u = src.e.units.level(hero, f->at.level);
        for (std::uint32_t k = 0; k < u.count(f->at.ctx); ++k) {
            const std::size_t c = u.id[u.offset(f->at.ctx) + k];
            for (std::size_t a = 0; a < keys.size(); ++a)
                EXPECT_NEAR(rows[c].actions[a].frequency, strategy[c][a].get<double>(), tolerance) << "combo " << c;
            ++compared;
        }
    }
    EXPECT_GT(compared, 1000u);

    const RowFrame root = root_frame(src);
    std::vector<double> vh(root.hero_reach.size()), vv(root.villain_reach.size());
    strategy_values(src.e, src.t, root.at, root.hero_reach, root.villain_reach, vh, vv);
    const auto eh = fx.at("root_hero_values").get<std::vector<double>>();
    const auto ev = fx.at("root_villain_values").get<std::vector<double>>();
    ASSERT_EQ(vh.size(), eh.size());
    ASSERT_EQ(vv.size(), ev.size());
    for (std::size_t i = 0; i < vh.size(); ++i) EXPECT_NEAR(vh[i], eh[i], tolerance * (1 + std::abs(eh[i]))) << i;
    for (std::size_t j = 0; j < vv.size(); ++j) EXPECT_NEAR(vv[j], ev[j], tolerance * (1 + std::abs(ev[j]))) << j;
    const ExploitabilityResult x = exploitability(src.e, src.t, pot);
    for (const char* key : {"exploitability", "hero_avg_ev", "villain_avg_ev", "hero_br_gain", "villain_br_gain"}) {
        const double want = fx.at(key).get<double>();
        const double got = std::string(key) == "exploitability" ? x.exploitability
                           : std::string(key) == "hero_avg_ev"  ? x.hero_avg_ev
                           : std::string(key) == "villain_avg_ev" ? x.villain_avg_ev
                           : std::string(key) == "hero_br_gain" ? x.hero_br_gain
                                                                 : x.villain_br_gain;
        EXPECT_NEAR(got, want, tolerance * (1 + std::abs(want))) << key;
    }
}

// The fields turn and flop inputs share, as the fixture recorded them.
template <class Input>
void read_spot(const json& j, Input& in) {
    in.hero_range = j.at("hero_range").get<std::vector<std::string>>();
    in.villain_range = j.at("villain_range").get<std::vector<std::string>>();
    in.hero_range_weights = j.at("hero_range_weights").get<std::vector<double>>();
    in.villain_range_weights = j.at("villain_range_weights").get<std::vector<double>>();
    in.board = j.at("board").get<std::vector<std::string>>();
    in.pot = j.at("pot").get<double>();
    in.stack = j.at("stack").get<double>();
    in.turn_bet_sizes = j.at("turn_bet_sizes").get<std::vector<double>>();
    in.river_bet_sizes = j.at("river_bet_sizes").get<std::vector<double>>();
    in.iterations = j.at("iterations").get<std::uint64_t>();
}

TEST(EngineFixture, TurnSolveMatchesTheRecordedOutputs) {
    const json& fx = fixture().at("turn");
    const json& j = fx.at("input");
    SolveTurnInput in;
    read_spot(j, in);
    in.log_every = j.at("log_every").get<std::uint64_t>();
    solve_turn_spot(in);
    RetainedTurnSolve& slot = retained_turn_solve();
    std::lock_guard lock(slot.mutex);
    ASSERT_TRUE(slot.state.has_value());
    const TurnSolveState& s = *slot.state;
    const Engine e = s.engine();
    const RowSource src{e, s.tables, s.hero_combo_texts, s.villain_combo_texts};
    expect_matches(fx, src, [&](const std::vector<std::size_t>&) { return s.river_cards; }, s.pot, 1e-6);
}

class FlopFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(FlopFixture, SolveMatchesTheRecordedOutputs) {
    const json& fx = fixture().at(GetParam());
    const json& j = fx.at("input");
    SolveFlopInput in;
    read_spot(j, in);
    in.flop_bet_sizes = j.at("flop_bet_sizes").get<std::vector<double>>();
    solve_flop_spot(in);
    RetainedFlopSolve& slot = retained_flop_solve();
    std::lock_guard lock(slot.mutex);
    ASSERT_TRUE(slot.state.has_value());
    const FlopSolveState& s = *slot.state;
    const Engine e = s.engine();
    const RowSource src{e, s.tables, s.hero_combo_texts, s.villain_combo_texts};
    expect_matches(
        fx, src,
        [&](const std::vector<std::size_t>& dealt) {
            return dealt.empty() ? s.turn_cards : s.river_cards_by_turn[dealt[0]];
        },
        s.pot, std::string(GetParam()) == "flop" ? 1e-6 : 1e-3);
}

// A rainbow board (no bucket reduces, so no warm start; six iterations) and a
// two-tone one whose absent suits bucket the ranges, so the warm start runs
// (one iteration after it).
INSTANTIATE_TEST_SUITE_P(Boards, FlopFixture, ::testing::Values("flop", "flop_warm_start"));

}  // namespace
}  // namespace tevlo
