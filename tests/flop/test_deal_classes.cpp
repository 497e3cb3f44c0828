// Suit symmetry of the warm start: the suit permutations that keep the board
// and both weighted ranges, the deal classes they make, and a solve that walks
// one card of each class reaching what walking every card reaches.
#include <gtest/gtest.h>

#include <mutex>
#include <numeric>

#include "flop/deal/bucketing.h"
#include "flop/solve/flop_solve.h"
#include "flop/results/flop_solve_state.h"
#include "flop/results/node_rows.h"
#include "flop/deal/unit_space.h"
#include "poker/hand_parse.h"

namespace tevlo {
namespace {

// Parses hand texts and turns each combo's two cards into card ids, keeping input order so that
// weights given by index stay attached to the same hand.
std::vector<CardPair> pairs_of(const std::vector<std::string>& texts) {
    std::vector<CardPair> out;
    for (const ParsedHand& h : parse_hands(texts))
        out.emplace_back(card_id(h.combo.cards[0]), card_id(h.combo.cards[1]));
    return out;
}

std::vector<std::uint8_t> board_of(std::initializer_list<const char*> cards) {
    std::vector<std::uint8_t> out;
    for (const char* c : cards) out.push_back(*parse_card(c));
    return out;
}

// With the board Ks 7h 2s, the symmetries found depend both on which suits the board leaves absent
// and on whether every combo's swapped image carries the same weight.
TEST(DealClasses, SymmetriesKeepTheBoardAndBothWeightedRanges) {
    const auto board = board_of({"Ks", "7h", "2s"});  // clubs and diamonds absent
    const auto hero = pairs_of({"AcAd", "AhKc", "AhKd", "QcJc", "QdJd"});
    const auto villain = pairs_of({"9c9d", "Tc9c", "Td9d"});
    // AcAd and 9c9d map to themselves under a clubs-diamonds swap, while AhKc and AhKd, QcJc and
    // QdJd, and Tc9c and Td9d map onto each other, so each of those pairs shares one weight.
    const std::vector<double> hw{1, 0.5, 0.5, 0.8, 0.8}, vw{1, 0.3, 0.3};
    struct Case {
        const char* name;
        std::vector<double> hero_weights;
        std::vector<std::uint8_t> board;
        std::size_t perms;
    };
    // In the second case AhKd weighs 0.4 against 0.5 for AhKc, so only the identity survives.
    const std::vector<Case> cases = {
        {"clubs and diamonds swap", hw, board, 2},
        {"a weight breaks the swap", {1, 0.5, 0.4, 0.8, 0.8}, board, 1},
        // With diamonds on the board only clubs are absent: nothing to swap.
        {"one absent suit", hw, board_of({"Ks", "7h", "2d"}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto perms = absent_suit_symmetries(c.board, hero, c.hero_weights, villain, vw);
        ASSERT_EQ(perms.size(), c.perms);
        // The identity permutation is listed first in every case.
        EXPECT_EQ(perms.front(), (SuitPerm{0, 1, 2, 3}));
    }
}

TEST(DealClasses, EachCardStandsForItsClassOnce) {
    const auto board = board_of({"Ks", "7h", "2s"});
    const std::vector<Combo> hero = {parse_hands({"AcAd"}).front().combo, parse_hands({"QcJc"}).front().combo,
                                     parse_hands({"QdJd"}).front().combo};
    const std::vector<Combo> villain = {parse_hands({"9c9d"}).front().combo};
    const DealContexts deals = build_flop_deals(board, player_combos(hero, {}), player_combos(villain, {}));
    UnitSpace units = bucket_units(deals, std::vector<std::uint64_t>{0, 1, 1}, 2, std::vector<std::uint64_t>{0}, 1);
    // The identity and the permutation that exchanges suit indices 0 and 1, which are the two
    // suits absent from this board.
    const std::vector<SuitPerm> perms{{0, 1, 2, 3}, {1, 0, 2, 3}};
    set_deal_classes(units, deals, perms);
    // Turn cards: 13 club-diamond pairs, and the 12 hearts and 11 spades alone.
    const auto& rep1 = units.class_rep[1];
    const auto& size1 = units.class_size[1];
    std::size_t classes = 0;
    // Each class's representative is its lowest member and represents itself, so counting the
    // cards with rep1[t] == t counts the classes: 13 pairs plus 12 hearts plus 11 spades gives 36.
    for (std::size_t t = 0; t < rep1.size(); ++t) {
        EXPECT_LE(rep1[t], t);
        EXPECT_EQ(rep1[rep1[t]], rep1[t]);
        classes += rep1[t] == t;
    }
    EXPECT_EQ(classes, 36u);
    // The class sizes add up to all 49 turn cards, so the classes partition them.
    EXPECT_EQ(std::accumulate(size1.begin(), size1.end(), 0u), 49u);
    // Below a heart turn, river clubs and diamonds pair up; below a club turn
    // nothing is symmetric any more.
    const std::uint64_t m = deals.second_count;
    for (std::uint64_t t = 0; t < deals.first_cards.size(); ++t) {
        if (rep1[t] != t) continue;
        std::uint32_t siblings = 0;
        // The river class sizes below one turn add up to its m river cards.
        for (std::uint64_t r = 0; r < m; ++r) siblings += units.class_size[2][t * m + r];
        EXPECT_EQ(siblings, m) << format_card(deals.first_cards[t]);
        // A card value modulo 4 of at least 2 marks hearts and spades. Under such a turn clubs and
        // diamonds stay swappable, so their 13 river pairs collapse into 13 fewer representatives,
        // for example 48 - 13 = 35.
        const bool keeps = deals.first_cards[t] % 4 >= 2;
        std::size_t reps = 0;
        for (std::uint64_t r = 0; r < m; ++r) reps += units.class_rep[2][t * m + r] == t * m + r;
        EXPECT_EQ(reps, keeps ? m - 13 : m) << format_card(deals.first_cards[t]);
    }
}

// Strategies after a warm start on a symmetric spot, with and without the
// classes, and one iteration of the main loop.
std::vector<float> solved_rows(bool classes) {
    // Sets the class switch for this one solve, then puts it back to true once the solve has run.
    set_deal_classes_for_tests(classes);
    SolveFlopInput in;
    in.hero_range = {"AcAd", "AhAs", "KcKd", "QcJc", "QdJd", "9h8h", "7c6c", "7d6d"};
    in.villain_range = {"JcTc", "JdTd", "KhQh", "8c8d", "AcKc", "AdKd"};
    in.hero_range_weights = {1, 0.6, 0.8, 0.5, 0.5, 1, 0.7, 0.7};
    in.villain_range_weights = {0.9, 0.9, 1, 0.4, 0.6, 0.6};
    in.board = {"Ks", "7h", "2s"};
    in.pot = 10;
    in.stack = 20;
    in.flop_bet_sizes = {0.5};
    in.turn_bet_sizes = {0.5};
    in.river_bet_sizes = {1.0};
    in.iterations = 2;
    solve_flop_spot(in);
    set_deal_classes_for_tests(true);
    RetainedFlopSolve& slot = retained_flop_solve();
    // Holds the retained slot's mutex for the whole read of its state.
    std::lock_guard lock(slot.mutex);
    const FlopSolveState& s = *slot.state;
    const Engine e = s.engine();
    const RowSource src{e, s.tables, s.hero_combo_texts, s.villain_combo_texts};
    std::vector<float> out;
    // Walks the tree depth first with an explicit stack, collecting every decision row's action
    // frequencies in visit order.
    std::vector<RowFrame> stack{root_frame(src)};
    while (!stack.empty()) {
        RowFrame f = std::move(stack.back());
        stack.pop_back();
        const TreeNode& n = s.shapes.tree.nodes[f.at.node];
        if (const auto* d = std::get_if<Decision>(&n)) {
            const std::vector<std::string> keys(d->edges.size(), "a");
            for (const ComboResult& r : frame_rows(src, f, d->to_act == Player::Hero, keys, nullptr))
                for (const ActionResult& a : r.actions) out.push_back(a.frequency);
            for (RowFrame& c : child_frames(src, f)) stack.push_back(std::move(c));
        } else if (const auto* c = std::get_if<Chance>(&n)) {
            // Only every fifth chance child is followed, which keeps the walk small; both runs use
            // the same stride and push order, so their outputs line up index for index.
            for (std::size_t k = 0; k < c->children.size(); k += 5) stack.push_back(dealt_frame(src, f, k));
        }
    }
    return out;
}

TEST(DealClasses, ASymmetricSpotSolvesTheSameWithOneCardPerClass) {
    const std::vector<float> all = solved_rows(false);
    const std::vector<float> classes = solved_rows(true);
    ASSERT_EQ(all.size(), classes.size());
    // Checks that the walk gathered enough rows for the comparison to mean something.
    ASSERT_GT(all.size(), 1000u);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_NEAR(all[i], classes[i], 1e-6) << i;
}

}  // namespace
}  // namespace tevlo
