// The rows the page shows at a node: action keys, frequencies from the
// average strategy (uniform where the node is not the player's or the combo
// cannot be there), each action's EV in chips and how the EVs hang together.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_spots.h"
#include "flop/cfr_plus/cfr_walk.h"
#include "flop/eval/eval_walks.h"
#include "flop/results/node_rows.h"
#include "flop/results/strategy_rows.h"

namespace tevlo {
namespace {

using engine_test::decision_node;
using Keys = std::vector<std::string>;

std::vector<float> frequencies(const ComboResult& row) {
    std::vector<float> f;
    for (const ActionResult& a : row.actions) f.push_back(a.frequency);
    return f;
}

TEST(ActionLabels, KeysFollowEdgeOrder) {
    const std::vector<TreeNode> nodes = {
        decision_node(Player::Hero, {{Action::check(), 1}, {Action::bet(0), 2}, {Action::bet(1), 3}}),
        decision_node(Player::Villain, {{Action::fold(), 2}, {Action::call(), 3}, {Action::raise(2), 3}}),
        Chance{{3}},
        Showdown{10, 0, 0},
        FoldWin{Player::Hero, 10, 0, 0},
        Decision{Player::Hero, {}},
    };
    const std::vector<Keys> expected = {{"check", "bet_0", "bet_1"}, {"fold", "call", "raise_2"}, {}, {}, {}, {}};
    for (std::size_t n = 0; n < nodes.size(); ++n) EXPECT_EQ(action_labels(nodes, n), expected[n]) << n;
    EXPECT_THROW(action_labels(nodes, nodes.size()), std::out_of_range);

    // Labelled edges skip folds.
    const std::vector<Edge>& edges = std::get<Decision>(nodes[1]).edges;
    std::size_t cursor = 0;
    std::vector<std::pair<std::string, std::uint64_t>> labelled;
    while (auto e = next_labelled_edge(edges, cursor)) labelled.push_back(*e);
    EXPECT_EQ(labelled, (std::vector<std::pair<std::string, std::uint64_t>>{{"call", 3}, {"raise_2", 3}}));
}

// Below a deal of the 3s the hero (AcAd, AhAs, 3s3h) checks, bets 0 or bets
// 1; after bet 0 the villain folds or calls. The 3s3h cannot be below the 3s.
struct RowsFixture : testing::Test {
    engine_test::SpotPtr s = engine_test::custom_spot(
        {Chance{{1}},
         decision_node(Player::Hero, {{Action::check(), 3}, {Action::bet(0), 2}, {Action::bet(1), 3}}),
         decision_node(Player::Villain, {{Action::fold(), 4}, {Action::call(), 3}}), Showdown{10, 0, 0},
         FoldWin{Player::Hero, 15, 5, 0}},
        {"Ks", "7h", "2d", "4c"}, {"3s"}, engine_test::Ranges{{"AcAd", "AhAs", "3s3h"}, {"KhKc"}}, 10);
    Engine e = s->engine();
    RowSource src() const { return RowSource{e, s->tables, s->hero_texts, s->villain_texts}; }
    RowFrame below_deal() const { return dealt_frame(src(), root_frame(src()), 0); }
};

TEST_F(RowsFixture, FrequenciesComeFromSumsThenRegretsThenUniform) {
    // Hero rows at level 1: three actions x two live combos (3s3h holds the 3s).
    ASSERT_EQ(s->deals.live(true, 1).count(0), 2u);
    // Combo 0: strategy sums; combo 1: sums of exactly 1e-9 do not count, so
    // its positive regrets decide.
    s->tables.hero.sum[1] = {1.0, 0.5e-9, 0.5, 0.0, 0.5, 0.5e-9};
    s->tables.hero.regret[1] = {0, 0, 0, 3, 0, 1};
    const RowFrame f = below_deal();
    const Keys keys{"check", "bet_0", "bet_1"};
    const std::vector<ComboResult> rows = frame_rows(src(), f, true, keys, nullptr);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].combo, "AcAd");
    EXPECT_EQ(frequencies(rows[0]), (std::vector<float>{0.5f, 0.25f, 0.25f}));
    EXPECT_EQ(frequencies(rows[1]), (std::vector<float>{0.0f, 0.75f, 0.25f}));
    // The 3s3h cannot be below the 3s: uniform.
    EXPECT_EQ(frequencies(rows[2]), (std::vector<float>{1 / 3.0f, 1 / 3.0f, 1 / 3.0f}));
    for (const ComboResult& r : rows) {
        EXPECT_EQ(r.equity, 0.0f);
        for (std::size_t a = 0; a < keys.size(); ++a) {
            EXPECT_EQ(r.actions[a].action, keys[a]);
            EXPECT_TRUE(std::isnan(r.actions[a].ev));  // no EVs recorded
        }
    }
    // No sums and no positive regret: uniform.
    reset_strategy_sums(s->tables);
    s->tables.hero.regret[1] = {0, 0, 2, 0, 2, 0};
    const std::vector<ComboResult> reset = frame_rows(src(), f, true, keys, nullptr);
    EXPECT_EQ(frequencies(reset[0]), (std::vector<float>{0.0f, 0.5f, 0.5f}));
    EXPECT_EQ(frequencies(reset[1]), (std::vector<float>{1 / 3.0f, 1 / 3.0f, 1 / 3.0f}));
}

TEST_F(RowsFixture, OtherPlayersNodeMoreKeysThanActionsAndNoKeys) {
    const RowFrame f = below_deal();
    // Hero rows at the hero's node asked as the villain: uniform over the keys.
    const std::vector<ComboResult> foreign = frame_rows(src(), f, false, Keys{"a", "b", "c"}, nullptr);
    ASSERT_EQ(foreign.size(), 1u);
    EXPECT_EQ(frequencies(foreign[0]), (std::vector<float>{1 / 3.0f, 1 / 3.0f, 1 / 3.0f}));
    // At the villain's node (after bet 0), more keys than the node's actions:
    // the extra one gets 0, the uniform fallback spreads over its two actions.
    const std::vector<RowFrame> children = child_frames(src(), f);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[1].keys, Keys{"bet_0"});
    const std::vector<ComboResult> wide = frame_rows(src(), children[1], false, Keys{"fold", "call", "x"}, nullptr);
    EXPECT_EQ(frequencies(wide[0]), (std::vector<float>{0.5f, 0.5f, 0.0f}));
    EXPECT_TRUE(frame_rows(src(), f, true, Keys{}, nullptr).empty());
}

// After a short solve of a turn spot: at every node of the turn street, each
// combo's action EVs weighted by its frequencies give its EV at the node (its
// value over the opponent reach it meets there), and halving every range
// weight (same tables) changes no EV and no equity.
TEST(ActionEvs, AddUpToTheNodeEvAndIgnoreTheWeightScale) {
    const engine_test::Ranges r{{"AsAd", "KhQh", "6s5s", "QcJc", "Th9h", "8c8d"},
                                {"KdQd", "8s8h", "AhTh", "9c9d", "JsTs", "QcJc"},
                                {1.0, 0.5, 2.0},
                                {0.25, 1.0}};
    auto s = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {"3s", "Jh", "Ac", "8d"}, r, 10, 40, {0.75}, {0.75});
    for (std::uint64_t t = 1; t <= 60; ++t) cfr_iteration(s->engine(), s->tables, CfrIteration{t, 10, true});
    engine_test::Ranges half = r;
    for (auto* w : {&half.hero_weights, &half.villain_weights})
        for (double& x : *w) x /= 2;
    auto h = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {"3s", "Jh", "Ac", "8d"}, half, 10, 40, {0.75}, {0.75});
    h->tables = s->tables;

    const Engine e = s->engine(), eh = h->engine();
    const RowSource src{e, s->tables, s->hero_texts, s->villain_texts};
    const RowSource src_half{eh, h->tables, h->hero_texts, h->villain_texts};
    const RowFrame root = root_frame(src);
    const ActionEvRecorder evs = record_action_evs(src, root, 1);
    const ActionEvRecorder evs_half = record_action_evs(src_half, root_frame(src_half), 1);
    std::size_t nodes = 0;
    std::vector<RowFrame> stack{root};
    while (!stack.empty()) {
        RowFrame f = std::move(stack.back());
        stack.pop_back();
        const auto* d = std::get_if<Decision>(&s->shapes.tree.nodes[f.at.node]);
        if (d == nullptr) continue;
        SCOPED_TRACE(testing::PrintToString(f.keys));
        const bool hero = d->to_act == Player::Hero;
        const Keys keys = action_labels(s->shapes.tree.nodes, f.at.node);
        std::vector<ComboResult> rows = frame_rows(src, f, hero, keys, &evs);
        std::vector<ComboResult> rows_half = frame_rows(src_half, f, hero, keys, &evs_half);
        fill_equity(src, f.at, hero, hero ? f.villain_reach : f.hero_reach, rows);
        std::vector<double> half_opp = hero ? f.villain_reach : f.hero_reach;
        for (double& x : half_opp) x /= 2;
        fill_equity(src_half, f.at, hero, half_opp, rows_half);

        // The node's EV per combo from the EV walk at the frame.
        std::vector<double> vh(f.hero_reach.size()), vv(f.villain_reach.size());
        strategy_values(e, s->tables, f.at, f.hero_reach, f.villain_reach, vh, vv);
        std::vector<double> meet(hero ? vh.size() : vv.size());
        meet_weights(e, hero, f.at, hero ? f.villain_reach : f.hero_reach, meet);
        const UnitLevel& u = e.units.level(hero, f.at.level);
        for (std::uint32_t k = 0; k < u.count(f.at.ctx); ++k) {
            const std::size_t c = u.id[u.offset(f.at.ctx) + k];
            const ComboResult& row = rows[c];
            SCOPED_TRACE(row.combo);
            if (!(meet[k] > 0.0)) {
                for (const ActionResult& a : row.actions) EXPECT_TRUE(std::isnan(a.ev));
                continue;
            }
            double mixed = 0.0;
            for (const ActionResult& a : row.actions) mixed += static_cast<double>(a.frequency) * a.ev;
            const double node_ev = (hero ? vh[k] : vv[k]) / meet[k];
            EXPECT_NEAR(mixed, node_ev, 1e-4 * (1.0 + std::fabs(node_ev)));
            EXPECT_EQ(row, rows_half[c]);
        }
        ++nodes;
        for (RowFrame& c : child_frames(src, f)) stack.push_back(std::move(c));
    }
    EXPECT_GE(nodes, 8u);  // the turn street's decision nodes
}

}  // namespace
}  // namespace tevlo
