// UTF-8 text helpers shared by the parsers: code-point decoding, Unicode
// white-space trimming and simple case mapping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tevlo {

// One decoded code point and the number of bytes it took. A malformed byte
// decodes as U+FFFD taking one byte, so scanning always advances.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;
};

// Decodes the code point at `pos`; `pos` must be below text.size().
CodePoint decode_utf8(std::string_view text, std::size_t pos);

// The value of a hexadecimal digit (either case); -1 for anything else.
int hex_digit_value(int c);

// Appends the UTF-8 form of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no cut-off sequence.
bool is_valid_utf8(std::string_view text);

// Number of code points in `text`.
std::size_t count_code_points(std::string_view text);

// The length of `text` as the page counts a string's length: UTF-16 code
// units (a character beyond the basic plane counts two).
std::size_t utf16_length(std::string_view text);

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// `text` without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// First code point of the upper- / lower-case mapping (ASCII and Latin-1;
// other code points map to themselves).
char32_t to_upper_first(char32_t cp);
char32_t to_lower_first(char32_t cp);

}  // namespace tevlo
