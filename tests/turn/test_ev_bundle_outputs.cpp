// Small flop and turn solves reproduce, to the last bit, the per-combo EVs,
// rows, bundles and node-query answers recorded in
// tests/fixtures/flop_ev_bundles.json: every number of the solve's result
// (first-street rows, every bundle and node strategy) and of a set of node
// queries on the retained solve, as digests of their bits, with the root rows'
// EVs written out to show where a difference lies; both players' values at
// the root in full precision; and the exploitability of the last check (to
// 1e-9 relative).
//
// The spots take every road to the EVs: a finished run whose last check's
// walk serves them, a run stopped before any averaging (every river row's
// regrets folded into its sums), a run whose last check read rows never
// averaged (walked again) with combos listed twice and weights of zero, and
// turn solves over every river card and over a given list (whose deals are
// weighed by card classes).
//
// TEVLO_WRITE_FIXTURE=1 rewrites the fixture from the solver as built.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "flop/eval/eval_walks.h"
#include "flop/solve/flop_queries.h"
#include "flop/solve/flop_solve.h"
#include "flop/results/flop_solve_state.h"
#include "turn/retained_turn_solve.h"
#include "turn/turn_queries.h"
#include "turn/turn_solve.h"

namespace tevlo {
namespace {

using json = nlohmann::ordered_json;

const std::string kFixture = std::string(TEVLO_SOURCE_DIR) + "/tests/fixtures/flop_ev_bundles.json";

// FNV-1a over the bits of every value, in record order.
struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    std::uint64_t values = 0;

    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void add(float x) {
        const auto bits = std::bit_cast<std::uint32_t>(x);
        bytes(&bits, sizeof bits);
        ++values;
    }
    void add(double x) {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        bytes(&bits, sizeof bits);
        ++values;
    }
    void add(bool x) { bytes(&x, 1); }
    void add(const std::string& s) {
        const std::uint64_t n = s.size();
        bytes(&n, sizeof n);
        bytes(s.data(), s.size());
    }
    template <class T>
    void add(const std::vector<T>& v) {
        const std::uint64_t n = v.size();
        bytes(&n, sizeof n);
        for (const T& x : v) add(x);
    }
    void add(const ActionResult& a) {
        add(a.action);
        add(a.frequency);
        add(a.ev);
    }
    void add(const ComboResult& r) {
        add(r.combo);
        add(r.actions);
        add(r.equity);
    }
    void add(const TurnNodeStrategy& s) {
        add(s.path_keys);
        add(s.is_hero);
        add(s.action_keys);
        add(s.combos);
        add(s.hero_weights);
        add(s.villain_weights);
    }
    void add(const RiverBundle& b) {
        add(b.hero);
        add(b.villain);
        add(b.hero_facing_bet);
        add(b.hero_facing_bet_by_bet);
        add(b.villain_facing_bet_by_bet);
        add(b.action_keys);
        add(b.river_node_strategies);
    }
    void add(const TurnPathBundle& b) {
        add(b.path_keys);
        add(b.river_bundles);
    }
    void add(const SolveTurnOutput& o) {
        add(o.turn_hero);
        add(o.turn_villain_after_check);
        add(o.turn_hero_facing_bet_by_bet);
        add(o.turn_villain_by_hero_bet_by_bet);
        add(o.turn_action_keys);
        add(o.river_cards);
        add(o.river_bundles);
        add(o.turn_path_bundles);
        add(o.turn_node_strategies);
    }
    void add(const std::pair<std::string, double>& v) {
        add(v.first);
        add(v.second);
    }
    void add(const LocalNodeEv& ev) {
        add(ev.hero_ev);
        add(ev.villain_ev);
    }
    template <class T>
    void add(const std::optional<T>& v) {
        add(v.has_value());
        if (v) add(*v);
    }

    std::string text() const { return fmt::format("{:016x}/{}", h, values); }
};

template <class T>
std::string digest_of(const T& x) {
    Digest d;
    d.add(x);
    return d.text();
}

std::string bits_of(double x) { return fmt::format("{:016x}", std::bit_cast<std::uint64_t>(x)); }

// The root rows' EVs, written out.
json root_evs(const SolveTurnOutput& o) {
    json out = json::array();
    for (const ComboResult& r : o.turn_hero) {
        json row = json::array();
        for (const ActionResult& a : r.actions)
            row.push_back(fmt::format("{:08x}", std::bit_cast<std::uint32_t>(a.ev)));
        out.push_back(row);
    }
    return out;
}

struct FlopSpot {
    const char* name;
    SolveFlopInput input;
};

SolveFlopInput rainbow_input() {
    SolveFlopInput in;
    in.board = {"Kd", "7h", "2c"};  // no suit maps the board to itself: no buckets, no warm start
    in.hero_range = {"AsAh", "KsKh", "QsQh", "AsKs", "JhTh", "7s7c", "9s8s", "AcQd"};
    in.villain_range = {"KcQc", "JsJd", "TsTd", "AdJd", "8h7d", "6s5s", "Ac5c"};
    in.pot = 10;
    in.stack = 30;
    in.flop_bet_sizes = {0.5};
    in.turn_bet_sizes = {0.75};
    in.river_bet_sizes = {0.5, 1.0};
    return in;
}

std::vector<FlopSpot> flop_spots() {
    std::vector<FlopSpot> out;
    {
        // Short stacks and one size a street: by the last check every row
        // the walk reads has been averaged, so that check's walk gives the EVs.
        SolveFlopInput in = rainbow_input();
        in.stack = 20;
        in.flop_bet_sizes = {0.75};
        in.river_bet_sizes = {0.75};
        in.iterations = 120;
        out.push_back({"finished", in});
    }
    {
        SolveFlopInput in = rainbow_input();
        in.iterations = 5;
        in.warmup_iters = 20;  // no iteration averages
        out.push_back({"stopped_before_averaging", in});
    }
    {
        SolveFlopInput in = rainbow_input();
        in.hero_range = {"AsAh", "KsKh", "AhAs", "AsKs", "JhTh", "7s7c", "9s8s", "AcQd", "6h6d"};
        in.hero_range_weights = {1, 0.5, 0.25, 0.8, 0, 1, 0.6, 0.9, 0.4};
        in.villain_range = {"KcQc", "JsJd", "TsTd", "AdJd", "8h7d", "6s5s", "Ac5c", "JsJd"};
        in.villain_range_weights = {0.7, 1, 0, 0.9, 0.8, 1, 0.5, 0.3};
        in.flop_bet_sizes = {0.33, 0.75};
        in.turn_bet_sizes = {0.5, 1.0};
        in.river_bet_sizes = {0.75};
        in.iterations = 30;
        out.push_back({"repeated_combos_two_sizes", in});
    }
    return out;
}

// Both players' values at the root of the retained solve, in full precision
// (the rows carry them in single precision).
template <class Slot>
std::string root_values(Slot& slot) {
    std::lock_guard lock(slot.mutex);
    if (!slot.state) return "none";
    const auto& s = *slot.state;
    const Engine e = s.engine();
    std::vector<double> vh(e.units.hero_root.size()), vv(e.units.villain_root.size());
    strategy_values(e, s.tables, At{s.shapes.tree.root, 0, 0}, e.units.hero_root, e.units.villain_root, vh, vv);
    Digest d;
    d.add(vh);
    d.add(vv);
    return d.text();
}

json flop_outputs(const SolveFlopInput& in) {
    SolveFigures figures;
    const SolveTurnOutput o = solve_flop_spot(in, &figures);
    json j;
    j["result"] = digest_of(o);
    j["root_values"] = root_values(retained_flop_solve());
    j["root_evs"] = root_evs(o);
    j["exploitability_pct"] = bits_of(figures.exploitability_pct);
    // Node queries on the retained solve: the turn street root below each
    // flop line, and river street roots below two turn lines, for a few cards.
    json q = json::object();
    std::vector<std::vector<std::string>> lines;
    for (const TurnPathBundle& pb : o.turn_path_bundles) lines.push_back(pb.path_keys);
    for (std::size_t l = 0; l < lines.size(); l += 2) {
        for (const std::string& turn : {o.river_cards.front(), o.river_cards[20], o.river_cards.back()}) {
            const std::string at = fmt::format("{}|{}", fmt::join(lines[l], ","), turn);
            q["ev|" + at] = digest_of(query_local_node_ev(lines[l], turn, std::nullopt, {}));
            for (const std::vector<std::string>& sub : {std::vector<std::string>{"check", "check"},
                                                        std::vector<std::string>{"bet_0", "call"}}) {
                const std::string river = turn == o.river_cards.front() ? o.river_cards[1] : o.river_cards.front();
                const std::string below = fmt::format("{}|{}|{}", at, fmt::join(sub, ","), river);
                q["ev|" + below] = digest_of(query_local_node_ev(lines[l], turn, river, sub));
                q["bundle|" + below] = digest_of(query_flop_river_card_bundle(lines[l], turn, sub, river));
            }
        }
    }
    j["queries"] = q;
    return j;
}

SolveTurnInput turn_input() {
    SolveTurnInput in;
    in.board = {"Qh", "Td", "7c", "4s"};
    in.hero_range = {"AsAh", "KsKh", "QsQd", "AhKh", "JhTh", "9s8s", "AcQc", "7s7d"};
    in.villain_range = {"KcQc", "JsJd", "TsTc", "AdJd", "9h8h", "6s5s", "Ac5c"};
    in.hero_range_weights = {1, 0.6, 0.9, 1, 0.5, 0.7, 0.8, 0.3};
    in.pot = 20;
    in.stack = 60;
    in.turn_bet_sizes = {0.5, 1.0};
    in.river_bet_sizes = {0.75};
    in.iterations = 80;
    in.log_every = 100;
    return in;
}

json turn_outputs(const SolveTurnInput& in) {
    SolveFigures figures;
    const SolveTurnOutput o = solve_turn_spot(in, &figures);
    json j;
    j["result"] = digest_of(o);
    j["root_values"] = root_values(retained_turn_solve());
    j["root_evs"] = root_evs(o);
    j["exploitability_pct"] = bits_of(figures.exploitability_pct);
    json q = json::object();
    for (const std::string& river : {o.river_cards.front(), o.river_cards.back()})
        for (const std::vector<std::string>& sub :
             {std::vector<std::string>{"check", "check"}, std::vector<std::string>{"bet_0", "call"}}) {
            const std::string at = fmt::format("{}|{}", fmt::join(sub, ","), river);
            q["ev|" + at] = digest_of(query_local_node_ev_turn(river, sub));
            q["bundle|" + at] = digest_of(query_turn_river_bundle(sub, river));
        }
    j["queries"] = q;
    return j;
}

json all_outputs() {
    json out = json::object();
    for (const FlopSpot& s : flop_spots()) out[std::string("flop_") + s.name] = flop_outputs(s.input);
    SolveTurnInput every = turn_input();
    out["turn_every_river"] = turn_outputs(every);
    SolveTurnInput listed = turn_input();
    listed.fixed_river_cards = {"2c", "Kd", "As", "9h", "3s"};
    out["turn_given_rivers"] = turn_outputs(listed);
    return out;
}

TEST(EvBundleOutputs, MatchTheRecordedOnes) {
    const json got = all_outputs();
    if (const char* w = std::getenv("TEVLO_WRITE_FIXTURE"); w != nullptr && std::string(w) == "1") {
        std::ofstream(kFixture) << got.dump(1) << "\n";
        GTEST_SKIP() << "fixture written";
    }
    std::ifstream file(kFixture);
    ASSERT_TRUE(file) << kFixture;
    const json want = json::parse(file);
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [spot, w] : want.items()) {
        SCOPED_TRACE(spot);
        ASSERT_TRUE(got.contains(spot));
        const json& g = got.at(spot);
        EXPECT_EQ(g.at("root_evs"), w.at("root_evs"));
        EXPECT_EQ(g.at("result"), w.at("result"));
        EXPECT_EQ(g.at("root_values"), w.at("root_values"));
        // A check after which the loop may end reads the river rows never
        // averaged as the release will leave them, so that the results can take
        // its walk: its figure may move in the last bits.
        const auto pct = [](const json& x) {
            return std::bit_cast<double>(std::stoull(x.at("exploitability_pct").get<std::string>(), nullptr, 16));
        };
        const double want_pct = pct(w), got_pct = pct(g);
        EXPECT_NEAR(got_pct, want_pct, 1e-9 * std::abs(want_pct));
        ASSERT_EQ(g.at("queries").size(), w.at("queries").size());
        for (const auto& [key, value] : w.at("queries").items()) EXPECT_EQ(g.at("queries").at(key), value) << key;
    }
}

}  // namespace
}  // namespace tevlo
