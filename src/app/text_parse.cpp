/*
 * Turns raw bytes from other programs and the heads of files into text and numbers. utf8_lossy
 * walks the input with valid_sequence_length, copying each well-formed sequence whole; for each
 * maximal invalid subpart it writes one replacement sequence and skips the bytes of that subpart.
 * parse_decimal_f64 handles the sign and the inf/nan words itself and checks the remaining syntax
 * with is_decimal_literal. Only then does it call strtod_l, in a C locale created once. parse_u32
 * adds up digits in 64 bits, so going past 32 bits is caught at the digit that does it.
 */
#include "app/text_parse.h"

#include "common/text.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace tevlo {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in_range(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Length of the valid sequence starting at `i`, or 0 with `bad` set to the
// number of bytes forming the maximal invalid subpart.
std::size_t valid_sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // A byte below 0x80 is a one-byte sequence of its own.
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    // lo and hi bound only the first continuation byte. The lead bytes E0, ED, F0 and F4 narrow
    // that range, which rules out overlong forms, surrogates and code points above the Unicode
    // maximum.
    unsigned char lo = 0x80, hi = 0xBF;
    if (in_range(b0, 0xC2, 0xDF)) {
        need = 1;
    } else if (b0 == 0xE0) {
        need = 2, lo = 0xA0;
    } else if (in_range(b0, 0xE1, 0xEC) || b0 == 0xEE || b0 == 0xEF) {
        need = 2;
    } else if (b0 == 0xED) {
        need = 2, hi = 0x9F;
    } else if (b0 == 0xF0) {
        need = 3, lo = 0x90;
    } else if (in_range(b0, 0xF1, 0xF3)) {
        need = 3;
    } else if (b0 == 0xF4) {
        need = 3, hi = 0x8F;
    } else {
        // Lead bytes 80–C1 and F5–FF can never start a sequence, so exactly one byte is replaced.
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // A sequence cut off by the end of the input stops the loop. k then counts the lead byte
        // plus the continuation bytes that were good.
        if (i + k >= s.size()) break;
        const auto b = static_cast<unsigned char>(s[i + k]);
        const bool ok = (k == 1) ? in_range(b, lo, hi) : in_range(b, 0x80, 0xBF);
        if (!ok) break;
    }
    if (k == need + 1) return k;
    // For example, E2 82 followed by 'A' stops at k = 2, so both bytes become one replacement and
    // 'A' is read next. Every failure sets bad to at least 1, so the caller always advances.
    bad = k;
    return 0;
}

// Only a is lowered, so b must be passed in lowercase, as every call here does.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal literal syntax: digits [. digits] [e [sign] digits], at
// least one mantissa digit.
bool is_decimal_literal(std::string_view s) {
    // mantissa counts digits on both sides of the point, so ".5" and "5." pass but "." does not.
    std::size_t i = 0, mantissa = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++mantissa;
    }
    if (mantissa == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        // An exponent marker needs digits after it: "1e" and "1e+" are rejected.
        if (exp_digits == 0) return false;
    }
    // Any character left over, white space included, makes the literal invalid.
    return i == s.size();
}

locale_t c_locale() {
    // The locale is created on the first call and kept for the life of the process; initialising a
    // function-local static is thread-safe in C++.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t len = valid_sequence_length(bytes, i, bad);
        if (len == 0) {
            out.append(kReplacement);
            i += bad;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string_view trim_start_unicode(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const CodePoint cp = decode_utf8(text, i);
        if (!is_white_space(cp.value)) break;
        i += cp.length;
    }
    return text.substr(i);
}

bool parse_decimal_f64(std::string_view text, double& value, std::string& reason) {
    if (text.empty()) {
        reason = "cannot parse float from empty string";
        return false;
    }
    std::string_view body = text;
    bool negative = false;
    // Only one sign is stripped here, so "+-1" fails the literal check. The sign is applied after
    // the conversion, which also gives "-nan" a negative sign bit.
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (ieq(body, "inf") || ieq(body, "infinity")) {
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    if (ieq(body, "nan")) {
        value = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (!is_decimal_literal(body)) {
        reason = "invalid float literal";
        return false;
    }
    // The syntax is checked above, so strtod sees only a plain decimal literal;
    // the C locale keeps '.' the decimal point whatever the process locale is.
    const std::string copy(body);
    errno = 0;
    const double v = strtod_l(copy.c_str(), nullptr, c_locale());
    value = negative ? -v : v;
    return true;
}

bool parse_u32(std::string_view text, std::uint32_t& value, std::string& reason) {
    if (text.empty()) {
        reason = "cannot parse integer from empty string";
        return false;
    }
    std::uint64_t v = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            reason = "invalid digit found in string";
            return false;
        }
        // Before this step v is at most 0xFFFFFFFF, so v*10+9 cannot overflow 64 bits. For
        // example, "4294967296" reaches 4294967296 on its last digit and is refused.
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) {
            reason = "number too large to fit in target type";
            return false;
        }
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace tevlo
