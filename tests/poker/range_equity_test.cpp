/*
 * Tests compute_range_equity against brute_force, an exhaustive reference. It walks every board
 * completion, every hero combo and every card-disjoint choice of one combo per villain range,
 * splitting each pot equally among the best values. The tally helpers tally_board, merge_tally and
 * sample_hero_combo are also exercised directly. Further tests check Monte Carlo results within
 * tolerances, the 50 and 100 percent fallbacks for empty ranges, the chosen hero hand, per-class
 * fractions, boards with bad or repeated cards, and blocking by 2c. All calls go through run,
 * which discards the printed parser output.
 */
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "poker/hand_eval.h"
#include "poker/hand_parse.h"
#include "poker/range_equity.h"

namespace tevlo {
namespace {

using Strings = std::vector<std::string>;

// Parser lines are expected for some inputs; keep them out of the test log.
RangeEquityOutput run(const Strings& hero, const std::vector<Strings>& villains, const Strings& board,
                      std::optional<Strings> hero_hand = std::nullopt) {
    // GetCapturedStdout ends the capture even though its result is dropped, so the next run can
    // start a capture of its own.
    testing::internal::CaptureStdout();
    auto out = compute_range_equity(RangeEquityInput{hero, villains, board, hero_hand});
    testing::internal::GetCapturedStdout();
    return out;
}

std::vector<Combo> combos(const Strings& hands) {
    std::vector<Combo> out;
    // Entries the parser rejects are dropped, so combo indexes follow the kept hands, not the
    // input list.
    for (const auto& h : parse_hands(hands)) out.push_back(h.combo);
    return out;
}

std::vector<std::uint8_t> cards(const Strings& texts) {
    std::vector<std::uint8_t> out;
    // value() throws on any board text that does not parse.
    for (const auto& t : texts) out.push_back(parse_card(t).value());
    return out;
}

// Exact equities by brute force: every completion of the board, every
// compatible choice of one combo per villain range, pots split equally.
struct Exact {
    // Fields: hero share of all matchups as a percent, each villain range's share as a percent,
    // and per_combo as a fraction per hero combo, or NaN when that combo never meets a matchup.
    double hero = 0;                 // percent
    std::vector<double> villains;    // percent
    std::vector<double> per_combo;   // fraction, per hero combo
};

Exact brute_force(const Strings& hero_hands, const std::vector<Strings>& villain_hands, const Strings& board_text) {
    const auto hero = combos(hero_hands);
    std::vector<std::vector<Combo>> villains;
    for (const auto& v : villain_hands) villains.push_back(combos(v));
    const auto given = cards(board_text);
    std::uint64_t given_mask = 0;
    for (auto c : given) given_mask |= card_bit(c);
    // Only board cards leave the deck. Hero and villain cards are excluded later by mask checks
    // for each matchup.
    std::vector<std::uint8_t> deck;
    for (std::uint8_t c = 0; c < 52; ++c)
        if (!(given_mask & card_bit(c))) deck.push_back(c);

    std::vector<double> share(hero.size()), count(hero.size());
    std::vector<double> vshare(villains.size());
    double total = 0;
    std::vector<std::vector<std::uint8_t>> completions;
    // Worked numbers: a flop leaves 2 cards to draw from 49, giving 1176 completions. An empty
    // board gives C(52,5) = 2,598,960.
    const std::size_t missing = 5 - given.size();
    std::vector<std::uint8_t> pick;
    // The lambda recurses by passing itself as self and picks deck indexes in increasing order, so
    // each completion is listed exactly once.
    auto complete = [&](auto&& self, std::size_t from) -> void {
        if (pick.size() == missing) {
            auto b = given;
            b.insert(b.end(), pick.begin(), pick.end());
            completions.push_back(b);
            return;
        }
        for (std::size_t i = from; i < deck.size(); ++i) {
            pick.push_back(deck[i]);
            self(self, i + 1);
            pick.pop_back();
        }
    };
    complete(complete, 0);

    for (const auto& b : completions) {
        BoardCards board;
        std::uint64_t used_board = 0;
        for (int k = 0; k < 5; ++k) {
            board.slots[k] = b[k];
            used_board |= card_bit(b[k]);
        }
        for (std::size_t i = 0; i < hero.size(); ++i) {
            // A hero combo sharing a card with this completed board adds no matchups for it.
            if (combo_mask(hero[i]) & used_board) continue;
            std::vector<std::uint32_t> values;
            // Chooses one combo per villain range, in range order. The used mask stops any card
            // from appearing twice, and each full assignment counts as one equally weighted
            // matchup.
            auto deal = [&](auto&& self, std::size_t r, std::uint64_t used) -> void {
                if (r == villains.size()) {
                    std::uint32_t top = hand_value(hero[i], board, 5);
                    for (auto v : values) top = std::max(top, v);
                    // Every hand equal to the top value wins an equal share. For example, hero
                    // tied with one of two villains at the top gives each of them 0.5.
                    int winners = hand_value(hero[i], board, 5) == top;
                    for (auto v : values) winners += v == top;
                    share[i] += hand_value(hero[i], board, 5) == top ? 1.0 / winners : 0.0;
                    count[i] += 1;
                    total += 1;
                    for (std::size_t q = 0; q < values.size(); ++q) vshare[q] += values[q] == top ? 1.0 / winners : 0;
                    return;
                }
                for (const auto& c : villains[r]) {
                    if (combo_mask(c) & used) continue;
                    values.push_back(hand_value(c, board, 5));
                    self(self, r + 1, used | combo_mask(c));
                    values.pop_back();
                }
            };
            deal(deal, 0, used_board | combo_mask(hero[i]));
        }
    }
    Exact e;
    double s = 0;
    for (std::size_t i = 0; i < hero.size(); ++i) {
        s += share[i];
        // A combo that never met a matchup gets NaN rather than a division by zero.
        e.per_combo.push_back(count[i] > 0 ? share[i] / count[i] : NAN);
    }
    // With no matchups at all, both the hero and every villain fall back to 50. Otherwise the
    // shares of each matchup sum to 1, so the percentages sum to 100.
    e.hero = total > 0 ? s / total * 100 : 50;
    for (double v : vshare) e.villains.push_back(total > 0 ? v / total * 100 : 50);
    return e;
}

// Every `stride`-th combo of the full deck from `offset`: larger ranges with
// many ties and card overlaps.
Strings spread(std::size_t offset, std::size_t stride, std::size_t count) {
    Strings all;
    for (int a = 0; a < 52; ++a)
        for (int b = a + 1; b < 52; ++b) all.push_back(format_combo(make_combo(card_from_id(a), card_from_id(b))));
    Strings out;
    for (std::size_t i = offset; i < all.size() && out.size() < count; i += stride) out.push_back(all[i]);
    return out;
}

TEST(RangeEquity, EnumerationMatchesBruteForce) {
    struct Case {
        Strings hero;
        std::vector<Strings> villains;
        Strings board;
    };
    const Case cases[] = {
        {{"KdKc", "AsAh", "7h6h", "AhKh"}, {{"QsQh", "AdKd", "9c8c", "5s5d", "Jh9h"}}, {"Ah", "7c", "2h"}},
        {{"AsAh", "KdKc", "7h6h"}, {{"QsQh", "AdKd", "9c8c"}, {"5s5d", "Jh9h", "AcKc", "Td9d"}}, {"Th", "7c", "2h"}},
        {{"AsKs", "QdQc", "8h7h"}, {{"AdAc", "KhQh", "6s6d", "9h8d"}}, {"2h", "3h", "4d", "Kd"}},
        {{"AsKs", "QdQc", "8h7h"}, {{"AdAc", "KhQh"}, {"6s6d", "9h8d", "JcTc"}}, {"2h", "3h", "4d", "Kd"}},
        {{"AsKs", "QdQc", "5h5c"}, {{"AdAc", "KhQh"}, {"6s6d", "9h8d"}}, {"2h", "3h", "4d", "Kd", "5d"}},
        {{"AsKs"}, {}, {"2h", "3h", "4d"}},
        {spread(3, 101, 13), {spread(0, 37, 35)}, {"9c", "9d", "4h", "Qs"}},
        {spread(5, 97, 12), {spread(1, 53, 23), spread(2, 71, 17)}, {"9c", "9d", "4h", "Qs"}},
    };
    for (const auto& c : cases) {
        const Exact exact = brute_force(c.hero, c.villains, c.board);
        // The chosen hand is the first hero entry split into its two card strings, so its equity
        // is compared with per_combo[0].
        const auto out = run(c.hero, c.villains, c.board, Strings{c.hero[0].substr(0, 2), c.hero[0].substr(2)});
        // The 1e-9 tolerance means these cases must be enumerated exactly, not sampled.
        EXPECT_NEAR(out.hero_range_equity, exact.hero, 1e-9);
        ASSERT_EQ(out.villain_equities.size(), exact.villains.size());
        for (std::size_t r = 0; r < exact.villains.size(); ++r) EXPECT_NEAR(out.villain_equities[r], exact.villains[r], 1e-9);
        ASSERT_TRUE(out.hero_hand_equity.has_value());
        EXPECT_NEAR(*out.hero_hand_equity, exact.per_combo[0] * 100, 1e-9);
        double sum = out.hero_range_equity;
        for (double v : out.villain_equities) sum += v;
        EXPECT_NEAR(sum, 100.0, 1e-9);
    }
}

TEST(RangeEquity, KnownExactCounts) {
    // River: hero wins outright; then one win and one tie of two matchups.
    auto out = run({"AsAh"}, {{"KsKh"}}, {"2c", "5d", "9h", "Js", "7c"});
    EXPECT_EQ(out.hero_range_equity, 100.0);
    EXPECT_EQ(out.villain_equities, (std::vector<double>{0.0}));
    out = run({"AsAh"}, {{"KsKh", "AdAc"}}, {"2c", "5d", "9h", "Js", "7c"});
    // One win plus one tie over two matchups gives 1.5 / 2 = 75 percent.
    EXPECT_EQ(out.hero_range_equity, 75.0);
    EXPECT_EQ(out.villain_equities, (std::vector<double>{25.0}));
    // Turn: kings win only on the two remaining kings of 44 rivers.
    out = run({"AsAh"}, {{"KsKh"}}, {"2c", "5d", "9h", "Js"});
    // There are 52 - 4 - 4 = 44 rivers. Hero wins on 42 of them, giving 4200 / 44 percent.
    EXPECT_DOUBLE_EQ(out.hero_range_equity, 4200.0 / 44.0);
    EXPECT_DOUBLE_EQ(out.villain_equities[0], 200.0 / 44.0);
}

TEST(RangeEquity, TallyBoardSplitsPotsAmongBestHands) {
    const std::array<std::uint8_t, 5> royal = {51, 47, 43, 39, 35};  // As Ks Qs Js Ts
    // On a royal board every hand plays the board, so every matchup is a three-way tie worth 1/3
    // to each hand. The last argument selects hero combo 1 as the chosen hand.
    const auto t = tally_board(combos({"2c3d", "AhKh"}), {combos({"4c5d"}), combos({"6h7h", "AhQd"})}, royal, 1);
    // Combo 0 meets (4c5d, 6h7h) and (4c5d, AhQd); combo 1 only (4c5d, 6h7h).
    EXPECT_EQ(t.hero_matchups, (std::vector<double>{2, 1}));
    EXPECT_NEAR(t.hero_share_sum[0], 2.0 / 3.0, 1e-12);
    // The hero shares add up to 2/3 from combo 0 plus 1/3 from combo 1, which is 1.
    EXPECT_NEAR(t.total_share_sum, 1.0, 1e-12);
    EXPECT_EQ(t.villain_matchups, (std::vector<double>{3, 3}));
    // Villain 0 meets all three matchups at 1/3 each, for a total of 1.
    EXPECT_NEAR(t.villain_share_sum[0], 1.0, 1e-12);
    EXPECT_EQ(t.hand_matchups, 1);
    EXPECT_NEAR(t.hand_share_sum, 1.0 / 3.0, 1e-12);

    EquityTally sum = make_tally(2, 2);
    merge_tally(sum, t);
    merge_tally(sum, t);
    // Merging the same tally twice doubles every count: total_matchups goes from 3 to 6.
    EXPECT_EQ(sum.total_matchups, 6);
    EXPECT_EQ(sum.hero_matchups, (std::vector<double>{4, 2}));
}

TEST(RangeEquity, SamplingSkipsBlockedComboAndDropsImpossibleDeals) {
    // The board holds As, Ks and Qs, with the last two slots empty, and the deck is every other
    // card.
    const auto board = std::array<std::uint8_t, 5>{51, 47, 43, kNoCard, kNoCard};
    std::vector<std::uint8_t> deck;
    for (std::uint8_t c = 0; c < 52; ++c)
        if (c != 51 && c != 47 && c != 43) deck.push_back(c);
    const auto hero = combos({"AsAh", "2c2d"});
    // Hero combo 0 holds a board card: nothing counted.
    auto t = sample_hero_combo(0, hero, {combos({"7c7d"})}, board, 3, deck, 1000, std::nullopt);
    // AsAh holds the As already on the board, so nothing is counted for it.
    EXPECT_EQ(t.total_matchups, 0);
    // The only villain combo collides with the hero: every deal is dropped.
    t = sample_hero_combo(1, hero, {combos({"2c3c"})}, board, 3, deck, 1000, 1);
    EXPECT_EQ(t.total_matchups, 0);
    EXPECT_EQ(t.hand_matchups, 0);
    t = sample_hero_combo(1, hero, {combos({"7c7d"})}, board, 3, deck, 1000, 1);
    EXPECT_GT(t.total_matchups, 500);  // deals hitting 7c or 7d on the board are dropped
    // With hero combo 1 chosen, every counted matchup is also a chosen-hand matchup, and the
    // single villain range takes part in each one.
    EXPECT_EQ(t.hand_matchups, t.total_matchups);
    EXPECT_EQ(t.villain_matchups[0], t.total_matchups);
}

TEST(RangeEquity, MonteCarloAgreesWithExactValues) {
    // Three villain ranges always sample. Single combos over disjoint cards make
    // every deal equally likely, so the exact values are the target.
    struct Case {
        Strings hero;
        std::vector<Strings> villains;
        Strings board;
    };
    const Case cases[] = {
        {{"AsAh"}, {{"KdKc"}, {"QsQh"}, {"7c6c"}}, {"Ad", "8c", "2c"}},
        {{"AsKs", "9d9c"}, {{"KdQd", "8h8s"}, {"JhTh"}, {"2d2s", "6c5c"}}, {"Qs", "Th", "4c", "3d", "7h"}},
    };
    for (const auto& c : cases) {
        const Exact exact = brute_force(c.hero, c.villains, c.board);
        const auto out = run(c.hero, c.villains, c.board);
        // Sampling is checked to within half a percentage point.
        EXPECT_NEAR(out.hero_range_equity, exact.hero, 0.5);
        ASSERT_EQ(out.villain_equities.size(), 3u);
        for (std::size_t r = 0; r < 3; ++r) EXPECT_NEAR(out.villain_equities[r], exact.villains[r], 0.5);
    }
}

TEST(RangeEquity, PreflopBoardSamplingNearExact) {
    // This enumerates every preflop board, all C(52,5) of them.
    const Exact exact = brute_force({"AsAh"}, {{"KdKc"}}, {});
    // Aces hold about four times in five against kings.
    EXPECT_GT(exact.hero, 81.0);
    EXPECT_LT(exact.hero, 83.0);
    const auto out = run({"AsAh"}, {{"KdKc"}}, {});
    EXPECT_NEAR(out.hero_range_equity, exact.hero, 1.5);
    // Sampling can drift from the exact value, but the hero and villain shares must still sum to
    // 100.
    EXPECT_NEAR(out.hero_range_equity + out.villain_equities[0], 100.0, 1e-9);
}

TEST(RangeEquity, HugePreflopProblemsAreSampled) {
    // Two full villain ranges preflop would be ~10^13 matchups to enumerate.
    Strings all;
    for (int a = 0; a < 52; ++a)
        for (int b = a + 1; b < 52; ++b) all.push_back(format_combo(make_combo(card_from_id(a), card_from_id(b))));
    const auto out = run(all, {all, all}, {});
    // The three identical full ranges are symmetric, so each should get about a third.
    EXPECT_NEAR(out.hero_range_equity, 100.0 / 3, 1.0);
    for (double v : out.villain_equities) EXPECT_NEAR(v, 100.0 / 3, 1.0);
    // The 169 classes are 13 pairs, 78 suited and 78 offsuit rank pairs.
    EXPECT_EQ(out.per_hand_equities.size(), 169u);
}

TEST(RangeEquity, FallbacksAndEmptyRanges) {
    const Strings river = {"2c", "5d", "9h", "Js", "7c"};
    struct Case {
        const char* what;
        Strings hero;
        std::vector<Strings> villains;
        Strings board;
        double hero_equity;
        std::vector<double> villain_equities;
        bool empty_map;
    };
    const Case cases[] = {
        {"empty hero range", {}, {{"KsKh"}, {"QsQh"}}, river, 50, {50, 50}, true},
        {"hero range emptied by board", {"2c3c", "Jsxx"}, {{"KsKh"}}, river, 50, {50}, true},
        {"no villain ranges", {"AsAh", "KdKc"}, {}, river, 100, {}, false},
        {"no villain ranges, flop", {"AsAh"}, {}, {"2c", "5d", "9h"}, 100, {}, false},
        {"villain emptied by board", {"AsAh"}, {{"2c3c"}}, river, 50, {50}, true},
        {"one of two villains emptied", {"AsAh"}, {{"KsKh"}, {"Js3c"}}, river, 50, {50, 50}, true},
        {"one of three villains emptied", {"AsAh"}, {{"KsKh"}, {"QsQh"}, {"9h3c"}}, river, 50, {50, 50, 50}, true},
    };
    for (const auto& c : cases) {
        const auto out = run(c.hero, c.villains, c.board, Strings{"As", "Ah"});
        EXPECT_EQ(out.hero_range_equity, c.hero_equity) << c.what;
        EXPECT_EQ(out.villain_equities, c.villain_equities) << c.what;
        EXPECT_EQ(out.per_hand_equities.empty(), c.empty_map) << c.what;
    }
}

TEST(RangeEquity, ChosenHeroHand) {
    const Strings hero = {"AsAh", "KdKc", "AhAs"};
    const std::vector<Strings> villains = {{"QsQh", "Js9s"}};
    const Strings board = {"2c", "5d", "9h"};
    // The chosen hand matches hero "AsAh" whatever the order of its two cards. Its equity equals
    // that of a range holding AsAh alone.
    const auto full = run(hero, villains, board, Strings{"Ah", "As"});
    ASSERT_TRUE(full.hero_hand_equity.has_value());
    const auto single = run({"AsAh"}, villains, board);
    EXPECT_DOUBLE_EQ(*full.hero_hand_equity, single.hero_range_equity);

    // A chosen hand gets no equity in each of these cases: it is absent, has one card, has three
    // cards, has an unparsable card, is not in the hero range, or repeats a card.
    const std::optional<Strings> unusable[] = {
        std::nullopt, Strings{"As"}, Strings{"As", "Ah", "Kd"}, Strings{"As", "Ax"}, Strings{"Qs", "Qh"},
        Strings{"As", "As"},
    };
    for (const auto& h : unusable) EXPECT_FALSE(run(hero, villains, board, h).hero_hand_equity.has_value());
}

TEST(RangeEquity, PerHandClassesAreFractions) {
    const auto out = run({"AsKs", "AdKd"}, {{"QsQh", "7c7d", "Jh9h"}}, {"2c", "5d", "9h"});
    ASSERT_EQ(out.per_hand_equities.size(), 1u);
    EXPECT_EQ(out.per_hand_equities[0].first, "AKs");
    EXPECT_GT(out.per_hand_equities[0].second, 0.0);
    EXPECT_LT(out.per_hand_equities[0].second, 1.0);
    // Both hero combos fall in class AKs, so that one class fraction, times 100, is the whole
    // range equity.
    EXPECT_NEAR(out.per_hand_equities[0].second * 100, out.hero_range_equity, 1e-9);

    // A repeated hand counts twice; both land in its class.
    const auto twice = run({"AsAh", "AsAh", "7h6h"}, {{"QsQh", "Js9s"}}, {"2c", "5d", "9h"});
    const auto once = run({"AsAh", "7h6h"}, {{"QsQh", "Js9s"}}, {"2c", "5d", "9h"});
    ASSERT_EQ(twice.per_hand_equities.size(), 2u);
    EXPECT_EQ(twice.per_hand_equities[0].first, "AA");
    EXPECT_EQ(twice.per_hand_equities[1].first, "76s");
    EXPECT_DOUBLE_EQ(twice.per_hand_equities[0].second, once.per_hand_equities[0].second);
    EXPECT_NE(twice.hero_range_equity, once.hero_range_equity);
}

TEST(RangeEquity, BadOrRepeatedBoardCardsShortenTheBoard) {
    const Strings hero = {"AsAh", "KdKc"};
    const std::vector<Strings> villains = {{"QsQh", "Js9s", "8h7h"}};
    const auto turn = run(hero, villains, {"2c", "5d", "9h", "Jc"});
    // In every variant the usable cards come to 2c 5d 9h Jc. "xx", the second 2c, the short "A"
    // and "2C" (the same card as " 2c") add nothing, and the sixth entry "Ad" is not used either.
    for (const Strings& board : {Strings{"2c", "xx", "5d", "9h", "Jc"}, Strings{"2c", "5d", "2c", "9h", "Jc"},
                                 Strings{"2c", "5d", "9h", "Jc", "A", "Ad"}, Strings{" 2c", "5d", "9h", "Jc", "2C"}}) {
        const auto out = run(hero, villains, board);
        EXPECT_EQ(out.hero_range_equity, turn.hero_range_equity) << board[1];
        EXPECT_EQ(out.villain_equities, turn.villain_equities);
    }
}

TEST(RangeEquity, DeuceOfClubsOnBoardBlocks) {
    // 2c2d cannot be dealt with 2c on the board; only KdKc remains.
    const auto out = run({"2c2d", "KdKc"}, {{"QsQh"}}, {"2c", "5d", "9h", "Js", "7c"});
    ASSERT_EQ(out.per_hand_equities.size(), 1u);
    EXPECT_EQ(out.per_hand_equities[0].first, "KK");
    EXPECT_EQ(out.hero_range_equity, 100.0);
}

}  // namespace
}  // namespace tevlo
