/*
 * Builds the table of top five ranks per rank mask at compile time and defines the two out-of-line
 * evaluators. Both fold card ids into a suit-rank word and pass it to evaluate_suit_ranks.
 */
#include "poker/hand_eval.h"

namespace tevlo {

namespace eval_detail {
namespace {

constexpr std::array<std::uint32_t, 8192> make_top_five() {
    std::array<std::uint32_t, 8192> table{};
    for (std::uint32_t mask = 0; mask < 8192; ++mask) {
        std::uint32_t out = 0;
        int k = 0;
        for (int r = 12; r >= 0 && k < 5; --r) {
            if (mask >> r & 1u) {
                // Ranks go in from the highest down, so the mask of ranks 12, 9 and 3 gives 12<<20
                // | 9<<16 | 3<<12. Nibbles with no rank to fill them stay zero.
                out |= static_cast<std::uint32_t>(r) << (20 - 4 * k);
                ++k;
            }
        }
        table[mask] = out;
    }
    return table;
}

}  // namespace

constinit const std::array<std::uint32_t, 8192> kTopFive = make_top_five();

}  // namespace eval_detail

std::uint32_t evaluate_five(const std::array<std::uint8_t, 5>& cards) {
    std::uint64_t word = 0;
    for (std::uint8_t id : cards)
        if (id < 52) word |= suit_rank_bit(id);
    return evaluate_suit_ranks(word);
}

std::uint32_t hand_value(const Combo& combo, const BoardCards& board, int n) {
    std::uint64_t word = suit_rank_bit(card_id(combo.cards[0])) | suit_rank_bit(card_id(combo.cards[1]));
    // Clamping n to 0..5 keeps the loop inside the five board slots.
    const int count = n < 0 ? 0 : (n > 5 ? 5 : n);
    for (int k = 0; k < count; ++k) {
        const std::uint8_t id = board.slots[k];
        word |= id < 52 ? suit_rank_bit(id) : 0;
    }
    return evaluate_suit_ranks(word);
}

}  // namespace tevlo
