/*
 * Turns floating-point values into decimal text. std::to_chars in scientific form supplies the
 * shortest round-trip digits, which are split into a digit string and the position of the decimal
 * point. Those pieces are then written either plainly or with an exponent. The JSON writers choose
 * the form from the point's position, with different bounds for double and float. The debug
 * writers choose it from the magnitude and also render NaN and infinities.
 */
#include "app/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tevlo {
namespace {

// The shortest round-trip digits of a finite, non-zero magnitude and the
// decimal exponent of the first digit: value = 0.d1d2d3... × 10^point.
struct Digits {
    char buf[32];
    int length = 0;
    int point = 0;  // digits before the decimal point when written out plainly
};

template <class F>
Digits shortest_digits(F magnitude) {
    char text[64];
    // Scientific format with no precision yields the shortest round-trip digits: 1234.5 gives
    // "1.2345e+03", so digits "12345" and exponent 3.
    auto res = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    std::string_view s(text, static_cast<std::size_t>(res.ptr - text));
    Digits d;
    std::size_t e = s.find('e');
    for (std::size_t i = 0; i < e; ++i) {
        if (s[i] != '.') d.buf[d.length++] = s[i];
    }
    int exp10 = 0;
    std::string_view ex = s.substr(e + 1);
    if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exp10);
    // The exponent is that of the first digit, so point is one more: for 1234.5, point is 4.
    d.point = exp10 + 1;
    return d;
}

void append_zeros(std::string& out, int n) {
    if (n > 0) out.append(static_cast<std::size_t>(n), '0');
}

void append_exponent_form(std::string& out, const Digits& d) {
    out.push_back(d.buf[0]);
    if (d.length > 1) {
        out.push_back('.');
        out.append(d.buf + 1, static_cast<std::size_t>(d.length - 1));
    }
    out.push_back('e');
    char exp[8];
    // The exponent carries no plus sign and no padding, as in 1.5e16 or 1e-7.
    auto r = std::to_chars(exp, exp + sizeof exp, d.point - 1);
    out.append(exp, r.ptr);
}

void append_plain_form(std::string& out, const Digits& d) {
    // Three layouts, shown with digits and point: "123" with -2 gives 0.00123; "15" with 4 gives
    // 1500.0; "12345" with 4 gives 1234.5.
    if (d.point <= 0) {
        out.append("0.");
        append_zeros(out, -d.point);
        out.append(d.buf, static_cast<std::size_t>(d.length));
    } else if (d.point >= d.length) {
        out.append(d.buf, static_cast<std::size_t>(d.length));
        append_zeros(out, d.point - d.length);
        out.append(".0");
    } else {
        out.append(d.buf, static_cast<std::size_t>(d.point));
        out.push_back('.');
        out.append(d.buf + d.point, static_cast<std::size_t>(d.length - d.point));
    }
}

// JSON form: plain decimals while the first digit's exponent lies in
// (low, high], exponent notation outside.
template <class F>
void append_json_number(std::string& out, F value, int low, int high) {
    if (std::signbit(value)) out.push_back('-');
    F magnitude = std::fabs(value);
    if (magnitude == 0) {
        out.append("0.0");
        return;
    }
    Digits d = shortest_digits(magnitude);
    // For doubles (low -5, high 16), 1e-5 has point -4 and prints 0.00001, while 1e-6 has point -5
    // and prints 1e-6. Likewise 1e16 has point 17 and prints 1e16.
    if (d.point > low && d.point <= high) {
        append_plain_form(out, d);
    } else {
        append_exponent_form(out, d);
    }
}

template <class F>
std::string debug_number(F value) {
    if (std::isnan(value)) return "NaN";
    std::string out;
    if (std::signbit(value)) out.push_back('-');
    F magnitude = std::fabs(value);
    if (std::isinf(value)) {
        out.append("inf");
        return out;
    }
    if (magnitude == 0) {
        out.append("0.0");
        return out;
    }
    Digits d = shortest_digits(magnitude);
    // Thresholds here are on the magnitude itself, not on the point, and they are the same for
    // float and double.
    if (magnitude < static_cast<F>(1e-4) || magnitude >= static_cast<F>(1e16)) {
        append_exponent_form(out, d);
    } else {
        append_plain_form(out, d);
    }
    return out;
}

}  // namespace

void append_json_f64(std::string& out, double value) { append_json_number(out, value, -5, 16); }

// Floats use narrower bounds: plain text only while the point lies from -5 to 13.
void append_json_f32(std::string& out, float value) { append_json_number(out, value, -6, 13); }

std::string json_f64_text(double value) {
    std::string out;
    append_json_f64(out, value);
    return out;
}

std::string json_f32_text(float value) {
    std::string out;
    append_json_f32(out, value);
    return out;
}

std::string debug_f64_text(double value) { return debug_number(value); }

std::string debug_f32_text(float value) { return debug_number(value); }

}  // namespace tevlo
