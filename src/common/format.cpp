/*
 * Turns floats into shortest round-trip decimal text and quotes strings and characters with
 * escapes. shortest_digits reads the digits and the decimal-point place from std::to_chars
 * scientific output. After plain or debug settle non-finite values, sign and zero, positional or
 * exponential lays those digits out. Forms with a set number of decimals go through snprintf
 * instead. Quoting decodes UTF-8 one code point at a time through append_escaped, and the list and
 * option helpers only wrap text already formatted.
 */
#include "common/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "common/text.h"

namespace tevlo {
namespace {

// Shortest round-trip digits of a finite non-zero magnitude: value equals
// 0.d1 d2 ... dk × 10^(point), i.e. `point` digits stand before the decimal point.
struct Digits {
    std::string digits;
    int point = 0;
};

template <typename F>
Digits shortest_digits(F magnitude) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = s.find('e');
    Digits d;
    for (char c : s.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    // to_chars puts one digit before its point, so point is the exponent plus one: 0.00125 prints
    // "1.25e-03", giving digits "125" and point -2.
    d.point = std::atoi(std::string(s.substr(e + 1)).c_str()) + 1;
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

std::string positional(const Digits& d, bool force_fraction) {
    std::string out;
    const int n = static_cast<int>(d.digits.size());
    // Below one, zeros follow "0." and then the digits, so "125" with point -2 gives "0.00125".
    if (d.point <= 0) {
        out = "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= n) {
        out = d.digits;
        out.append(static_cast<std::size_t>(d.point - n), '0');
        if (force_fraction) out += ".0";
    } else {
        // Otherwise the point falls inside the digits: "125" with point 1 gives "1.25".
        out = d.digits.substr(0, static_cast<std::size_t>(d.point));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.point));
    }
    return out;
}

std::string exponential(const Digits& d) {
    std::string out(1, d.digits[0]);
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    // The exponent is point - 1 with no plus sign or padding: "15" with point 17 gives "1.5e16".
    out += std::to_string(d.point - 1);
    return out;
}

template <typename F>
std::string non_finite(F x) {
    // NaN prints without a sign, whatever its sign bit.
    if (std::isnan(x)) return "NaN";
    return x > 0 ? "inf" : "-inf";
}

template <typename F>
std::string plain(F x) {
    if (!std::isfinite(x)) return non_finite(x);
    // Uses signbit rather than x < 0, so -0.0 prints as "-0".
    const std::string sign = std::signbit(x) ? "-" : "";
    if (x == 0) return sign + "0";
    return sign + positional(shortest_digits(std::fabs(x)), false);
}

template <typename F>
std::string debug(F x) {
    if (!std::isfinite(x)) return non_finite(x);
    const std::string sign = std::signbit(x) ? "-" : "";
    if (x == 0) return sign + "0.0";
    const F mag = std::fabs(x);
    const Digits d = shortest_digits(mag);
    if (mag < F(1e-4) || mag >= F(1e16)) return sign + exponential(d);
    return sign + positional(d, true);
}

void append_escaped(std::string& out, char32_t cp, char quote) {
    switch (cp) {
        case 0: out += "\\0"; return;
        case '\t': out += "\\t"; return;
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case '\\': out += "\\\\"; return;
        default: break;
    }
    // Only the quote passed in is escaped, so quote_str leaves a single quote bare and quote_char
    // leaves a double quote bare.
    if (cp == static_cast<char32_t>(quote)) {
        out += '\\';
        out += quote;
        return;
    }
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ||
                         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
                         (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
    if (control) {
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        return;
    }
    append_utf8(out, cp);
}

std::string c_format(const char* pattern, int decimals, double x) {
    // The first call only measures; the second writes n characters plus the NUL, which lands in
    // the string's terminator slot.
    const int n = std::snprintf(nullptr, 0, pattern, decimals, x);
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, decimals, x);
    return out;
}

}  // namespace

std::string fmt_f64(double x) { return plain(x); }
std::string fmt_f32(float x) { return plain(x); }
std::string fmt_f64_debug(double x) { return debug(x); }
std::string fmt_f32_debug(float x) { return debug(x); }

std::string fmt_fixed(double x, int decimals) {
    if (!std::isfinite(x)) return non_finite(x);
    // printf rounds the exact binary value, ties to even.
    return c_format("%.*f", decimals, x);
}

std::string fmt_exp(double x, int decimals) {
    if (!std::isfinite(x)) return non_finite(x);
    std::string s = c_format("%.*e", decimals, x);
    const std::size_t e = s.find('e');
    // printf pads the exponent, so 1e-6 with 2 decimals gives "1.00e-06"; atoi reads "-06" as -6,
    // and the text after 'e' is rewritten as "-6".
    const int exponent = std::atoi(s.c_str() + e + 1);
    s.resize(e + 1);
    s += std::to_string(exponent);
    return s;
}

double round_half_away(double x) { return std::round(x); }

std::string quote_str(std::string_view text) {
    std::string out = "\"";
    // Each step moves on by the byte length decode_utf8 reports for the code point it read.
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint cp = decode_utf8(text, pos);
        append_escaped(out, cp.value, '"');
        pos += cp.length;
    }
    out += '"';
    return out;
}

std::string_view quoted_part(std::string_view text) {
    if (text.size() <= kQuotedMost) return text;
    // The cut starts at the first byte left out. A continuation byte there means the character
    // began earlier, so a two-byte character at bytes 59 and 60 moves end to 59, keeping 59 bytes.
    std::size_t end = kQuotedMost;
    // Back to the first byte of the character the cut falls in.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string cut_note(std::string_view text) {
    // Uses the same test as quoted_part, so a note appears exactly when the text was cut, and it
    // gives the whole text's length.
    if (text.size() <= kQuotedMost) return {};
    return "… (" + std::to_string(text.size()) + " bytes)";
}

std::string quote_str_short(std::string_view text) { return quote_str(quoted_part(text)) + cut_note(text); }

std::string quote_char(char32_t cp) {
    std::string out = "'";
    append_escaped(out, cp, '\'');
    out += '\'';
    return out;
}

// An empty span gives "[]".
std::string fmt_list(std::span<const std::string> items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    out += ']';
    return out;
}

std::string fmt_list_f64_debug(std::span<const double> values) {
    std::vector<std::string> items;
    items.reserve(values.size());
    for (double v : values) items.push_back(fmt_f64_debug(v));
    return fmt_list(items);
}

std::string fmt_list_f32_debug(std::span<const float> values) {
    std::vector<std::string> items;
    items.reserve(values.size());
    for (float v : values) items.push_back(fmt_f32_debug(v));
    return fmt_list(items);
}

std::string fmt_list_quoted(std::span<const std::string> texts) {
    std::vector<std::string> items;
    items.reserve(texts.size());
    for (const auto& t : texts) items.push_back(quote_str(t));
    return fmt_list(items);
}

std::string fmt_some(const std::optional<std::string>& value_text) {
    return value_text ? "Some(" + *value_text + ")" : "None";
}

std::string fmt_option(const std::optional<std::uint64_t>& value) {
    return value ? fmt_some(std::to_string(*value)) : "None";
}

std::string fmt_option(const std::optional<std::int64_t>& value) {
    return value ? fmt_some(std::to_string(*value)) : "None";
}

// Uses the debug form inside, so 2.0 gives "Some(2.0)".
std::string fmt_option_debug(const std::optional<double>& value) {
    return value ? fmt_some(fmt_f64_debug(*value)) : "None";
}

std::string fmt_option(const std::optional<bool>& value) {
    return value ? fmt_some(*value ? "true" : "false") : "None";
}

}  // namespace tevlo
