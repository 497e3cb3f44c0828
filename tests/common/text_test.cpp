/*
 * Checks the UTF-8 text helpers: trimming by the Unicode White_Space property, counting and
 * decoding code points with malformed bytes, strict validity, a round trip through append_utf8,
 * and single-character case mapping.
 */
#include "common/text.h"

#include <string>

#include <gtest/gtest.h>

namespace tevlo {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"  AsKd  ", "AsKd"},
        {"\t\r\nAsKd\v\f", "AsKd"},
        {"\u00a0As\u3000", "As"},
        {"\u2003 Kd \u2029", "Kd"},
        {"\u200bAs", "\u200bAs"},  // zero-width space has no White_Space property
        {"A s", "A s"},
        {"   ", ""},
        {"", ""},
    };
    // Streaming c.in names the failing input in the failure message.
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Text, DecodeCountsMultiByteAndMalformedInput) {
    EXPECT_EQ(count_code_points("A\u00e91"), 3u);
    EXPECT_EQ(count_code_points("\xF0\x9F\x82\xA1"), 1u);
    const std::string bad = "\xC3(\xFF";
    // Each byte that starts no complete sequence counts as one code point, and the parenthesis
    // between them counts as another.
    EXPECT_EQ(count_code_points(bad), 3u);
    // A bad lead byte decodes to the replacement character U+FFFD.
    EXPECT_EQ(decode_utf8(bad, 0).value, 0xFFFDu);
    // A cut-off sequence consumes only its first byte, so decoding resumes at the next byte.
    EXPECT_EQ(decode_utf8("\xE2\x82", 0).length, 1u);  // truncated sequence
    std::string round;
    append_utf8(round, 0x1F0A1);
    EXPECT_EQ(decode_utf8(round, 0).value, 0x1F0A1u);
}

TEST(Text, ValidUtf8IsStrict) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"AsKd \u00e9\u20ac", true},
        {"\xF0\x9F\x82\xA1", true},
        {"\xEF\xBF\xBD", true},  // U+FFFD itself is well formed
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC0\xAF", false},  // overlong
        {"\xE0\x80\xAF", false},  // overlong
        {"\xED\xA0\x80", false},  // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},  // cut off
        {"A\x80", false},  // stray continuation byte
        {"\xFF", false},
    };
    // PrintToString shows the bytes escaped, since the invalid strings would not print readably.
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Text, CaseMappingTakesFirstCharacter) {
    EXPECT_EQ(to_upper_first(U't'), U'T');
    EXPECT_EQ(to_upper_first(U'T'), U'T');
    EXPECT_EQ(to_upper_first(U'9'), U'9');
    EXPECT_EQ(to_upper_first(U'\u00e9'), U'\u00c9');
    // Sharp s uppercases to two letters, and only the first one is kept.
    EXPECT_EQ(to_upper_first(U'\u00df'), U'S');
    EXPECT_EQ(to_lower_first(U'D'), U'd');
    EXPECT_EQ(to_lower_first(U'\u00c9'), U'\u00e9');
}

}  // namespace
}  // namespace tevlo
