// The hand evaluator. A hand value is category << 24 followed by up to five
// rank nibbles (bits 20-23 first ... bits 4-7 fifth); a larger value is the
// better hand, equal values tie. Categories: 8 straight flush, 7 quads,
// 6 full house, 5 flush, 4 straight, 3 trips, 2 two pair, 1 pair, 0 high card.
//
// Internally the cards of a hand are gathered into one 64-bit "suit-rank word"
// (bit 16 * suit + rank), and the best five-card value of 5-7 cards is read off
// it directly with bit operations; this equals the maximum over all five-card
// subsets, with one 8192-entry table giving the top five ranks of a rank mask.
// Hot loops can build the board's word once and add two hole cards.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "poker/cards.h"

namespace tevlo {

inline constexpr std::uint64_t suit_rank_bit(std::uint8_t card_id) {
    return std::uint64_t{1} << ((card_id & 3u) * 16u + (card_id >> 2));
}

namespace eval_detail {

inline std::uint32_t top_index(std::uint32_t mask) { return 31u - static_cast<std::uint32_t>(std::countl_zero(mask)); }

// The five highest ranks of every 13-bit rank mask, packed into nibbles from
// bit 20 down.
extern const std::array<std::uint32_t, 8192> kTopFive;

// Packs the `count` highest ranks of `mask` into nibbles from bit 20 down.
inline std::uint32_t top_ranks(std::uint32_t mask, int count) {
    return kTopFive[mask] & (0xFFFFF0u << (4 * (5 - count)));
}

// Top rank of the highest straight in a 13-bit rank mask, or -1. The ace also
// counts below the deuce, so A-2-3-4-5 has top rank 3.
inline int straight_top(std::uint32_t ranks) {
    const std::uint32_t m = (ranks << 1) | ((ranks >> 12) & 1u);
    const std::uint32_t s = m & (m >> 1) & (m >> 2) & (m >> 3) & (m >> 4);
    return s ? static_cast<int>(top_index(s)) + 3 : -1;
}

}  // namespace eval_detail

// Best five-card value of the 5 to 7 distinct cards in `word`.
inline std::uint32_t evaluate_suit_ranks(std::uint64_t word) {
    using namespace eval_detail;
    const auto s0 = static_cast<std::uint32_t>(word & 0x1FFF);
    const auto s1 = static_cast<std::uint32_t>((word >> 16) & 0x1FFF);
    const auto s2 = static_cast<std::uint32_t>((word >> 32) & 0x1FFF);
    const auto s3 = static_cast<std::uint32_t>((word >> 48) & 0x1FFF);
    const std::uint32_t ranks = s0 | s1 | s2 | s3;

    // With at most seven cards a flush excludes quads and full houses.
    std::uint32_t flush = 0;
    for (std::uint32_t s : {s0, s1, s2, s3})
        if (std::popcount(s) >= 5) flush = s;
    if (flush) {
        const int top = straight_top(flush);
        if (top >= 0) return (8u << 24) | (static_cast<std::uint32_t>(top) << 20);
        return (5u << 24) | top_ranks(flush, 5);
    }

    const std::uint32_t quads = s0 & s1 & s2 & s3;
    if (quads) {
        const std::uint32_t q = top_index(quads);
        return (7u << 24) | (q << 20) | (top_ranks(ranks & ~(1u << q), 1) >> 4);
    }
    const std::uint32_t pairs = (s0 & s1) | (s2 & s3) | ((s0 | s1) & (s2 | s3));  // rank held twice or more
    const std::uint32_t trips = (s0 & s1 & (s2 | s3)) | (s2 & s3 & (s0 | s1));     // three times or more
    if (trips) {
        const std::uint32_t t = top_index(trips);
        const std::uint32_t rest = pairs & ~(1u << t);
        if (rest) return (6u << 24) | (t << 20) | (top_index(rest) << 16);
    }
    const int straight = straight_top(ranks);
    if (straight >= 0) return (4u << 24) | (static_cast<std::uint32_t>(straight) << 20);
    if (trips) {
        const std::uint32_t t = top_index(trips);
        return (3u << 24) | (t << 20) | (top_ranks(ranks & ~(1u << t), 2) >> 4);
    }
    if (pairs) {
        const std::uint32_t p1 = top_index(pairs);
        const std::uint32_t rest = pairs & ~(1u << p1);
        if (rest) {
            const std::uint32_t p2 = top_index(rest);
            return (2u << 24) | (p1 << 20) | (p2 << 16) |
                   (top_ranks(ranks & ~((1u << p1) | (1u << p2)), 1) >> 8);
        }
        return (1u << 24) | (p1 << 20) | (top_ranks(ranks & ~(1u << p1), 3) >> 4);
    }
    return top_ranks(ranks, 5);
}

// Value of exactly five card ids, in any order.
std::uint32_t evaluate_five(const std::array<std::uint8_t, 5>& cards);

// Best value of the two hole cards with the first n board slots (n = 3, 4, 5):
// the largest evaluate_five over all five-card subsets. Empty slots are ignored.
std::uint32_t hand_value(const Combo& combo, const BoardCards& board, int n);

}  // namespace tevlo
