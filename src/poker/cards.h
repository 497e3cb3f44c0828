// Cards, combos and boards, and their text forms.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tevlo {

// rank 0-12 stands for 2..A, suit 0-3 for c, d, h, s. As one byte its card id
// is rank * 4 + suit (2c = 0 ... As = 51).
struct Card {
    std::uint8_t rank = 0;
    std::uint8_t suit = 0;
};

// Two different hole cards, the lower first (rank, then suit).
struct Combo {
    std::array<Card, 2> cards{};
};

// One accepted range entry: the trimmed text as typed and its combo.
struct ParsedHand {
    std::string text;
    Combo combo;
};

// Marks an empty board slot. Distinct from every card id, 2c (0) included.
inline constexpr std::uint8_t kNoCard = 0xFF;

// Five board slots in board order; slot k holds a card id or kNoCard.
struct BoardCards {
    std::array<std::uint8_t, 5> slots{kNoCard, kNoCard, kNoCard, kNoCard, kNoCard};
};

inline constexpr std::uint8_t card_id(Card c) { return static_cast<std::uint8_t>(c.rank * 4 + c.suit); }
inline constexpr Card card_from_id(std::uint8_t id) {
    return Card{static_cast<std::uint8_t>(id / 4), static_cast<std::uint8_t>(id % 4)};
}

// Bit (card id) of a 64-bit card mask.
inline constexpr std::uint64_t card_bit(std::uint8_t id) { return std::uint64_t{1} << id; }
inline constexpr std::uint64_t combo_mask(const Combo& c) {
    return card_bit(card_id(c.cards[0])) | card_bit(card_id(c.cards[1]));
}

// Builds the combo of two different cards, lower card first.
Combo make_combo(Card a, Card b);

// 'A' for rank 12, 's' for suit 3; out-of-range values print as '2' and 's'.
char rank_char(std::uint8_t rank);
char suit_char(std::uint8_t suit);

// Two-character card text with a lower-case suit ("Kd").
std::string format_card(std::uint8_t card_id);

// Four-character combo text, lower card first: the combo of AsKd is "KdAs".
std::string format_combo(const Combo& combo);

// Structured diagnostic forms:
// "Card { rank: 11, suit: 1 }" and "Combo { cards: [Card { ... }, Card { ... }] }".
std::string card_debug(const Card& card);
std::string combo_debug(const Combo& combo);

}  // namespace tevlo
