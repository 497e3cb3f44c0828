// Suit classes walk one deal of each suit-symmetric class and give the others
// the representative's figures by image: against walking every card, the
// traverser's values and every strategy sum agree, on a monotone flop, a
// two-tone turn and a turn given a river list no suit swap maps onto itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../flop/engine_spots.h"
#include "flop/discounted/combo_classes.h"
#include "flop/discounted/discounted_walk.h"
#include "flop/eval/eval_walks.h"
#include "turn/turn_discounted.h"

namespace tevlo {
namespace {

using engine_test::Ranges;
using engine_test::SpotPtr;

// Turns each card-id pair into a Combo in the order of p.cards, so the k-th combo lines up with
// the k-th weight passed beside it to turn_suit_symmetries.
std::vector<Combo> combos_of(const PlayerCombos& p) {
    std::vector<Combo> out;
    for (const auto& c : p.cards) out.push_back(Combo{{card_from_id(c[0]), card_from_id(c[1])}});
    return out;
}

// Checks sizes first, then each entry with a tolerance that grows with the reference: tolerance ×
// (1 + |b[i]|), so with 1e-4 an entry of 0 must match within 1e-4 and one of 1000 within about
// 0.1. ASSERT stops at the first mismatch.
template <class T, class A>
void expect_near_all(const std::vector<T, A>& a, const std::vector<T, A>& b, double tolerance, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], tolerance * (1.0 + std::abs(static_cast<double>(b[i])))) << what << " " << i;
}

struct Case {
    const char* name;
    std::vector<std::string> board, rivers;  // a turn spot when the board holds four cards
    // For the monotone flop the three suits absent from the board can be ordered 3! = 6 ways; for
    // the two-tone turn only clubs and diamonds swap, giving 2.
    std::size_t perms;                       // suit permutations kept, identity included
    bool active;                             // classes in play
};

// A three-card board gives a flop spot and a four-card board a turn spot over c.rivers, both in
// single storage. Each call builds a fresh spot, so two calls give identical starting tables.
SpotPtr spot_of(const Case& c, const Ranges& r) {
    if (c.board.size() == 3)
        return engine_test::with_storage(
            engine_test::flop_spot(c.board, r, 20, 60, {0.5}, {0.75}, {1.0}, StateSharing::PerLine), TableStorage::Single);
    return engine_test::with_storage(
        engine_test::turn_spot(c.board, c.rivers, r, 20, 80, {0.5, 1.0}, {0.75}, StateSharing::PerLine),
        TableStorage::Single);
}

TEST(SuitClasses, WalkingOneDealOfEachClassGivesWhatEveryCardGives) {
    const Ranges r{engine_test::hand_texts_of_ranks("AQ8"), engine_test::hand_texts_of_ranks("KJ9")};
    const Case cases[] = {
        {"monotone flop", {"9s", "6s", "2s"}, {}, 6, true},
        {"two-tone turn", {"Ks", "7s", "2h", "4h"}, {}, 2, true},
        // Clubs and diamonds swap the board and ranges, not the list (Kd has
        // no Kc): the swap is left out and every card is walked.
        {"turn, river list", {"Ks", "7s", "2h", "4h"}, {"Ac", "Ad", "Kd"}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One spot is walked with classes and the other over every card; starting alike, any
        // difference comes from the classes alone.
        SpotPtr with = spot_of(c, r), without = spot_of(c, r);
        const std::vector<std::uint8_t> board = engine_test::cards(c.board);
        std::vector<std::uint8_t> rivers = engine_test::cards(c.rivers);
        // An empty river list on a turn board stands for every card off the board: 52 − 4 = 48
        // rivers.
        if (c.board.size() == 4 && rivers.empty())
            for (std::uint8_t id = 0; id < 52; ++id)
                if (std::find(board.begin(), board.end(), id) == board.end()) rivers.push_back(id);
        const std::vector<SuitPerm> perms =
            turn_suit_symmetries(board, rivers, combos_of(with->deals.hero), with->deals.hero.weight,
                                 combos_of(with->deals.villain), with->deals.villain.weight);
        EXPECT_EQ(perms.size(), c.perms);
        const ComboClasses classes = combo_classes(with->deals, perms);
        ASSERT_EQ(classes.active, c.active);
        // With classes active, the deepest level must have fewer representatives than contexts;
        // otherwise the class walk would skip no deal.
        if (c.active) EXPECT_LT(representative_counts(classes, with->deals)[with->deals.levels - 1],
                                with->deals.contexts(with->deals.levels - 1));

        // Six discounted iterations for each traverser, with the same discount settings on both
        // sides; only a gets the classes.
        for (std::uint64_t t = 1; t <= 6; ++t)
            for (bool hero : {true, false}) {
                DiscountedTraversal a, b;
                a.hero = b.hero = hero;
                a.positive = b.positive = 0.9f;
                a.negative = b.negative = 0.4f;
                a.average = b.average = true;
                a.past = b.past = 0.5f;
                a.classes = &classes;
                discounted_traversal(with->engine(), with->tables, a);
                discounted_traversal(without->engine(), without->tables, b);
            }
        // A final walk without averaging that only collects the traverser's root values, which
        // must agree to 1e-9 relative.
        for (bool hero : {true, false}) {
            std::vector<float> va, vb;
            DiscountedTraversal a, b;
            a.hero = b.hero = hero;
            a.classes = &classes;
            a.root_values = &va;
            b.root_values = &vb;
            discounted_traversal(with->engine(), with->tables, a);
            discounted_traversal(without->engine(), without->tables, b);
            expect_near_all(va, vb, 1e-9, "root values");
        }
        // Copies each representative's figures into the rows of the other deals in its class.
        // Without this, the non-representative rows of with would still hold their starting
        // values, and the table comparison below would fail.
        fill_symmetric_contexts(classes, with->shapes, with->deals, with->tables);
        for (bool hero : {true, false})
            for (std::uint8_t l = 0; l < with->deals.levels; ++l) {
                const PlayerTables &x = with->tables.side(hero), &y = without->tables.side(hero);
                // Regrets and the narrow sums are held to 1e-4, the wide strategy sums to 1e-9.
                expect_near_all(x.regret[l], y.regret[l], 1e-4, "regrets");
                expect_near_all(x.sum[l], y.sum[l], 1e-9, "strategy sums");
                expect_near_all(x.sum_narrow[l], y.sum_narrow[l], 1e-4, "strategy sums");
            }
        // Both walks lead to the same exploitability within 1e-6.
        EXPECT_NEAR(exploitability(with->engine(), with->tables, with->pot).exploitability,
                    exploitability(without->engine(), without->tables, without->pot).exploitability, 1e-6);
    }
}

// Tables that keep only each class's representative rows, read through the
// layout, give every deal the strategies of tables that keep every deal's
// rows filled from the representatives, in either storage, and the same
// exploitability.
TEST(SuitClasses, TablesOfTheRepresentativesReadAsWholeTables) {
    const Ranges r{engine_test::hand_texts_of_ranks("AQ8"), engine_test::hand_texts_of_ranks("KJ9")};
    const Case c{"monotone flop", {"9s", "6s", "2s"}, {}, 6, true};
    for (TableStorage st : {TableStorage::Single, TableStorage::Compact}) {
        SCOPED_TRACE(st == TableStorage::Compact ? "compact" : "single");
        // whole keeps a row for every deal, while kept gets a layout from the classes before its
        // storage is applied. The size check below expects kept's tables to take under a third of
        // whole's bytes.
        SpotPtr whole = spot_of(c, r), kept = spot_of(c, r);
        whole = engine_test::with_storage(std::move(whole), st);
        const std::vector<std::uint8_t> board = engine_test::cards(c.board);
        const std::vector<SuitPerm> perms =
            turn_suit_symmetries(board, {}, combos_of(kept->deals.hero), kept->deals.hero.weight,
                                 combos_of(kept->deals.villain), kept->deals.villain.weight);
        const ComboClasses classes = combo_classes(kept->deals, perms);
        ASSERT_TRUE(classes.active);
        kept->deals.layout = table_layout(classes, kept->deals);
        kept = engine_test::with_storage(std::move(kept), st);
        EXPECT_LT(cfr_table_bytes(kept->shapes, kept->deals, st), cfr_table_bytes(whole->shapes, whole->deals, st) / 3);
        // The same step, including the classes and the iteration number, drives both spots for
        // five iterations per traverser.
        for (std::uint64_t t = 1; t <= 5; ++t)
            for (bool hero : {true, false}) {
                DiscountedTraversal step;
                step.hero = hero;
                step.positive = 0.9f;
                step.negative = 0.4f;
                step.average = true;
                step.past = 0.5f;
                step.iteration = static_cast<std::uint32_t>(t);
                step.classes = &classes;
                discounted_traversal(whole->engine(), whole->tables, step);
                discounted_traversal(kept->engine(), kept->tables, step);
            }
        // Only whole is filled from the representatives; kept must give the same rows by reading
        // through its layout.
        fill_symmetric_contexts(classes, whole->shapes, whole->deals, whole->tables);
        // Visits every decision node that owns table rows and every context at that node's level.
        // The average strategies of the two spots must match exactly, not just within a tolerance.
        for (std::uint64_t node = 0; node < whole->shapes.tree.nodes.size(); ++node) {
            const auto* d = std::get_if<Decision>(&whole->shapes.tree.nodes[node]);
            if (d == nullptr || !has_table_rows(whole->shapes.tree.nodes[node])) continue;
            const bool hero = d->to_act == Player::Hero;
            const std::uint8_t level = whole->shapes.level[node];
            for (std::uint64_t ctx = 0; ctx < whole->deals.contexts(level); ++ctx) {
                const TableRows a = table_rows(whole->shapes, whole->deals, node, ctx);
                const TableRows b = table_rows(kept->shapes, kept->deals, node, ctx);
                std::vector<double> x(a.actions * a.stride), y(b.actions * b.stride);
                average_strategy_rows(whole->tables, hero, level, a, a.stride, x.data(), a.stride);
                average_strategy_rows(kept->tables, hero, level, b, b.stride, y.data(), b.stride);
                ASSERT_EQ(x, y) << "node " << node << " context " << ctx;
            }
        }
        // Reading the same strategies, both spots must reach the same exploitability within 1e-9.
        EXPECT_NEAR(exploitability(whole->engine(), whole->tables, whole->pot).exploitability,
                    exploitability(kept->engine(), kept->tables, kept->pot).exploitability, 1e-9);
    }
}

}  // namespace
}  // namespace tevlo
