// Card and hand strings: parsing, board removal, hand classes.
//
// The parsers report each rejected entry with one "?? ..." line on standard
// output and leave it out; nothing here fails otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "poker/cards.h"

namespace tevlo {

// "As" -> 51. Trimmed first; characters after the second are ignored. Ranks are
// upper case only, suits either case.
std::optional<std::uint8_t> parse_card(std::string_view text);

// Accepted four-character hand strings in input order; duplicates are kept.
std::vector<ParsedHand> parse_hands(std::vector<std::string> hands);

// True when parse_hands would accept the entry: after trimming, two different
// cards such as AsKd.
bool is_hand_text(std::string_view entry);

// The combos parse_hands would accept that hold no card of a filled board
// slot, in input order; no console lines.
std::vector<Combo> dealt_combos(std::span<const std::string> hands, const BoardCards& board);

// Drops every hand holding a card of a filled board slot; order kept.
std::vector<ParsedHand> remove_board_blocked(std::vector<ParsedHand> hands, const BoardCards& board);

// Range weights of `count` combos, matched by position in the parsed,
// board-filtered list: entry i of the list when present (negative or not a
// number gives 0), else 1.0.
std::vector<double> combo_weights(std::span<const double> given, std::size_t count);

// "AsKs" -> "AKs", "KsAd" -> "AKo", "7c7d" -> "77"; texts of fewer than four
// characters come back unchanged. Ranks and suits are not validated.
std::string hand_class(std::string_view text);

// One step of the scan for deuce pairs without the deuce of diamonds: the next
// text at or after `cursor` that, lower-cased, holds '2' at least twice and no
// "2d". Moves `cursor` past the hit; nullopt at the end of the list.
struct DeuceHit {
    std::size_t position = 0;
    std::string_view text;
};
std::optional<DeuceHit> next_unblocked_deuces(std::span<const std::string> texts, std::size_t& cursor);

}  // namespace tevlo
