/*
 * Builds ordered two-card combos and renders cards and combos as short text and debug strings,
 * with the rank*4+suit id deciding which of a combo's cards comes first.
 */
#include "poker/cards.h"

#include <fmt/format.h>

namespace tevlo {

Combo make_combo(Card a, Card b) {
    // Comparing ids orders by rank, then suit: 7h (id 22) and 7c (id 20) give 7c first.
    if (card_id(b) < card_id(a)) return Combo{{b, a}};
    return Combo{{a, b}};
}

char rank_char(std::uint8_t rank) {
    static constexpr char kRanks[] = "23456789TJQKA";
    return rank <= 12 ? kRanks[rank] : '2';
}

char suit_char(std::uint8_t suit) {
    static constexpr char kSuits[] = "cdhs";
    return suit <= 3 ? kSuits[suit] : 's';
}

std::string format_card(std::uint8_t id) {
    const Card c = card_from_id(id);
    return {rank_char(c.rank), suit_char(c.suit)};
}

std::string format_combo(const Combo& combo) {
    const Card& a = combo.cards[0];
    const Card& b = combo.cards[1];
    return {rank_char(a.rank), suit_char(a.suit), rank_char(b.rank), suit_char(b.suit)};
}

std::string card_debug(const Card& card) {
    return fmt::format("Card {{ rank: {}, suit: {} }}", card.rank, card.suit);
}

std::string combo_debug(const Combo& combo) {
    return fmt::format("Combo {{ cards: [{}, {}] }}", card_debug(combo.cards[0]), card_debug(combo.cards[1]));
}

}  // namespace tevlo
