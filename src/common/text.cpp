/*
 * Decodes and encodes UTF-8 one code point at a time, and builds validation, counting, trimming
 * and Latin-1 case mapping on that decoder. decode_utf8 turns any malformed, overlong, surrogate,
 * out-of-range or cut-off sequence into U+FFFD of length 1. Scanning loops therefore always
 * advance, and is_valid_utf8 can tell a fault from a real U+FFFD, which decodes with length 3.
 */
#include "common/text.h"

namespace tevlo {

CodePoint decode_utf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte's top bits give the length and its low bits the first payload; min is the
    // least value that length may carry, so a two-byte form of a value below 0x80 is rejected as
    // overlong.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2; cp = b0 & 0x1F; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3; cp = b0 & 0x0F; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4; cp = b0 & 0x07; min = 0x10000;
    } else {
        // A lone continuation byte, or a lead byte of 0xF8 and above, starts no sequence.
        return {0xFFFD, 1};
    }
    if (pos + len > text.size()) return {0xFFFD, 1};
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    // For example, E2 82 AC: cp starts at 2, becomes 0x82, then 0x20AC, which is at least 0x800
    // and no surrogate, so it returns length 3.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, len};
}

int hex_digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view text) {
    // A malformed byte decodes as U+FFFD of length 1; a real U+FFFD takes three.
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint cp = decode_utf8(text, pos);
        if (cp.value == 0xFFFD && cp.length == 1) return false;
        pos += cp.length;
    }
    return true;
}

std::size_t count_code_points(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += decode_utf8(text, pos).length) ++n;
    return n;
}

// Counts from the bytes alone without decoding, so its count holds for well-formed UTF-8; for
// example, a, U+20AC and U+1F600 count 1 + 1 + 2 = 4.
std::size_t utf16_length(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) ++n;  // a character's first byte
        if (b >= 0xF0) ++n;           // one beyond the basic plane takes two units
    }
    return n;
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const CodePoint cp = decode_utf8(text, begin);
        if (!is_white_space(cp.value)) break;
        begin += cp.length;
    }
    // Scan forward so multi-byte white space at the end is recognised whole.
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        const CodePoint cp = decode_utf8(text, pos);
        pos += cp.length;
        // end marks the byte after the last non-white code point; an all-white text leaves begin
        // at its size and returns an empty view.
        if (!is_white_space(cp.value)) end = pos;
    }
    return text.substr(begin, end - begin);
}

char32_t to_upper_first(char32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 0x20;
    if (cp == 0xB5) return 0x39C;           // micro sign -> Greek capital mu
    if (cp == 0xDF) return 'S';             // sharp s upper-cases to "SS"
    if (cp == 0xFF) return 0x178;
    // Latin-1 small letters 0xE0 to 0xFE sit 0x20 above their capitals; 0xF7 is excluded as it has
    // no case.
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
    return cp;
}

char32_t to_lower_first(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
    // Capitals 0xC0 to 0xDE map up by 0x20 likewise, except 0xD7, which has no case.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    return cp;
}

}  // namespace tevlo
