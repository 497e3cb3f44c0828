// Number and value forms of the console lines and report files.
//
// "Plain" forms never use exponent notation: the shortest decimal that reads
// back as the same value, whole numbers without a point (1.0 -> "1"), "NaN",
// "inf", "-inf". "Debug" forms give whole numbers a ".0" (22.0 -> "22.0") and
// switch to shortest exponent form ("1e-7", "1.5e16") when a non-zero
// magnitude is below 1e-4 or at least 1e16.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tevlo {

std::string fmt_f64(double x);
std::string fmt_f32(float x);
std::string fmt_f64_debug(double x);
std::string fmt_f32_debug(float x);

// Fixed number of decimals ("{:.N}"): rounds the exact binary value, ties to
// even (0.125 -> "0.12"); "NaN" / "inf" / "-inf" for non-finite values.
std::string fmt_fixed(double x, int decimals);

// Exponent form with a fixed number of decimals ("{:.Ne}"): 1e-6 with 2
// decimals -> "1.00e-6"; no "+" and no leading zeros in the exponent.
std::string fmt_exp(double x, int decimals);

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3).
double round_half_away(double x);

// Debug quoting: a text in double quotes, a character in single quotes, with
// backslash escapes for the quote, the backslash and control characters
// ("\n", "\t", "\r", "\0", others as "\u{7f}").
std::string quote_str(std::string_view text);
std::string quote_char(char32_t cp);

// A value a refusal quotes is cut after its first kQuotedMost bytes (at the
// start of a character) and followed by its length, as "abc"… (1048576
// bytes): a refusal of a huge value stays a few hundred bytes long.
inline constexpr std::size_t kQuotedMost = 60;
// The part of `text` a refusal quotes: all of it when short enough.
std::string_view quoted_part(std::string_view text);
// What follows the quoted part: "" when it is the whole text, else
// "… (N bytes)".
std::string cut_note(std::string_view text);
// quote_str of the quoted part, then the cut note.
std::string quote_str_short(std::string_view text);

// "[a, b, c]" from already formatted items.
std::string fmt_list(std::span<const std::string> items);

// Debug lists: numbers in debug form ("[0.3, 1.0]"), texts quoted.
std::string fmt_list_f64_debug(std::span<const double> values);
std::string fmt_list_f32_debug(std::span<const float> values);
std::string fmt_list_quoted(std::span<const std::string> texts);

// "Some(x)" with the given text for x, or "None".
std::string fmt_some(const std::optional<std::string>& value_text);
std::string fmt_option(const std::optional<std::uint64_t>& value);
std::string fmt_option(const std::optional<std::int64_t>& value);
std::string fmt_option_debug(const std::optional<double>& value);
std::string fmt_option(const std::optional<bool>& value);

}  // namespace tevlo
