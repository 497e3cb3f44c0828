// The sorted showdown and fold products against their definition: a plain
// loop over every pair of live combos, with strengths from the five-card
// evaluator, on random spots with ties, pairs sharing a card, identical combos
// in both ranges and reaches of zero.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine_spots.h"
#include "flop/engine/terminal_products.h"

namespace tevlo {
namespace {

using engine_test::disjoint;

struct Products {
    std::vector<double> win, meet;
};

// meet[i] and win[i] of every live entry i of one side at a context, pair by pair.
Products brute_force(const DealContexts& d, bool hero, std::uint8_t level, std::uint64_t ctx,
                     std::span<const double> opp_reach) {
    const LevelLive& own = d.live(hero, level);
    const LevelLive& opp = d.live(!hero, level);
    const bool complete = level + 1 == d.levels;
    const std::vector<std::uint8_t> board = d.board_of(level, ctx);
    Products p{std::vector<double>(own.count(ctx), 0.0), std::vector<double>(own.count(ctx), 0.0)};
    for (std::uint32_t i = 0; i < own.count(ctx); ++i) {
        const auto& ci = own.cards[own.offset(ctx) + i];
        const std::uint32_t si = complete ? engine_test::value_of(ci, board) : 0;
        for (std::uint32_t j = 0; j < opp.count(ctx); ++j) {
            const auto& cj = opp.cards[opp.offset(ctx) + j];
            if (!disjoint(ci, cj)) continue;
            p.meet[i] += opp_reach[j];
            if (!complete) continue;
            const std::uint32_t sj = engine_test::value_of(cj, board);
            p.win[i] += opp_reach[j] * (si > sj ? 1.0 : si == sj ? 0.5 : 0.0);
        }
    }
    return p;
}

std::vector<double> random_reach(std::size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 2.0);
    std::vector<double> r(n);
    for (double& x : r) x = rng() % 4 == 0 ? 0.0 : u(rng);
    return r;
}

void expect_close(std::span<const double> got, std::span<const double> want, std::span<const double> opp_reach,
                  const char* what) {
    double scale = 1e-300;
    for (double x : opp_reach) scale += std::fabs(x);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9 * scale) << what << " entry " << i;
}

// Random ranges drawn from few ranks (so that many hands tie), with a share of
// the villain's combos copied from the hero's.
engine_test::Ranges random_ranges(std::mt19937& rng) {
    const std::vector<std::string> all = engine_test::hand_texts_of_ranks("AKQT5432");
    engine_test::Ranges r;
    for (const std::string& h : all) {
        if (rng() % 3 == 0) r.hero.push_back(h);
        if (rng() % 3 == 0) r.villain.push_back(h);
    }
    for (std::size_t k = 0; k < r.hero.size(); k += 3)
        if (std::find(r.villain.begin(), r.villain.end(), r.hero[k]) == r.villain.end()) r.villain.push_back(r.hero[k]);
    return r;
}

void check_context(const DealContexts& d, std::uint8_t level, std::uint64_t ctx, std::mt19937& rng) {
    SCOPED_TRACE(testing::Message() << "level " << int(level) << " context " << ctx);
    const bool complete = level + 1 == d.levels;
    const std::vector<double> rh = random_reach(d.live(true, level).count(ctx), rng);
    const std::vector<double> rv = random_reach(d.live(false, level).count(ctx), rng);
    const Products want_h = brute_force(d, true, level, ctx, rv);
    const Products want_v = brute_force(d, false, level, ctx, rh);

    // Both players in one pass.
    Products h{std::vector<double>(rh.size(), -1.0), std::vector<double>(rh.size(), -1.0)};
    Products v{std::vector<double>(rv.size(), -1.0), std::vector<double>(rv.size(), -1.0)};
    if (complete) pair_products(d, level, ctx, true, rh, rv, h.win, h.meet, v.win, v.meet);
    else pair_products(d, level, ctx, false, rh, rv, {}, h.meet, {}, v.meet);
    expect_close(h.meet, want_h.meet, rv, "pair_products hero meet");
    expect_close(v.meet, want_v.meet, rh, "pair_products villain meet");
    if (complete) {
        expect_close(h.win, want_h.win, rv, "pair_products hero win");
        expect_close(v.win, want_v.win, rh, "pair_products villain win");
    }

    // One side at a time, twice over (the per-thread sums must be left clean).
    for (int pass = 0; pass < 2; ++pass) {
        for (bool hero : {true, false}) {
            const std::vector<double>& opp = hero ? rv : rh;
            const Products& want = hero ? want_h : want_v;
            const SideAt s = side_at(d, hero, level, ctx);
            Products got{std::vector<double>(want.meet.size(), -1.0), std::vector<double>(want.meet.size(), -1.0)};
            if (complete) {
                showdown_products(s, opp, got.win, got.meet);
                expect_close(got.win, want.win, opp, hero ? "showdown hero win" : "showdown villain win");
            } else {
                meet_products(s, opp, got.meet);
            }
            expect_close(got.meet, want.meet, opp, hero ? "hero meet" : "villain meet");
        }
    }
}

TEST(TerminalProducts, EqualThePairLoopOnRandomTurnSpots) {
    std::mt19937 rng(20240611);
    const std::vector<std::vector<std::string>> boards = {
        {"Ks", "7d", "2c", "4h"},  // few ties
        {"Qs", "Jh", "Td", "9c"},  // straights on the board: many ties
        {"6h", "6d", "6c", "Jh"},  // trips on the board
    };
    for (const auto& b : boards) {
        SCOPED_TRACE(b[0] + b[1] + b[2] + b[3]);
        const engine_test::Ranges r = random_ranges(rng);
        // The river list includes cards the ranges hold and a repeated card.
        const auto s = engine_test::turn_spot(b, {"8s", "As", "3h", "Kd", "As", "5c"}, r, 10, 0, {0.5}, {0.5});
        for (std::uint8_t level = 0; level < 2; ++level)
            for (std::uint64_t ctx = 0; ctx < s->deals.contexts(level); ++ctx) check_context(s->deals, level, ctx, rng);
    }
}

TEST(TerminalProducts, EqualThePairLoopOnAFlopSpot) {
    std::mt19937 rng(7);
    const std::vector<std::string> board{"Ts", "5h", "5c"};
    const engine_test::Ranges r = random_ranges(rng);
    const auto s = engine_test::flop_spot(board, r, 10, 0, {0.5}, {0.5}, {0.5});
    const DealContexts& d = s->deals;
    check_context(d, 0, 0, rng);
    for (std::uint64_t ctx : {0ull, 17ull, 48ull}) check_context(d, 1, ctx, rng);
    for (std::uint64_t ctx : {0ull, 101ull, 1000ull, 2351ull}) check_context(d, 2, ctx, rng);
}

// All reaches zero, and an empty opponent: every output is written as 0.
TEST(TerminalProducts, ZeroReachAndEmptyOpponentGiveZeros) {
    const engine_test::Ranges r{{"AsAd", "KhQh", "6s5s"}, {"KdQd"}};
    const auto s = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {"Qd"}, r, 10, 0, {0.5}, {0.5});
    const DealContexts& d = s->deals;
    ASSERT_EQ(d.live(false, 1).count(0), 0u);  // the villain's only combo holds the river card
    std::vector<double> win(3, -1.0), meet(3, -1.0);
    showdown_products(side_at(d, true, 1, 0), {}, win, meet);
    EXPECT_EQ(win, std::vector<double>(3, 0.0));
    EXPECT_EQ(meet, std::vector<double>(3, 0.0));
    std::vector<double> m0(3, -1.0);
    meet_products(side_at(d, true, 0, 0), std::vector<double>{0.0}, m0);
    EXPECT_EQ(m0, std::vector<double>(3, 0.0));

    // Both sides at once with the hero gone: the villain's wins are still
    // formed (they once were skipped when the hero had no entries, and the
    // villain collected the pot it could not win).
    const engine_test::Ranges flipped{{"KdQd"}, {"AsAd", "KhQh", "6s5s"}};
    const auto f = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {"Qd"}, flipped, 10, 0, {0.5}, {0.5});
    ASSERT_EQ(f->deals.live(true, 1).count(0), 0u);
    std::vector<double> vw(3, -1.0), vm(3, -1.0);
    pair_products(f->deals, 1, 0, true, {}, std::vector<double>{1.0, 1.0, 1.0}, {}, {}, vw, vm);
    EXPECT_EQ(vw, std::vector<double>(3, 0.0));
    EXPECT_EQ(vm, std::vector<double>(3, 0.0));
}

// Ranges keep repeated hands ("QhQd" and "QdQh" are one combo twice): every
// opponent entry of the same cards is taken out (linking an entry to one
// opponent entry of its cards gave the hero's QhQd 1.75 instead of 2 here,
// and the villain's first QhQd a negative weight).
TEST(TerminalProducts, RepeatedComboInOneRange) {
    const engine_test::Ranges r{{"QhQd", "AcJc"}, {"QhQd", "QdQh", "AcJc"}};
    const auto s = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {}, r, 10, 0, {0.5}, {0.5});
    const DealContexts& d = s->deals;
    const std::vector<double> rh{1.0, 0.5}, rv{0.25, 0.5, 2.0};
    for (std::uint8_t level : {0, 1}) {
        SCOPED_TRACE(int(level));
        const std::uint64_t ctx = 0;  // the river 2d
        std::vector<double> hw(2), hm(2), vw(3), vm(3);
        if (level == 0) pair_products(d, level, ctx, false, rh, rv, {}, hm, {}, vm);
        else pair_products(d, level, ctx, true, rh, rv, hw, hm, vw, vm);
        EXPECT_DOUBLE_EQ(hm[0], 2.0);              // QhQd meets AcJc only
        EXPECT_DOUBLE_EQ(vm[0], 0.5);              // each QhQd meets AcJc only
        EXPECT_DOUBLE_EQ(vm[1], 0.5);
        if (level == 1) {
            EXPECT_DOUBLE_EQ(hw[0], 2.0);          // queens beat jack high
            EXPECT_DOUBLE_EQ(hw[1], 0.0);
        }
        // One side at a time gives the same products.
        std::vector<double> sw(3), sm(3);
        if (level == 0) meet_products(side_at(d, true, level, ctx), rv, std::span(sm).first(2));
        else showdown_products(side_at(d, true, level, ctx), rv, std::span(sw).first(2), std::span(sm).first(2));
        EXPECT_DOUBLE_EQ(sm[0], hm[0]);
        EXPECT_DOUBLE_EQ(sm[1], hm[1]);
        if (level == 1) EXPECT_DOUBLE_EQ(sw[0], hw[0]);
        if (level == 0) meet_products(side_at(d, false, level, ctx), rh, sm);
        else showdown_products(side_at(d, false, level, ctx), rh, sw, sm);
        EXPECT_EQ(sm, vm);
        if (level == 1) EXPECT_EQ(sw, vw);
    }
}

// Four reach pairs at once give, lane by lane, the one-pair products to the
// last bit: on random turn and flop spots (ties, shared cards, zero reaches,
// a lane of zeros) and with a combo listed twice.
void check_lanes(const DealContexts& d, std::uint8_t level, std::uint64_t ctx, std::mt19937& rng) {
    SCOPED_TRACE(testing::Message() << "level " << int(level) << " context " << ctx);
    const bool showdown = level + 1 == d.levels;
    const std::size_t hn = d.live(true, level).count(ctx), vn = d.live(false, level).count(ctx);
    constexpr std::size_t L = kProductLanes;
    std::vector<std::vector<double>> rh(L), rv(L);
    for (std::size_t t = 0; t < L; ++t) {
        rh[t] = t == 2 ? std::vector<double>(hn, 0.0) : random_reach(hn, rng);
        rv[t] = random_reach(vn, rng);
    }
    std::vector<double> ih(hn * L), iv(vn * L);
    for (std::size_t t = 0; t < L; ++t) {
        for (std::size_t i = 0; i < hn; ++i) ih[i * L + t] = rh[t][i];
        for (std::size_t j = 0; j < vn; ++j) iv[j * L + t] = rv[t][j];
    }
    std::vector<double> wh(hn * L, -1.0), mh(hn * L, -1.0), wv(vn * L, -1.0), mv(vn * L, -1.0);
    pair_products_lanes(d, level, ctx, showdown, ih.data(), iv.data(), wh.data(), mh.data(), wv.data(), mv.data());
    for (std::size_t t = 0; t < L; ++t) {
        std::vector<double> h_win(hn), h_meet(hn), v_win(vn), v_meet(vn);
        if (showdown) pair_products(d, level, ctx, true, rh[t], rv[t], h_win, h_meet, v_win, v_meet);
        else pair_products(d, level, ctx, false, rh[t], rv[t], {}, h_meet, {}, v_meet);
        for (std::size_t i = 0; i < hn; ++i) {
            EXPECT_EQ(mh[i * L + t], h_meet[i]) << "hero meet, lane " << t << " entry " << i;
            if (showdown) {
                EXPECT_EQ(wh[i * L + t], h_win[i]) << "hero win, lane " << t << " entry " << i;
            }
        }
        for (std::size_t j = 0; j < vn; ++j) {
            EXPECT_EQ(mv[j * L + t], v_meet[j]) << "villain meet, lane " << t << " entry " << j;
            if (showdown) {
                EXPECT_EQ(wv[j * L + t], v_win[j]) << "villain win, lane " << t << " entry " << j;
            }
        }
    }
}

TEST(TerminalProducts, FourLanesEqualOnePairAtATime) {
    std::mt19937 rng(99);
    for (const auto& b : std::vector<std::vector<std::string>>{{"Qs", "Jh", "Td", "9c"}, {"6h", "6d", "6c", "Jh"}}) {
        const auto s = engine_test::turn_spot(b, {"8s", "As", "3h", "Kd"}, random_ranges(rng), 10, 0, {0.5}, {0.5});
        for (std::uint8_t level = 0; level < 2; ++level)
            for (std::uint64_t ctx = 0; ctx < s->deals.contexts(level); ++ctx) check_lanes(s->deals, level, ctx, rng);
    }
    const auto f = engine_test::flop_spot({"Ts", "5h", "5c"}, random_ranges(rng), 10, 0, {0.5}, {0.5}, {0.5});
    for (std::uint64_t ctx : {0ull, 101ull, 1000ull, 2351ull}) check_lanes(f->deals, 2, ctx, rng);
    check_lanes(f->deals, 1, 17, rng);

    const engine_test::Ranges twice{{"QhQd", "AcJc", "9s8s"}, {"QhQd", "QdQh", "AcJc", "9s8s", "9s8s"}};
    const auto r = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {}, twice, 10, 0, {0.5}, {0.5});
    ASSERT_TRUE(r->deals.repeated);
    for (int pass = 0; pass < 2; ++pass)  // the per-thread pair sums are left clean
        for (std::uint64_t ctx = 0; ctx < 5; ++ctx) check_lanes(r->deals, 1, ctx, rng);
}

}  // namespace
}  // namespace tevlo
