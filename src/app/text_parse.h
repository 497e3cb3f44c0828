// Reading the output of other programs and the heads of files: lossy UTF-8
// decoding, leading white space, and number parsing with the reasons the
// error texts quote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tevlo {

// Decodes bytes as UTF-8; every maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Strips Unicode white space from the start (common/text.h trims both ends).
std::string_view trim_start_unicode(std::string_view text);

// Parses a decimal floating-point number: optional sign, digits with an
// optional point and exponent, or inf / infinity / nan in any case. On failure
// `reason` is "cannot parse float from empty string" or "invalid float literal".
bool parse_decimal_f64(std::string_view text, double& value, std::string& reason);

// Parses ASCII digits as an unsigned 32-bit number. On failure `reason` is
// "cannot parse integer from empty string", "invalid digit found in string" or
// "number too large to fit in target type".
bool parse_u32(std::string_view text, std::uint32_t& value, std::string& reason);

}  // namespace tevlo
