/*
 * Checks the hand evaluator against reference_five, a direct rendering of the value layout: the
 * category sits in bits 24 and up, followed by up to five ranks in four-bit fields from bit 20
 * downward. The tests cover every five-card hand, category counts over every seven-card set built
 * from suit_rank_bit words, fixed worked values under every card order, and ordering edges.
 * hand_value with three to five board cards is also compared against the best reference value over
 * all five-card subsets of random deals.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "poker/hand_eval.h"
#include "poker/hand_parse.h"

namespace tevlo {
namespace {

// Straightforward five-card valuation, step by step as the value is defined:
// sort, count ranks, test flush and straight, pick the category, pack ranks.
std::uint32_t reference_five(const std::array<std::uint8_t, 5>& cards) {
    // Ranks run from 0 (deuce) to 12 (ace) and suits from 0 to 3, both taken from the id layout
    // rank * 4 + suit.
    std::array<int, 5> r{};
    std::array<int, 5> s{};
    for (int i = 0; i < 5; ++i) {
        r[i] = cards[i] / 4;
        s[i] = cards[i] % 4;
    }
    // Sorted high to low, so r[0] is the top card and the kicker order follows directly.
    std::sort(r.begin(), r.end(), std::greater<>());
    std::array<int, 13> count{};
    for (int x : r) ++count[x];
    const bool flush = std::all_of(s.begin(), s.end(), [&](int x) { return x == s[0]; });
    const bool distinct = r[0] != r[1] && r[1] != r[2] && r[2] != r[3] && r[3] != r[4];
    int top = -1;
    // A straight needs five distinct ranks spanning exactly four. For example, 9 8 7 6 5 gives
    // r[0] - r[4] = 7 - 3 = 4, so top = 7.
    if (distinct && r[0] - r[4] == 4) top = r[0];
    // The wheel A5432 sorts to {12, 3, 2, 1, 0}. Its top is the five (rank 3), which makes it the
    // lowest straight.
    if (r == std::array<int, 5>{12, 3, 2, 1, 0}) top = 3;
    // For example, pack(7, {12, 11}) = 0x7000000 | 0xC00000 | 0xB0000 = 0x7CB0000: four aces with
    // a king.
    const auto pack = [](int cat, std::vector<int> ranks) {
        std::uint32_t v = static_cast<std::uint32_t>(cat) << 24;
        for (std::size_t k = 0; k < ranks.size(); ++k) v |= static_cast<std::uint32_t>(ranks[k]) << (20 - 4 * k);
        return v;
    };
    // Returns the ranks that appear exactly c times, highest first.
    const auto with_count = [&](int c) {
        std::vector<int> out;
        for (int x = 12; x >= 0; --x)
            if (count[x] == c) out.push_back(x);
        return out;
    };
    const auto quads = with_count(4), trips = with_count(3), pairs = with_count(2), singles = with_count(1);
    // Categories are tested from strongest to weakest. A flush is tested after the full house but
    // before the plain straight.
    if (flush && top >= 0) return pack(8, {top});
    if (!quads.empty()) return pack(7, {quads[0], singles[0]});
    if (!trips.empty() && !pairs.empty()) return pack(6, {trips[0], pairs[0]});
    if (flush) return pack(5, {r[0], r[1], r[2], r[3], r[4]});
    if (top >= 0) return pack(4, {top});
    if (!trips.empty()) return pack(3, {trips[0], singles[0], singles[1]});
    // Two pair packs the higher pair, then the lower pair, then the single kicker.
    if (pairs.size() == 2) return pack(2, {pairs[0], pairs[1], singles[0]});
    if (pairs.size() == 1) return pack(1, {pairs[0], singles[0], singles[1], singles[2]});
    return pack(0, {r[0], r[1], r[2], r[3], r[4]});
}

std::array<std::uint8_t, 5> five(const std::string& text) {
    std::array<std::uint8_t, 5> out{};
    // Cards sit at offsets 0, 3, 6, 9 and 12, separated by single spaces. value() throws on bad
    // text.
    for (int i = 0; i < 5; ++i) out[i] = parse_card(text.substr(3 * i, 2)).value();
    return out;
}

TEST(EvaluateFive, EveryHandMatchesTheDefinitionAndCategoryCounts) {
    std::array<long, 9> categories{};
    long mismatches = 0;
    std::array<std::uint8_t, 5> c{};
    // Strictly increasing indices visit each of the 2,598,960 five-card sets exactly once.
    for (c[0] = 0; c[0] < 52; ++c[0])
        for (c[1] = c[0] + 1; c[1] < 52; ++c[1])
            for (c[2] = c[1] + 1; c[2] < 52; ++c[2])
                for (c[3] = c[2] + 1; c[3] < 52; ++c[3])
                    for (c[4] = c[3] + 1; c[4] < 52; ++c[4]) {
                        const std::uint32_t v = evaluate_five(c);
                        // Only the first four mismatches are printed, but the counter keeps
                        // counting all of them.
                        if (v != reference_five(c) && ++mismatches < 5)
                            ADD_FAILURE() << std::hex << v << " vs " << reference_five(c);
                        ++categories[v >> 24];
                    }
    EXPECT_EQ(mismatches, 0);
    // Indexed by category (v >> 24), from high card (1,302,540) up to straight flush (40).
    EXPECT_EQ(categories, (std::array<long, 9>{1302540, 1098240, 123552, 54912, 10200, 5108, 3744, 624, 40}));
}

TEST(HandValue, SevenCardCategoryCountsOverEveryDeal) {
    // Best five of seven over all 133,784,560 seven-card sets, built up card
    // by card in suit-rank words.
    std::array<long, 9> categories{};
    // Each deeper loop ORs one more card bit into the word from the loop above, so each seven-card
    // word is built with a single OR at the innermost level.
    for (int a = 0; a < 52; ++a) {
        const std::uint64_t wa = suit_rank_bit(a);
        for (int b = a + 1; b < 52; ++b) {
            const std::uint64_t wb = wa | suit_rank_bit(b);
            for (int c = b + 1; c < 52; ++c) {
                const std::uint64_t wc = wb | suit_rank_bit(c);
                for (int d = c + 1; d < 52; ++d) {
                    const std::uint64_t wd = wc | suit_rank_bit(d);
                    for (int e = d + 1; e < 52; ++e) {
                        const std::uint64_t we = wd | suit_rank_bit(e);
                        for (int f = e + 1; f < 52; ++f) {
                            const std::uint64_t wf = we | suit_rank_bit(f);
                            for (int g = f + 1; g < 52; ++g) ++categories[evaluate_suit_ranks(wf | suit_rank_bit(g)) >> 24];
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(categories, (std::array<long, 9>{23294460, 58627800, 31433400, 6461620, 6180020, 4047644, 3473184,
                                               224848, 41584}));
}

TEST(EvaluateFive, WorkedValuesInAnyOrder) {
    // A worked example: "Ah Kh Qh 9h 7h" gives 0x5CBA750, which is category 5 followed by ranks
    // 12, 11, 10, 7 and 5.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"As Ks Qs Js Ts", 0x8C00000}, {"5c 4d 3h 2s Ac", 0x4300000}, {"Ah Ad Ac As Kh", 0x7CB0000},
        {"2c 2d 2h 3s 3c", 0x6010000}, {"Ah Kh Qh 9h 7h", 0x5CBA750}, {"7c 7d 7h 9s 2c", 0x3570000},
        {"9c 9d Kh Ks 2c", 0x2B70000}, {"9c 9d Kh Qs 2c", 0x17BA000}, {"Ac Kd 9h 7s 2c", 0xCB7500},
        {"6c 5d 4h 3s 2c", 0x4400000}, {"5h 4h 3h 2h Ah", 0x8300000}, {"Kc Kd 2h 2s Ac", 0x2B0C000},
    };
    for (const auto& [text, value] : cases) {
        auto cards = five(text);
        // Sorting first lets next_permutation visit all 120 orders of the five cards.
        std::sort(cards.begin(), cards.end());
        do {
            ASSERT_EQ(evaluate_five(cards), value) << text;
        } while (std::next_permutation(cards.begin(), cards.end()));
    }
}

TEST(EvaluateFive, OrderingEdges) {
    const auto v = [](const char* t) { return evaluate_five(five(t)); };
    // The wheel is the lowest straight but beats every three of a kind.
    EXPECT_LT(v("5c 4d 3h 2s Ac"), v("6c 5d 4h 3s 2c"));
    EXPECT_GT(v("5c 4d 3h 2s Ac"), v("Ac Ad Ah Ks Qc"));
    // Flushes and high cards that differ only in the fifth card differ in bits 4-7.
    EXPECT_EQ(v("Ah Kh Qh 9h 7h") ^ v("Ah Kh Qh 9h 6h"), (0x7u ^ 0x6u) << 4);
    EXPECT_EQ(v("Ac Kd 9h 7s 3c") ^ v("Ac Kd 9h 7s 2c"), (0x1u ^ 0x0u) << 4);
    // Kings and deuces against kings and deuces: only the kicker, an ace against a queen, decides.
    EXPECT_GT(v("Kc Kd 2h 2s Ac"), v("Kc Kd 2h 2s Qc"));
    // Suits never matter outside the flush test.
    EXPECT_EQ(v("Ac Kd 9h 7s 2c"), v("Ad Kc 9s 7h 2d"));
}

TEST(HandValue, BoardPlaysAndOnlyFirstSlotsCount) {
    BoardCards royal;
    royal.slots = five("As Ks Qs Js Ts");
    for (const char* hand : {"2c3d", "AhAd", "9s8s", "KhKd"})
        EXPECT_EQ(hand_value(parse_hands({hand})[0].combo, royal, 5), 0x8C00000u) << hand;

    BoardCards board;
    // All five slots are filled, but the last argument limits hand_value to the first n of them.
    board.slots = five("Kh 7c 2d Kd Ks");
    const Combo aces = parse_hands({"AcAd"})[0].combo;
    EXPECT_EQ(hand_value(aces, board, 3), 0x1CB5000u);  // aces, K 7 2 kickers
    EXPECT_EQ(hand_value(aces, board, 4), 0x2CB5000u);  // aces and kings, 7 kicker
    EXPECT_EQ(hand_value(aces, board, 5), 0x6BC0000u);  // kings full of aces
}

TEST(HandValue, EqualsBestSubsetOnRandomDeals) {
    // A fixed seed makes any failing trial reproducible.
    std::mt19937_64 rng(7);
    std::vector<std::uint8_t> deck(52);
    for (int i = 0; i < 52; ++i) deck[i] = static_cast<std::uint8_t>(i);
    for (int n : {3, 4, 5}) {
        for (int trial = 0; trial < 200000; ++trial) {
            // Partial shuffle of the first n + 2 cards.
            for (int i = 0; i < n + 2; ++i) std::swap(deck[i], deck[i + rng() % (52 - i)]);
            const Combo combo = make_combo(card_from_id(deck[0]), card_from_id(deck[1]));
            BoardCards board;
            for (int k = 0; k < n; ++k) board.slots[k] = deck[2 + k];
            std::uint32_t best = 0;
            const int m = n + 2;
            // Each subset of the m = n + 2 dealt cards is encoded as a bitmask, and only those
            // with five bits set are scored. For n = 3 there is one such subset; for n = 5 there
            // are C(7,5) = 21.
            for (unsigned pick = 0; pick < (1u << m); ++pick) {
                if (std::popcount(pick) != 5) continue;
                std::array<std::uint8_t, 5> sub{};
                int w = 0;
                for (int i = 0; i < m; ++i)
                    if (pick >> i & 1u) sub[w++] = deck[i];
                best = std::max(best, reference_five(sub));
            }
            ASSERT_EQ(hand_value(combo, board, n), best) << "n=" << n << " trial " << trial;
        }
    }
}

}  // namespace
}  // namespace tevlo
