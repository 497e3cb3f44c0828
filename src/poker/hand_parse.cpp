/*
 * Turns card and hand text into card ids (rank * 4 + suit, with deuce 0 to ace 12 and suits c, d,
 * h, s as 0-3) and combos. hand_fault is shared by parse_hands, is_hand_text, dealt_combos and
 * combo_of, so all of them accept the same entries. Only parse_hands prints a line for each
 * rejected entry. The remaining functions filter by board, clean weights, name hand classes and
 * scan texts for deuces.
 */
#include "poker/hand_parse.h"

#include <algorithm>
#include <cmath>

#include "common/console.h"
#include "common/format.h"
#include "common/text.h"

namespace tevlo {
namespace {

std::optional<std::uint8_t> rank_value(char32_t c) {
    switch (c) {
        case '2': return 0;
        case '3': return 1;
        case '4': return 2;
        case '5': return 3;
        case '6': return 4;
        case '7': return 5;
        case '8': return 6;
        case '9': return 7;
        case 'T': return 8;
        case 'J': return 9;
        case 'Q': return 10;
        case 'K': return 11;
        case 'A': return 12;
        default: return std::nullopt;
    }
}

std::optional<std::uint8_t> suit_value(char32_t c) {
    switch (c) {
        case 'c': case 'C': return 0;
        case 'd': case 'D': return 1;
        case 'h': case 'H': return 2;
        case 's': case 'S': return 3;
        default: return std::nullopt;
    }
}

// Gives the index in ace-to-deuce order, so a smaller value is a higher rank. Unknown characters
// get 99 and sort after every rank.
std::size_t class_position(char32_t rank) {
    static constexpr std::string_view kOrder = "AKQJT98765432";
    // Code points of 0x80 and above are never narrowed to char, so they cannot match by their low
    // byte.
    const std::size_t pos = rank < 0x80 ? kOrder.find(static_cast<char>(rank)) : std::string_view::npos;
    return pos == std::string_view::npos ? 99 : pos;
}

}  // namespace

std::optional<std::uint8_t> parse_card(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    // The size is counted in bytes after trimming.
    if (t.size() < 2) {
        console_out("?? Invalid card string (too short): " + quote_str(text));
        return std::nullopt;
    }
    const CodePoint first = decode_utf8(t, 0);
    if (first.length >= t.size()) return std::nullopt;  // one multi-byte character
    const CodePoint second = decode_utf8(t, first.length);
    const auto rank = rank_value(first.value);
    if (!rank) return std::nullopt;
    const auto suit = suit_value(second.value);
    if (!suit) {
        console_out("?? Invalid suit char: " + quote_char(second.value));
        return std::nullopt;
    }
    // For example "Td" is rank 8 and suit 1, which gives 8 * 4 + 1 = 33.
    return static_cast<std::uint8_t>(*rank * 4 + *suit);
}

namespace {

enum class HandFault : std::uint8_t { None, Length, Chars, FirstRank, SecondRank, Suit, SameCard };

// Why a trimmed hand string is not a combo, or None.
HandFault hand_fault(std::string_view t) {
    // The length is counted in bytes before the character check. A non-ASCII string of exactly
    // four bytes reports Chars, and any other non-ASCII string reports Length.
    if (t.size() != 4) return HandFault::Length;
    if (std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return HandFault::Chars;
    // The order of the checks decides which fault is reported: first rank, then second rank, then
    // either suit.
    if (!rank_value(t[0])) return HandFault::FirstRank;
    if (!rank_value(t[2])) return HandFault::SecondRank;
    if (!suit_value(t[1]) || !suit_value(t[3])) return HandFault::Suit;
    // Only an identical rank and suit counts as the same card, as in "AsAs". "AsAh" passes.
    if (rank_value(t[0]) == rank_value(t[2]) && suit_value(t[1]) == suit_value(t[3])) return HandFault::SameCard;
    return HandFault::None;
}

// The combo of a trimmed hand string without fault.
Combo combo_of(std::string_view t) {
    // Must only get strings for which hand_fault returned None, since the optionals are
    // dereferenced unchecked.
    return make_combo(Card{*rank_value(t[0]), *suit_value(t[1])}, Card{*rank_value(t[2]), *suit_value(t[3])});
}

}  // namespace

std::vector<ParsedHand> parse_hands(std::vector<std::string> hands) {
    std::vector<ParsedHand> out;
    out.reserve(hands.size());
    for (std::string& entry : hands) {
        // The view points into entry, so it has to be used up before the swap below releases that
        // string.
        const std::string_view t = trim_white_space(entry);
        switch (hand_fault(t)) {
            case HandFault::Length: console_outf("?? Invalid hand length: {}", t); break;
            case HandFault::Chars: console_outf("?? Invalid hand chars: {}", t); break;
            // Only the offending character is printed, not the whole entry.
            case HandFault::FirstRank: console_outf("?? Invalid rank: {}", t[0]); break;
            case HandFault::SecondRank: console_outf("?? Invalid rank: {}", t[2]); break;
            case HandFault::Suit: console_outf("?? Invalid suit in hand: {}", t); break;
            case HandFault::SameCard: console_outf("?? Invalid hand (duplicate card): {}", t); break;
            // The stored text is a copy of the trimmed view, so it outlives the released entry.
            case HandFault::None: out.push_back(ParsedHand{std::string(t), combo_of(t)}); break;
        }
        // Swapping with an empty string also frees the capacity, which clear would keep.
        std::string().swap(entry);  // the entry is released once read
    }
    return out;
}

bool is_hand_text(std::string_view entry) { return hand_fault(trim_white_space(entry)) == HandFault::None; }

std::vector<Combo> dealt_combos(std::span<const std::string> hands, const BoardCards& board) {
    // Slot ids of 52 or more are treated as empty and block nothing.
    std::uint64_t blocked = 0;
    for (std::uint8_t id : board.slots)
        if (id < 52) blocked |= card_bit(id);
    std::vector<Combo> out;
    for (const std::string& entry : hands) {
        const std::string_view t = trim_white_space(entry);
        if (hand_fault(t) != HandFault::None) continue;
        const Combo c = combo_of(t);
        if ((combo_mask(c) & blocked) == 0) out.push_back(c);
    }
    return out;
}

std::vector<ParsedHand> remove_board_blocked(std::vector<ParsedHand> hands, const BoardCards& board) {
    std::uint64_t blocked = 0;
    for (std::uint8_t id : board.slots)
        if (id < 52) blocked |= card_bit(id);
    // erase_if removes the hands in place and keeps the rest in their order.
    std::erase_if(hands, [blocked](const ParsedHand& h) { return (combo_mask(h.combo) & blocked) != 0; });
    return hands;
}

std::vector<double> combo_weights(std::span<const double> given, std::size_t count) {
    // Positions past the end of given default to 1.0, and given entries beyond count are ignored.
    // For example given {0.5, NaN, -2} with count 4 gives {0.5, 0, 0, 1}.
    std::vector<double> w(count, 1.0);
    for (std::size_t i = 0; i < count && i < given.size(); ++i) {
        const double x = given[i];
        w[i] = (std::isnan(x) || x < 0.0) ? 0.0 : x;
    }
    return w;
}

std::string hand_class(std::string_view text) {
    std::vector<char32_t> chars;
    // Reads at most four code points, so a multi-byte character counts as one.
    for (std::size_t pos = 0; pos < text.size() && chars.size() < 4;) {
        const CodePoint cp = decode_utf8(text, pos);
        chars.push_back(cp.value);
        pos += cp.length;
    }
    if (chars.size() < 4) return std::string(text);
    const char32_t rank1 = to_upper_first(chars[0]);
    const char32_t suit1 = to_lower_first(chars[1]);
    const char32_t rank2 = to_upper_first(chars[2]);
    const char32_t suit2 = to_lower_first(chars[3]);
    std::string out;
    // A pair never gets an s or o suffix, whatever its suits.
    if (rank1 == rank2) {
        append_utf8(out, rank1);
        append_utf8(out, rank2);
        return out;
    }
    // For "KsAd", K is at position 1 and A at position 0, so the ace goes first: "AK" plus 'o'. On
    // equal positions the first character stays first.
    const bool first_high = class_position(rank1) <= class_position(rank2);
    append_utf8(out, first_high ? rank1 : rank2);
    append_utf8(out, first_high ? rank2 : rank1);
    out += suit1 == suit2 ? 's' : 'o';
    return out;
}

std::optional<DeuceHit> next_unblocked_deuces(std::span<const std::string> texts, std::size_t& cursor) {
    for (; cursor < texts.size(); ++cursor) {
        std::string lower;
        for (std::size_t pos = 0; pos < texts[cursor].size();) {
            const CodePoint cp = decode_utf8(texts[cursor], pos);
            append_utf8(lower, to_lower_first(cp.value));
            pos += cp.length;
        }
        // Counts '2' anywhere in the lowered text, so "2c2h" counts two.
        const auto deuces = std::count(lower.begin(), lower.end(), '2');
        // The "2d" search covers the whole text, so "2c2d" is skipped and "2c2h" is a hit.
        if (deuces >= 2 && lower.find("2d") == std::string::npos) {
            DeuceHit hit{cursor, texts[cursor]};
            // The cursor is moved past the hit so the next call resumes after it. The hit's text
            // views the caller's string and stays valid only as long as texts does.
            ++cursor;
            return hit;
        }
    }
    return std::nullopt;
}

}  // namespace tevlo
