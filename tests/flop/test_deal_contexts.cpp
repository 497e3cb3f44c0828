// The deal contexts of flop and turn solves (live combos per dealt cards, the
// links between levels and players, the showdown sweeps, how a deal's cards
// are weighted) and the table layout built on them.
#include <gtest/gtest.h>

#include <set>

#include "engine_spots.h"
#include "flop/tables/cfr_tables.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {
namespace {

using engine_test::cards;
using engine_test::disjoint;
using engine_test::holds;
using engine_test::Ranges;

// Ranges with cards of the board and of the dealt cards, identical combos in
// both ranges and two pocket pairs that tie.
Ranges mixed_ranges() {
    return {{"AsAd", "KhQh", "6s5s", "QcJc", "Th9h", "3s2s", "JhTh", "8c8d"},
            {"KdQd", "8s8h", "AhTh", "9c9d", "JsTs", "QcJc", "3s2s", "8c8h"}};
}

struct Level {
    const engine_test::Spot* spot;
    std::uint8_t level;
};

// Every context of every level: the live list holds exactly the combos that
// hold no card of the context's board, in combo order; each entry links to
// the entry of the same combo in the context above and carries its cards'
// pair index.
void expect_consistent_contexts(const engine_test::Spot& s, std::uint64_t ctx_step) {
    const DealContexts& d = s.deals;
    for (std::uint8_t l = 0; l < d.levels; ++l) {
        for (std::uint64_t ctx = 0; ctx < d.contexts(l); ctx += (l == 0 ? 1 : ctx_step)) {
            SCOPED_TRACE(testing::Message() << "level " << int(l) << " context " << ctx);
            const std::vector<std::uint8_t> board = d.board_of(l, ctx);
            for (bool hero : {true, false}) {
                const PlayerCombos& p = hero ? d.hero : d.villain;
                const LevelLive& live = d.live(hero, l);
                std::vector<std::uint16_t> want;
                for (std::size_t c = 0; c < p.cards.size(); ++c) {
                    bool dead = false;
                    for (std::uint8_t b : board) dead = dead || holds(p.cards[c], b);
                    if (!dead) want.push_back(static_cast<std::uint16_t>(c));
                }
                const std::uint32_t off = live.offset(ctx);
                ASSERT_EQ(live.count(ctx), want.size());
                for (std::uint32_t k = 0; k < want.size(); ++k) {
                    const std::uint16_t c = live.combo[off + k];
                    EXPECT_EQ(c, want[k]);
                    EXPECT_EQ(live.cards[off + k], p.cards[c]);
                    if (l == 0) {
                        EXPECT_EQ(live.parent[off + k], c);
                    } else {
                        const std::uint64_t up = l == 1 ? 0 : ctx / d.second_count;
                        const LevelLive& above = d.live(hero, static_cast<std::uint8_t>(l - 1));
                        EXPECT_EQ(above.combo[above.offset(up) + live.parent[off + k]], c);
                    }
                    EXPECT_EQ(live.pair[off + k], p.pair_id[c]) << "entry " << k;
                }
            }
        }
    }
}

// The last level's sweep lists both players' live entries once each, weakest
// first by the five-card evaluator's value on the context's board, with each
// group of equal strength closed by group_end.
void expect_sweeps(const engine_test::Spot& s, std::uint64_t ctx_step) {
    const DealContexts& d = s.deals;
    const std::uint8_t last = static_cast<std::uint8_t>(d.levels - 1);
    const LevelLive& h = d.hero_live[last];
    const LevelLive& v = d.villain_live[last];
    for (std::uint64_t ctx = 0; ctx < d.contexts(last); ctx += ctx_step) {
        SCOPED_TRACE(testing::Message() << "context " << ctx);
        const std::vector<std::uint8_t> board = d.board_of(last, ctx);
        const std::uint32_t n = d.sweep_start[ctx + 1] - d.sweep_start[ctx];
        ASSERT_EQ(n, h.count(ctx) + v.count(ctx));
        std::set<std::pair<int, int>> seen;
        std::uint32_t previous = 0;
        for (std::uint32_t e = 0; e < n; ++e) {
            const SweepEntry& x = d.sweep[d.sweep_start[ctx] + e];
            const LevelLive& l = x.villain ? v : h;
            const std::uint32_t at = l.offset(ctx) + x.index;
            ASSERT_LT(x.index, l.count(ctx));
            EXPECT_TRUE(seen.insert({x.villain, x.index}).second);
            const std::uint32_t strength = engine_test::value_of(l.cards[at], board);
            EXPECT_GE(strength, previous);
            EXPECT_EQ(x.card0, l.cards[at][0]);
            EXPECT_EQ(x.card1, l.cards[at][1]);
            EXPECT_EQ(x.pair, l.pair[at]);
            if (e + 1 < n) {
                const SweepEntry& y = d.sweep[d.sweep_start[ctx] + e + 1];
                const LevelLive& ly = y.villain ? v : h;
                const bool stronger = engine_test::value_of(ly.cards[ly.offset(ctx) + y.index], board) != strength;
                EXPECT_EQ(x.group_end, stronger ? 1 : 0) << "entry " << e;
            } else {
                EXPECT_EQ(x.group_end, 1);
            }
            previous = strength;
        }
    }
}

TEST(DealContexts, TurnSolveListsLinksAndSweeps) {
    const auto s = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {"3s", "Jh", "Ac", "8c"}, mixed_ranges(), 10, 0,
                                          {0.5}, {0.5});
    EXPECT_EQ(s->deals.contexts(1), 4u);
    expect_consistent_contexts(*s, 1);
    expect_sweeps(*s, 1);
}

TEST(DealContexts, FlopSolveListsLinksAndSweeps) {
    const auto s = engine_test::flop_spot({"Ks", "7d", "2c"}, mixed_ranges(), 10, 0, {0.5}, {0.5}, {0.5});
    const DealContexts& d = s->deals;
    ASSERT_EQ(d.first_cards.size(), 49u);
    EXPECT_EQ(d.second_count, 48u);
    EXPECT_EQ(d.contexts(2), 49u * 48u);
    // Dealt cards in card order: every card off the flop, then every card off
    // the flop and the turn card.
    for (std::size_t t = 0; t < d.first_cards.size(); ++t) {
        EXPECT_TRUE(t == 0 || d.first_cards[t] > d.first_cards[t - 1]);
        const auto& r = d.second_cards[t];
        ASSERT_EQ(r.size(), 48u);
        EXPECT_EQ(std::count(r.begin(), r.end(), d.first_cards[t]), 0);
        EXPECT_TRUE(std::is_sorted(r.begin(), r.end()));
    }
    expect_consistent_contexts(*s, 7);
    expect_sweeps(*s, 13);
}

TEST(DealWeights, FullDecksDivideByTheCardsNeitherHandHolds) {
    const auto flop = engine_test::flop_spot({"Ks", "7d", "2c"}, mixed_ranges(), 10, 0, {0.5}, {0.5}, {0.5});
    const auto turn = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {}, mixed_ranges(), 10, 0, {0.5}, {0.5});
    struct Case {
        const char* name;
        const DealContexts* deals;
        std::uint8_t level;
        double divisor;
    };
    const Case cases[] = {{"flop: turn deal", &flop->deals, 1, 45.0},
                          {"flop: river deal", &flop->deals, 2, 44.0},
                          {"turn: every river card", &turn->deals, 1, 44.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DealWeights& w = c.deals->deal[c.level];
        EXPECT_FALSE(w.by_class);
        EXPECT_DOUBLE_EQ(w.divisor, c.divisor);
        const ChanceVisit all = chance_visit(*c.deals, c.level, 10, 1, false);
        EXPECT_DOUBLE_EQ(all.weight, 1.0 / c.divisor);
    }
}

TEST(DealWeights, AGivenRiverListWeighsByTheListedCardsEachHandHolds) {
    // The 3s is listed twice: a hand holding it holds two list entries.
    const Ranges r{{"3sJh", "As3s", "KdQd", "JhTh"}, {"3s2s", "QcJc", "8c8d"}};
    const auto s = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {"3s", "Jh", "3s", "Ac"}, r, 10, 0, {0.5}, {0.5});
    const DealWeights& w = s->deals.deal[1];
    EXPECT_TRUE(w.by_class);
    EXPECT_EQ(w.list_size, 4u);
    EXPECT_EQ(w.hero_class, (std::vector<std::uint8_t>{3, 2, 0, 1}));
    EXPECT_EQ(w.villain_class, (std::vector<std::uint8_t>{2, 0, 0}));
    struct Case {
        std::uint32_t a, b;
        double factor;
    };
    for (const Case c : {Case{0, 0, 0.25}, Case{1, 0, 1.0 / 3}, Case{2, 1, 1.0}, Case{3, 1, 0.0}, Case{2, 2, 0.0}})
        EXPECT_DOUBLE_EQ(w.pair_factor(c.a, c.b), c.factor) << c.a << "," << c.b;
    // The pair factors are applied at the terminals; the deal itself adds up
    // the children as they are.
    EXPECT_DOUBLE_EQ(chance_visit(s->deals, 1, 4, 1, false).weight, 1.0);
    // The repeated card is dealt twice, in list order.
    EXPECT_EQ(s->deals.first_cards, engine_test::cards({"3s", "Jh", "3s", "Ac"}));
    EXPECT_EQ(s->deals.live(true, 1).count(0), 2u);  // KdQd and JhTh
    EXPECT_EQ(s->deals.live(true, 1).count(3), 4u);  // nobody holds the Ac
}

TEST(ChanceVisit, BlocksOfEightCycleThroughTheChildren) {
    const auto s = engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {}, mixed_ranges(), 10, 0, {0.5}, {0.5});
    using V = std::vector<std::uint64_t>;
    struct Case {
        std::uint64_t children, t;
        bool sample;
        V visited;
    };
    const std::vector<Case> cases = {
        {49, 1, true, {1, 8, 15, 22, 29, 36, 43}},
        {49, 7, true, {0, 7, 14, 21, 28, 35, 42}},
        {48, 1, true, {1, 7, 13, 19, 25, 31, 37, 43}},
        {9, 2, true, {0, 2, 4, 6, 8}},
        {9, 3, true, {1, 3, 5, 7}},
        {8, 5, true, {0, 1, 2, 3, 4, 5, 6, 7}},
        {9, 3, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0, 1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.children << " children, t=" << c.t);
        const ChanceVisit v = chance_visit(s->deals, 1, c.children, c.t, c.sample);
        V got;
        for (std::uint64_t k = 0; k < v.count; ++k) got.push_back(v.ordinal(k));
        EXPECT_EQ(got, c.visited);
        // A sampled block stands for the L blocks of its cycle.
        const double blocks = c.sample && c.children > 8 ? static_cast<double>((c.children + 7) / 8) : 1.0;
        if (c.children > 0) {
            EXPECT_DOUBLE_EQ(v.weight, blocks / 44.0);
        }
    }
    // Over L consecutive iterations every child is visited exactly once.
    std::vector<int> seen(48, 0);
    for (std::uint64_t t = 1; t <= 6; ++t) {
        const ChanceVisit v = chance_visit(s->deals, 1, 48, t, true);
        for (std::uint64_t k = 0; k < v.count; ++k) ++seen[v.ordinal(k)];
    }
    for (int x : seen) EXPECT_EQ(x, 1);
}

// Every (decision node, context) block of a level's tables, as table_rows
// places it, is disjoint from the others, and together they fill the tables;
// a node with one action has no block.
void expect_rows_tile_the_tables(const engine_test::Spot& s) {
    const ShapeTree& shapes = s.shapes;
    std::uint64_t bytes = 0;
    for (std::uint8_t l = 0; l < shapes.levels; ++l) {
        for (bool hero : {true, false}) {
            SCOPED_TRACE(testing::Message() << "level " << int(l) << (hero ? " hero" : " villain"));
            const PlayerTables& p = s.tables.side(hero);
            const std::size_t size = p.regret[l].size();
            EXPECT_EQ((s.tables.narrow[l] ? p.sum_narrow[l].size() : p.sum[l].size()), size);
            bytes += size * (sizeof(float) + (s.tables.narrow[l] ? sizeof(float) : sizeof(double)));
            std::vector<std::uint8_t> covered(size, 0);
            std::uint64_t blocks = 0;
            for (std::uint64_t n = 0; n < shapes.tree.nodes.size(); ++n) {
                const auto* d = std::get_if<Decision>(&shapes.tree.nodes[n]);
                if (d == nullptr || shapes.level[n] != l || (d->to_act == Player::Hero) != hero) continue;
                for (std::uint64_t ctx = 0; ctx < s.deals.contexts(l); ++ctx) {
                    const TableRows r = table_rows(shapes, s.deals, n, ctx);
                    ASSERT_EQ(r.actions, d->edges.size());
                    if (d->edges.size() < 2) {
                        EXPECT_EQ(r.stride, 0u);
                        continue;
                    }
                    ASSERT_EQ(r.stride, s.deals.live(hero, l).count(ctx));
                    ASSERT_LE(r.offset + std::uint64_t{r.actions} * r.stride, size) << "node " << n;
                    for (std::uint64_t x = r.offset; x < r.offset + std::uint64_t{r.actions} * r.stride; ++x)
                        covered[x] += 1;
                    ++blocks;
                }
            }
            EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<std::ptrdiff_t>(size));
            if (size > 0) {
                EXPECT_GT(blocks, 0u);
            }
        }
    }
    EXPECT_EQ(cfr_table_bytes(shapes, s.deals), bytes);
}

TEST(CfrTables, RowsOfEveryNodeAndContextTileEachLevel) {
    const Ranges r = mixed_ranges();
    {
        SCOPED_TRACE("turn solve, four river cards, two sizes");
        expect_rows_tile_the_tables(
            *engine_test::turn_spot({"Ks", "7d", "2c", "4h"}, {"3s", "Jh", "Ac", "8c"}, r, 10, 40, {0.5, 1.0}, {0.75}));
    }
    {
        SCOPED_TRACE("flop solve");
        const auto s = engine_test::flop_spot({"Ks", "7d", "2c"}, r, 10, 15, {0.5}, {1.0}, {1.0});
        EXPECT_EQ(s->tables.narrow, (std::array<bool, 3>{false, false, true}));
        expect_rows_tile_the_tables(*s);
    }
}

}  // namespace
}  // namespace tevlo
