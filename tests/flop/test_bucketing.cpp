#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "flop/bucketing.h"
#include "flop/flop_cfr_iteration.h"
#include "poker/hand_parse.h"

namespace tevlo {
namespace {

using engine_test::cards;

CardPair pair_of(const std::string& hand) {
    const auto parsed = parse_hands({hand});
    const Combo& c = parsed.at(0).combo;
    return {card_id(c.cards[0]), card_id(c.cards[1])};
}

std::vector<CardPair> pairs_of(const std::vector<std::string>& hands) {
    std::vector<CardPair> out;
    for (const auto& h : hands) out.push_back(pair_of(h));
    return out;
}

TEST(SuitMap, LabelsBoardSuitsInOrderAndSharesTheRest) {
    struct Case {
        std::vector<std::string> board;
        std::array<std::uint8_t, 4> labels;  // c, d, h, s
    };
    const std::vector<Case> cases{
        {{"As", "Ks", "7s"}, {1, 1, 1, 0}},
        {{"Ah", "Kd", "7s"}, {3, 0, 1, 2}},
        {{"Ac", "Kc", "7d"}, {0, 1, 2, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(suit_map(cards(c.board)), c.labels) << c.board[0] << c.board[1] << c.board[2];
}

TEST(BucketMap, SuitIsomorphicCombosShareABucketOnAMonotoneFlop) {
    const auto board = cards({"9s", "8s", "2s"});
    const std::vector<std::string> hands{"AhKd", "AdKh", "AcKd", "AhKh", "AsKd", "AcAd", "AhAs", "AdAh"};
    const BucketMap m = build_bucket_map(pairs_of(hands), board, {});
    // The four off-board-suit AK share bucket 0; AsKd is alone; pairs split by
    // whether they hold a spade.
    EXPECT_EQ(m.bucket_of_combo, (std::vector<std::uint64_t>{0, 0, 0, 0, 1, 2, 3, 2}));
    EXPECT_EQ(m.n_buckets, 4u);
    EXPECT_EQ(m.bucket_combos[0], (std::vector<std::uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(m.bucket_combos[2], (std::vector<std::uint64_t>{5, 7}));
    EXPECT_EQ(m.n_buckets, suit_iso_groups(pairs_of(hands), board).n_groups);
}

TEST(BucketMap, RainbowFlopKeepsEveryComboApart) {
    const auto board = cards({"Ah", "Kd", "7s"});
    const std::vector<std::string> hands{"QcJc", "QdJd", "QhJh", "QsJs", "QcJd", "QdJc", "2c2d", "2h2s"};
    const BucketMap m = build_bucket_map(pairs_of(hands), board, {});
    EXPECT_EQ(m.n_buckets, hands.size());
}

TEST(BucketMap, WeightsSumPerBucketAndDefaultToOne) {
    const auto board = cards({"9s", "8s", "2s"});
    const BucketMap m = build_bucket_map(pairs_of({"AhKd", "AdKh", "AsKd", "AcKd"}), board, std::vector<double>{0.25, 0.5});
    ASSERT_EQ(m.n_buckets, 2u);
    EXPECT_DOUBLE_EQ(m.bucket_weights[0], 0.25 + 0.5 + 1.0);
    EXPECT_DOUBLE_EQ(m.bucket_weights[1], 1.0);
}

TEST(BucketMap, EmptyComboListGivesNoBuckets) {
    const BucketMap m = build_bucket_map({}, cards({"9s", "8s", "2s"}), {});
    EXPECT_EQ(m.n_buckets, 0u);
    EXPECT_TRUE(m.bucket_weights.empty());
}

// Two hero combos in one bucket and one villain combo: the bucket entry is
// the weighted mean of the combo entries; a zero-weight bucket pair keeps 0.
TEST(BucketMatrix, WeightedMeanOverBucketPairs) {
    EquityMatrix m;
    m.hero_count = 3;
    m.villain_count = 1;
    m.equity = {1.0f, 0.0f, 0.5f};
    m.equity_t = {1.0f, 0.0f, 0.5f};
    m.overlap = {1.0f, 1.0f, 1.0f};
    m.overlap_t = {1.0f, 1.0f, 1.0f};
    m.hero_weights = {3.0, 1.0, 0.0};
    m.villain_weights = {2.0};
    BucketMap hero;
    hero.bucket_of_combo = {0, 0, 1};
    hero.n_buckets = 2;
    BucketMap villain;
    villain.bucket_of_combo = {0};
    villain.n_buckets = 1;
    const BucketMatrix b = build_bucket_matrix(hero, villain, m);
    ASSERT_EQ(b.rows, 2u);
    ASSERT_EQ(b.cols, 1u);
    EXPECT_FLOAT_EQ(b.equity[0], 0.75f);
    EXPECT_FLOAT_EQ(b.equity_t[0], 0.75f);
    EXPECT_FLOAT_EQ(b.overlap[0], 1.0f);
    EXPECT_FLOAT_EQ(b.equity[1], 0.0f);  // weight 0: undivided sum 0
    EXPECT_FLOAT_EQ(b.overlap[1], 0.0f);

    const auto level = bucket_equity_matrices(std::vector<BucketMatrix>{b}, std::vector<double>{4.0, 0.0},
                                              std::vector<double>{2.0});
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level[0].sparse.val.size(), 2u);  // every entry stored
    EXPECT_TRUE(level[0].dense);
    EXPECT_EQ(level[0].hero_weights, (std::vector<double>{4.0, 0.0}));
}

TEST(BucketMatrix, TurnMatricesAverageTheirRivers) {
    auto level = [](float e) {
        BucketMatrix b{{e}, {e}, {1.0f}, {1.0f}, 1, 1};
        return bucket_level_matrix(b, std::vector<double>{1.0}, std::vector<double>{1.0});
    };
    const std::vector<EquityMatrix> rivers{level(1.0f), level(0.0f), level(0.5f), level(0.25f)};
    const auto turns = average_bucket_turn_matrices(rivers, 2, 2, std::vector<double>{1.0}, std::vector<double>{1.0});
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_FLOAT_EQ(turns[0].equity[0], 0.5f);
    EXPECT_FLOAT_EQ(turns[1].equity[0], 0.375f);
    EXPECT_FLOAT_EQ(turns[1].equity_t[0], 0.375f);
}

// Runs bucketed iterations on a small monotone spot and copies them out:
// combos of one bucket must start with identical tables.
TEST(ExpandBucketValues, CombosOfABucketShareTheirBucketTables) {
    const std::vector<std::string> hero{"AhKd", "AdKh", "AcKd", "AsKd", "QhQd"};
    const std::vector<std::string> villain{"JhTd", "JdTh", "JsTs"};
    auto spot = engine_test::make_mini_spot({"9s", "8s", "2s"}, {"3c", "4d"}, {{"5h", "6c"}, {"5h", "6c"}}, hero,
                                            villain, 10.0, 20.0, {0.5}, {0.5}, {0.5});
    const auto board = cards({"9s", "8s", "2s"});
    BucketMap hb = build_bucket_map(pairs_of(hero), board, spot.hero_weights);
    BucketMap vb = build_bucket_map(pairs_of(villain), board, spot.villain_weights);
    ASSERT_EQ(hb.n_buckets, 3u);
    ASSERT_EQ(vb.n_buckets, 2u);
    const auto hbw = hb.bucket_weights, vbw = vb.bucket_weights;
    BucketContext ctx = build_bucket_context(std::move(hb), std::move(vb), spot.runout_matrices);
    ASSERT_EQ(ctx.bucket_matrices.size(), spot.runout_matrices.size());
    const auto rivers = bucket_equity_matrices(ctx.bucket_matrices, hbw, vbw);
    const auto turns = average_bucket_turn_matrices(rivers, spot.rivers_per_turn, 2, hbw, vbw);
    const auto flop = mean_bucket_matrix(rivers, 0, rivers.size(), hbw, vbw);
    const auto& nodes = spot.tree.tree.nodes;
    CfrStorage b = new_cfr_storage(nodes, 3, 2);
    for (std::uint64_t t = 1; t <= 5; ++t)
        flop_cfr_iteration(t, 0, spot.tree.flop_root, spot.tree.tree, rivers, spot.rivers_per_turn, flop, turns, b,
                           false, false);
    const CfrStorage f = expand_bucket_values(b, nodes, hero.size(), villain.size(), ctx);
    ASSERT_EQ(f.n_hero, hero.size());
    bool some_regret = false;
    for (std::size_t n = 0; n < f.slots.size(); ++n) {
        const NodeSlot& s = f.slots[n];
        const NodeSlot& bs = b.slots[n];
        if (s.kind == kSlotHero) {
            for (std::uint64_t a = 0; a < s.n_actions; ++a) {
                const float r0 = f.hero_regret_sum[s.offset + a * 5 + 0];
                for (std::uint64_t x : {1, 2})
                    EXPECT_EQ(f.hero_regret_sum[s.offset + a * 5 + x], r0);
                EXPECT_EQ(r0, b.hero_regret_sum[bs.offset + a * 3 + 0]);
                EXPECT_EQ(f.hero_regret_sum[s.offset + a * 5 + 3], b.hero_regret_sum[bs.offset + a * 3 + 1]);
                EXPECT_EQ(f.hero_strategy_sum[s.offset + a * 5 + 1], f.hero_strategy_sum[s.offset + a * 5 + 0]);
                some_regret = some_regret || r0 != 0.0f;
            }
            EXPECT_EQ(f.hero_den[s.den_offset + 2], b.hero_den[bs.den_offset + 0]);
        } else if (s.kind == kSlotVillain) {
            for (std::uint64_t a = 0; a < s.n_actions; ++a)
                EXPECT_EQ(f.villain_regret_sum[s.offset + a * 3 + 1], f.villain_regret_sum[s.offset + a * 3 + 0]);
        }
    }
    EXPECT_TRUE(some_regret);
}

}  // namespace
}  // namespace tevlo
