// Suit-isomorphism buckets for the warm start, and the bucket game's units:
// a bucket's reach shared out by weight, its value the weighted mean of its
// members' values.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_spots.h"
#include "flop/deal/bucketing.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {
namespace {

using engine_test::cards;

std::vector<CardPair> pairs_of(const std::vector<std::string>& hands) {
    std::vector<CardPair> out;
    for (const ParsedHand& h : parse_hands(hands)) out.emplace_back(card_id(h.combo.cards[0]), card_id(h.combo.cards[1]));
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

TEST(BucketMap, SuitIsomorphicCombosShareABucket) {
    struct Case {
        const char* name;
        std::vector<std::string> board, hands;
        std::vector<std::uint64_t> bucket_of;
    };
    const std::vector<Case> cases{
        // The four off-board-suit AK share bucket 0; AsKd is alone; pairs split
        // by whether they hold a spade.
        {"monotone flop",
         {"9s", "8s", "2s"},
         {"AhKd", "AdKh", "AcKd", "AhKh", "AsKd", "AcAd", "AhAs", "AdAh"},
         {0, 0, 0, 0, 1, 2, 3, 2}},
        {"rainbow flop keeps every combo apart",
         {"Ah", "Kd", "7s"},
         {"QcJc", "QdJd", "QhJh", "QsJs", "QcJd", "QdJc"},
         {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BucketMap m = build_bucket_map(pairs_of(c.hands), cards(c.board), {});
        EXPECT_EQ(m.bucket_of_combo, c.bucket_of);
        EXPECT_EQ(m.n_buckets, *std::max_element(c.bucket_of.begin(), c.bucket_of.end()) + 1);
        EXPECT_EQ(m.n_buckets, suit_iso_groups(pairs_of(c.hands), cards(c.board)).n_groups);
    }
    EXPECT_EQ(build_bucket_map({}, cards({"9s", "8s", "2s"}), {}).n_buckets, 0u);
}

TEST(BucketMap, WeightsSumPerBucketAndDefaultToOne) {
    const BucketMap m =
        build_bucket_map(pairs_of({"AhKd", "AdKh", "AsKd", "AcKd"}), cards({"9s", "8s", "2s"}), std::vector<double>{0.25, 0.5});
    ASSERT_EQ(m.n_buckets, 2u);
    EXPECT_DOUBLE_EQ(m.bucket_weights[0], 0.25 + 0.5 + 1.0);
    EXPECT_DOUBLE_EQ(m.bucket_weights[1], 1.0);
    EXPECT_EQ(m.bucket_combos[0], (std::vector<std::uint64_t>{0, 1, 3}));
}

// At every terminal context of a flop spot, the bucket game's values are the
// members' values weighted by their share of the bucket, with each member's
// reach its share of the bucket's reach; buckets are live where a member is.
TEST(BucketUnits, ValuesAreTheWeightedMeansOfTheMembers) {
    const engine_test::Ranges r{{"AhKd", "AdKh", "AcKh", "AsKd", "QcQd", "QhQd"},
                                {"JhTd", "JdTh", "7c7d", "Tc9c"},
                                {1.0, 0.5, 2.0, 1.0, 0.25, 1.0},
                                {1.0, 3.0, 0.5, 1.0}};
    const auto s = engine_test::flop_spot({"9s", "8s", "2s"}, r, 10, 0, {0.5}, {0.5}, {0.5});
    const DealContexts& d = s->deals;
    const BucketMap hb = build_bucket_map(pairs_of(s->hero_texts), d.board, d.hero.weight);
    const BucketMap vb = build_bucket_map(pairs_of(s->villain_texts), d.board, d.villain.weight);
    ASSERT_LT(hb.n_buckets, 6u);
    ASSERT_LT(vb.n_buckets, 4u);
    const UnitSpace buckets = bucket_units(d, hb.bucket_of_combo, hb.n_buckets, vb.bucket_of_combo, vb.n_buckets);
    const Engine be{s->shapes, d, buckets};
    const Engine ce = s->engine();
    const Showdown sd{10, 0, 0};
    for (std::uint64_t ctx : {0ull, 5ull, 600ull, 2351ull}) {
        SCOPED_TRACE(ctx);
        const At at{0, 2, ctx};
        const UnitLevel& uh = buckets.level(true, 2);
        const UnitLevel& uv = buckets.level(false, 2);
        // Bucket reaches, and the member reaches they stand for.
        std::vector<double> bh(uh.count(ctx)), bv(uv.count(ctx));
        for (std::size_t k = 0; k < bh.size(); ++k) bh[k] = 0.5 + k;
        for (std::size_t k = 0; k < bv.size(); ++k) bv[k] = 1.5 + 2 * k;
        const LevelLive& lh = d.live(true, 2);
        const LevelLive& lv = d.live(false, 2);
        std::vector<double> ch(lh.count(ctx)), cv(lv.count(ctx));
        for (std::size_t k = 0; k < ch.size(); ++k)
            ch[k] = bh[uh.unit_of_combo[lh.offset(ctx) + k]] * buckets.hero_share[lh.combo[lh.offset(ctx) + k]];
        for (std::size_t k = 0; k < cv.size(); ++k)
            cv[k] = bv[uv.unit_of_combo[lv.offset(ctx) + k]] * buckets.villain_share[lv.combo[lv.offset(ctx) + k]];
        std::vector<double> vbh(bh.size()), vbv(bv.size()), vch(ch.size()), vcv(cv.size());
        terminal_values(be, sd, at, bh, bv, vbh, vbv);
        terminal_values(ce, sd, at, ch, cv, vch, vcv);
        std::vector<double> want_h(bh.size(), 0.0), want_v(bv.size(), 0.0);
        for (std::size_t k = 0; k < ch.size(); ++k)
            want_h[uh.unit_of_combo[lh.offset(ctx) + k]] += buckets.hero_share[lh.combo[lh.offset(ctx) + k]] * vch[k];
        for (std::size_t k = 0; k < cv.size(); ++k)
            want_v[uv.unit_of_combo[lv.offset(ctx) + k]] += buckets.villain_share[lv.combo[lv.offset(ctx) + k]] * vcv[k];
        for (std::size_t k = 0; k < bh.size(); ++k) EXPECT_NEAR(vbh[k], want_h[k], 1e-12) << "hero bucket " << k;
        for (std::size_t k = 0; k < bv.size(); ++k) EXPECT_NEAR(vbv[k], want_v[k], 1e-12) << "villain bucket " << k;
        // A bucket unit is live where one of its members is.
        for (std::size_t k = 0; k < bh.size(); ++k) {
            bool member = false;
            for (std::size_t e = 0; e < ch.size(); ++e) member = member || uh.unit_of_combo[lh.offset(ctx) + e] == k;
            EXPECT_TRUE(member);
        }
    }
}

}  // namespace
}  // namespace tevlo
