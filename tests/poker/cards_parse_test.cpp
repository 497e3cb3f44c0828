/*
 * Tests the card and hand text parsers and the helpers built on them. parse_card maps two
 * characters to an id equal to rank times four plus suit, with clubs 0, diamonds 1, hearts 2 and
 * spades 3, as the numbers in the cases show. parse_hands keeps valid two-card entries and prints
 * one line for the first fault of each rejected entry. The rest cover remove_board_blocked,
 * formatting, hand classes and the cursor-driven next_unblocked_deuces. Stdout is captured around
 * parser calls so printed rejection lines are compared exactly.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "poker/cards.h"
#include "poker/hand_parse.h"

namespace tevlo {
namespace {

// value() throws std::bad_optional_access if the text does not parse, so this helper is only given
// known-good card text.
std::uint8_t id(const char* text) { return parse_card(text).value(); }

TEST(ParseCard, ValuesAndRejectionLines) {
    struct Case {
        const char* text;
        std::optional<std::uint8_t> card;
        const char* line;  // what is printed on standard output
    };
    // Worked ids: "Kd" is 11 * 4 + 1 = 45 and "Th" is 8 * 4 + 2 = 34. Trailing characters and
    // surrounding whitespace are tolerated ("AsX", "  Th\t"), and an upper-case suit is accepted
    // ("9S" is 31). Only too-short text and a bad suit print a line; the other failures stay
    // silent.
    const Case cases[] = {
        {"As", 51, ""},
        {"2c", 0, ""},
        {"Kd", 45, ""},
        {"AsX", 51, ""},
        {"  Th\t", 34, ""},
        {"9S", 31, ""},
        {" kd", std::nullopt, ""},   // lower-case rank: silent
        {"1c", std::nullopt, ""},
        {"\u00e9", std::nullopt, ""},  // a single two-byte character
        {"A", std::nullopt, "?? Invalid card string (too short): \"A\"\n"},
        {" A\n", std::nullopt, "?? Invalid card string (too short): \" A\\n\"\n"},
        {"", std::nullopt, "?? Invalid card string (too short): \"\"\n"},
        {"Ax", std::nullopt, "?? Invalid suit char: 'x'\n"},
        {"A'", std::nullopt, "?? Invalid suit char: '\\''\n"},
        {"A\u00e9", std::nullopt, "?? Invalid suit char: '\u00e9'\n"},
    };
    for (const auto& c : cases) {
        // Capture starts before each call and ends after it, so each case's output is checked on
        // its own; an empty expected line asserts that nothing was printed.
        testing::internal::CaptureStdout();
        const auto got = parse_card(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.text;
        EXPECT_EQ(got, c.card) << c.text;
    }
}

TEST(ParseHands, AcceptsValidEntriesAndReportsFirstFaultOfEachOther) {
    testing::internal::CaptureStdout();
    // " AsKd " is trimmed and kept, and "KdAs" is kept. Each of the other four prints exactly one
    // line: rank for "asKd", length for "AsK", duplicate for "AsAs" and suit for "AsKx".
    const auto hands = parse_hands({" AsKd ", "asKd", "AsK", "AsAs", "AsKx", "KdAs"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "?? Invalid rank: a\n"
              "?? Invalid hand length: AsK\n"
              "?? Invalid hand (duplicate card): AsAs\n"
              "?? Invalid suit in hand: AsKx\n");
    ASSERT_EQ(hands.size(), 2u);
    EXPECT_EQ(hands[0].text, "AsKd");
    EXPECT_EQ(hands[1].text, "KdAs");
    // Both entries hold their cards in the same order, lower id first: Kd (45), then As (51). Only
    // the kept text differs.
    for (const auto& h : hands) {
        EXPECT_EQ(card_id(h.combo.cards[0]), id("Kd"));
        EXPECT_EQ(card_id(h.combo.cards[1]), id("As"));
    }
}

TEST(ParseHands, OtherFaultsAndOrdering) {
    testing::internal::CaptureStdout();
    // Characters outside plain ASCII are rejected before any rank check. Ranks are checked before
    // suits: in "K9ss" the third character 's' is reported as a rank even though the second, '9',
    // is no suit.
    const auto hands = parse_hands({"AhKH", "A\u00e91", "Ksxs", "K9ss", "AsKdQc", "", "7d7c", "Tx9q"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "?? Invalid hand chars: A\u00e91\n"
              "?? Invalid rank: x\n"
              "?? Invalid rank: s\n"
              "?? Invalid hand length: AsKdQc\n"
              "?? Invalid hand length: \n"
              "?? Invalid suit in hand: Tx9q\n");
    ASSERT_EQ(hands.size(), 2u);
    EXPECT_EQ(hands[0].text, "AhKH");  // upper-case suit accepted and kept
    EXPECT_EQ(format_combo(hands[0].combo), "KhAh");
    EXPECT_EQ(format_combo(hands[1].combo), "7c7d");  // equal ranks: lower suit first
    EXPECT_TRUE(parse_hands({}).empty());
}

// Collects the kept entries' texts in order, so results compare as plain string lists.
std::vector<std::string> texts(const std::vector<ParsedHand>& hands) {
    std::vector<std::string> out;
    for (const auto& h : hands) out.push_back(h.text);
    return out;
}

TEST(RemoveBoardBlocked, DropsHandsTouchingFilledSlots) {
    // The repeated "KsQs" shows that duplicates survive and order is preserved. With Ah, 7c and 2c
    // filled, AhKd is dropped for Ah, and 2c3d and Ad2c for 2c. kNoCard marks the empty slots.
    const auto range = parse_hands({"AhKd", "2c3d", "KsQs", "KsQs", "3c2d", "Ad2c"});
    BoardCards board;
    board.slots = {id("Ah"), id("7c"), id("2c"), kNoCard, kNoCard};
    EXPECT_EQ(texts(remove_board_blocked(range, board)), (std::vector<std::string>{"KsQs", "KsQs", "3c2d"}));

    // 2c on the board blocks like any other card.
    BoardCards deuce;
    deuce.slots[0] = id("2c");
    EXPECT_EQ(texts(remove_board_blocked(range, deuce)),
              (std::vector<std::string>{"AhKd", "KsQs", "KsQs", "3c2d"}));

    EXPECT_EQ(texts(remove_board_blocked(range, BoardCards{})), texts(range));
}

TEST(RemoveBoardBlocked, DeuceOfClubsOnBoardRemovesEveryComboHoldingIt) {
    std::vector<std::string> all;
    // Every one of the 1326 two-card combos, in id order. Exactly 51 of them contain card 0 (2c).
    for (int a = 0; a < 52; ++a)
        for (int b = a + 1; b < 52; ++b)
            all.push_back(format_combo(make_combo(card_from_id(a), card_from_id(b))));
    BoardCards board;
    board.slots = {0, kNoCard, kNoCard, kNoCard, kNoCard};
    const auto kept = remove_board_blocked(parse_hands(all), board);
    EXPECT_EQ(kept.size(), 1326u - 51u);
    // Cards are held lower id first, so a combo containing id 0 would show it in position 0;
    // checking cards[0] alone is enough.
    for (const auto& h : kept) EXPECT_NE(card_id(h.combo.cards[0]), 0) << h.text;
}

TEST(CardText, FormsOfCardsAndCombos) {
    const Combo c = parse_hands({"AsKd"})[0].combo;
    EXPECT_EQ(format_combo(c), "KdAs");
    // The debug form shows rank and suit indexes: K is rank 11 on suit 1 (d), and A is rank 12 on
    // suit 3 (s).
    EXPECT_EQ(combo_debug(c), "Combo { cards: [Card { rank: 11, suit: 1 }, Card { rank: 12, suit: 3 }] }");
    EXPECT_EQ(format_card(0), "2c");
    EXPECT_EQ(format_card(51), "As");
    EXPECT_EQ(format_combo(Combo{{Card{13, 4}, Card{12, 0}}}), "2sAc");  // out-of-range values
    // Every id survives a round trip through format_card and parse_card.
    for (std::uint8_t i = 0; i < 52; ++i) EXPECT_EQ(parse_card(format_card(i)), i);
}

TEST(HandClass, Table) {
    // The higher rank comes first, 's' marks one suit, 'o' two suits and a pair has no letter.
    // Lower-case ranks are upper-cased ("tsjs" gives "JTs"), and "H" counts as the same suit as
    // "h". Characters past the fourth are ignored, two-character input yields just the ranks, and
    // unknown letters appear upper-cased, as in "AXs".
    const std::pair<const char*, const char*> cases[] = {
        {"AsKs", "AKs"}, {"KsAd", "AKo"}, {"7c7d", "77"},  {"9hTd", "T9o"}, {"tsjs", "JTs"},
        {"AK", "AK"},    {"", ""},        {"2h3H", "32s"}, {"AsKsQs", "AKs"}, {"xsAs", "AXs"},
        {"xsys", "XYs"}, {"KdKd", "KK"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(hand_class(in), out) << in;
}

TEST(NextUnblockedDeuces, YieldsDeucePairsWithoutTheDiamond) {
    // Only entries made of two deuces without the diamond match, in either case: "2h2S" matches,
    // while "2d2s" and "2D2c" are skipped.
    const std::vector<std::string> list = {"2c2h", "2d2s", "AsKd", "2h2S", "2D2c", "As2c"};
    std::size_t cursor = 0;
    std::vector<std::pair<std::size_t, std::string>> hits;
    while (auto hit = next_unblocked_deuces(list, cursor)) hits.emplace_back(hit->position, std::string(hit->text));
    EXPECT_EQ(hits, (std::vector<std::pair<std::size_t, std::string>>{{0, "2c2h"}, {3, "2h2S"}}));
    // Once the list is exhausted, further calls keep returning nothing.
    EXPECT_FALSE(next_unblocked_deuces(list, cursor));
}

}  // namespace
}  // namespace tevlo
