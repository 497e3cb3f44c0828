// The cards a multi-street solve deals and, for every combination of cards
// dealt so far (a context), the combos of each player that are still live,
// with their hand strengths once the board is complete.
//
// Contexts: level 0 has one (the first street's board); level 1 one per
// first-deal card d; level 2 (flop solve) one per (d, r), numbered
// d * second_count + r. Walks keep one entry per live combo of the context,
// in combo order; `parent` links an entry to its place in the context above.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "poker/cards.h"

namespace tevlo {

// One player's combos (board-filtered, in input order).
struct PlayerCombos {
    std::vector<std::array<std::uint8_t, 2>> cards;  // card ids
    std::vector<std::uint16_t> pair_id;              // 0..1325, equal for equal cards
    std::vector<double> weight;
};

// One entry of a context's showdown sweep: both players' live entries in order
// of hand strength, with what the sweep reads of each inline.
struct SweepEntry {
    std::uint16_t index = 0;  // the entry in its player's list
    std::uint8_t card0 = 0;
    std::uint8_t card1 = 0;
    std::uint16_t pair = 0;   // the two cards' pair_index
    std::int16_t same = -1;   // the opponent's entry with the same cards, or -1
    std::uint8_t villain = 0; // 1 for a villain entry
    std::uint8_t group_end = 0;  // 1 when the next entry is stronger (or none follows)
};

// One player's live combos at every context of one level.
struct LevelLive {
    std::vector<std::uint32_t> start;    // contexts + 1
    std::vector<std::uint16_t> parent;   // entry in the parent context (level 0: the combo)
    std::vector<std::uint16_t> combo;    // the combo's index among the player's combos
    // While the contexts are built (last level only; released once the
    // showdown sweeps hold them): hand values on the complete board, and per
    // context the entries by ascending strength.
    std::vector<std::uint32_t> strength;
    std::vector<std::uint16_t> order;
    std::vector<std::array<std::uint8_t, 2>> cards;  // per entry, the combo's cards
    std::vector<std::uint16_t> pair;  // per entry, the cards' pair_index
    // Per entry, the opponent's entry at the same context holding the same
    // cards, or -1; empty when some combo is listed twice (`repeated`).
    std::vector<std::int16_t> same;

    std::uint32_t offset(std::uint64_t ctx) const { return start[ctx]; }
    std::uint32_t count(std::uint64_t ctx) const { return start[ctx + 1] - start[ctx]; }
};

// How the cards of one deal are averaged for a pair of hands that can meet:
// uniformly over the listed cards that neither hand holds. A full deck leaves
// the same count for every pair (`divisor`); a given card list leaves
// list_size - a - b, where a and b count the listed cards each hand holds.
struct DealWeights {
    bool by_class = false;
    double divisor = 1.0;
    std::uint64_t list_size = 0;
    std::vector<std::uint8_t> hero_class;     // per combo: list entries it holds
    std::vector<std::uint8_t> villain_class;  // per combo

    // 1 / (list_size - a - b), 0 when no card is left.
    double pair_factor(std::uint32_t a, std::uint32_t b) const {
        const double n = static_cast<double>(list_size) - a - b;
        return n > 0.0 ? 1.0 / n : 0.0;
    }
};

// Where each context's table rows lie when the tables keep the rows of one
// context of each suit-symmetric class only (the discounted method's suit
// classes): a class's contexts read their representative's rows, each live
// entry through the entry of the representative it is the image of. Empty
// (the default): every context has rows of its own, in order.
struct TableLayout {
    // Per level and context: its class representative.
    std::array<std::vector<std::uint32_t>, 3> rep;
    // Per level and side, per context: the representatives' live entries
    // before its rows (a context's is its representative's); per live entry,
    // the representative's entry it reads; and the live entries stored.
    std::array<std::vector<std::uint64_t>, 3> hero_start, villain_start;
    std::array<std::vector<std::uint16_t>, 3> hero_entry, villain_entry;
    std::array<std::uint64_t, 3> hero_stored{}, villain_stored{};

    bool active(std::uint8_t level) const { return !rep[level].empty(); }
    const std::vector<std::uint64_t>& start(bool hero, std::uint8_t level) const {
        return hero ? hero_start[level] : villain_start[level];
    }
    const std::vector<std::uint16_t>& entry(bool hero, std::uint8_t level) const {
        return hero ? hero_entry[level] : villain_entry[level];
    }
};

struct DealContexts {
    std::uint8_t levels = 0;  // 3 for a flop solve, 2 for a turn solve
    std::vector<std::uint8_t> board;        // the first street's board
    std::vector<std::uint8_t> first_cards;  // dealt at the first Chance level
    std::vector<std::vector<std::uint8_t>> second_cards;  // per first card (flop solve)
    std::uint64_t second_count = 0;
    PlayerCombos hero;
    PlayerCombos villain;
    // A player lists some combo more than once: the pairs holding the same
    // cards are then summed by pair of cards, else read through `same`.
    bool repeated = false;
    std::array<LevelLive, 3> hero_live;
    std::array<LevelLive, 3> villain_live;
    std::array<DealWeights, 3> deal;  // [1] first deal, [2] second deal
    // Last level: per context (at sweep_start[ctx]) the showdown sweep.
    std::vector<std::uint32_t> sweep_start;
    std::vector<SweepEntry> sweep;
    // Set before tables are made that keep one context of each class.
    TableLayout layout;

    std::uint64_t contexts(std::uint8_t level) const {
        return level == 0 ? 1 : level == 1 ? first_cards.size() : first_cards.size() * second_count;
    }
    const LevelLive& live(bool hero_side, std::uint8_t level) const {
        return hero_side ? hero_live[level] : villain_live[level];
    }
    // The cards of one context's board.
    std::vector<std::uint8_t> board_of(std::uint8_t level, std::uint64_t ctx) const;
};

// 0..1325 for two different card ids (order does not matter).
std::uint16_t pair_index(std::uint8_t a, std::uint8_t b);

PlayerCombos player_combos(std::span<const Combo> combos, std::span<const double> weights);

// A flop solve: every card not on the three-card board as turn card, every
// other one as river card, both in card order.
DealContexts build_flop_deals(std::span<const std::uint8_t> board, PlayerCombos hero, PlayerCombos villain);

// A turn solve: the river cards in the given order (none on the board); the
// deal is averaged by card classes unless the list is every card left.
DealContexts build_turn_deals(std::span<const std::uint8_t> board, std::span<const std::uint8_t> river_cards,
                              PlayerCombos hero, PlayerCombos villain);

// Bytes the contexts of a flop (levels = 3) or turn solve hold, estimated
// from the combo counts before building them.
std::uint64_t deal_context_bytes(std::uint64_t hero_combos, std::uint64_t villain_combos,
                                 std::uint64_t first_cards, std::uint64_t second_count);

}  // namespace tevlo
