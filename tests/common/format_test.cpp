/*
 * Pins the exact text of the number and string formatters. It covers plain against debug forms of
 * doubles and floats, fixed and exponent notation with a given number of decimals, half-away
 * rounding, quoting of strings and characters, and lists and optionals. Most tests run a table of
 * value and expected text, compared exactly.
 */
#include "common/format.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tevlo {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct F64Case {
    double value;
    const char* plain;
    const char* debug;
};

TEST(Format, F64PlainAndDebugForms) {
    // The plain form never uses an exponent, so 1e20 is written out. The debug form adds ".0" to
    // integral values and switches to an exponent below 0.0001 (0.00009 gives 9e-5) and from 1e16
    // upward, while 9999999999999998.0 stays written out.
    const F64Case cases[] = {
        {1.0, "1", "1.0"},
        {22.0, "22", "22.0"},
        {0.1, "0.1", "0.1"},
        {-2.5, "-2.5", "-2.5"},
        {0.0, "0", "0.0"},
        {-0.0, "-0", "-0.0"},
        {1e-7, "0.0000001", "1e-7"},
        {0.0001, "0.0001", "0.0001"},
        {0.00009, "0.00009", "9e-5"},
        {1e16, "10000000000000000", "1e16"},
        {1.5e16, "15000000000000000", "1.5e16"},
        {9999999999999998.0, "9999999999999998", "9999999999999998.0"},
        {123456.75, "123456.75", "123456.75"},
        {1e20, "100000000000000000000", "1e20"},
        {static_cast<double>(0.3f), "0.30000001192092896", "0.30000001192092896"},
        {static_cast<double>(0.8f), "0.800000011920929", "0.800000011920929"},
        {kNaN, "NaN", "NaN"},
        {kInf, "inf", "inf"},
        {-kInf, "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt_f64(c.value), c.plain) << c.plain;
        EXPECT_EQ(fmt_f64_debug(c.value), c.debug) << c.debug;
    }
}

TEST(Format, F32FormsUseSinglePrecisionDigits) {
    EXPECT_EQ(fmt_f32(0.3f), "0.3");
    EXPECT_EQ(fmt_f32(1.0f), "1");
    EXPECT_EQ(fmt_f32_debug(0.3f), "0.3");
    EXPECT_EQ(fmt_f32_debug(1.0f), "1.0");
    EXPECT_EQ(fmt_f32_debug(1e-5f), "1e-5");
    // 16777216 (2^24) is still written out in the float debug form, while 1e-5f takes an exponent.
    EXPECT_EQ(fmt_f32_debug(16777216.0f), "16777216.0");
    EXPECT_EQ(fmt_f32(std::numeric_limits<float>::quiet_NaN()), "NaN");
}

TEST(Format, FixedDecimalsRoundExactValueTiesToEven) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // fmt_fixed rounds the exact binary value with ties to even: 0.125 and 0.375 are exact ties.
    // The stored 1.005 lies just below its tie, so it gives 1.00.
    const Case cases[] = {
        {0.125, 2, "0.12"},   // exact tie -> even
        {0.375, 2, "0.38"},   // exact tie -> even
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {1.005, 2, "1.00"},   // binary value lies below the tie
        {12.3456789, 4, "12.3457"},
        {-0.0, 2, "-0.00"},
        {100.0, 1, "100.0"},
        {kNaN, 2, "NaN"},
        {-kInf, 6, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt_fixed(c.value, c.decimals), c.text) << c.text;
}

TEST(Format, ExponentWithDecimals) {
    // The mantissa carries the given decimals, and the exponent has no plus sign or padding: 12345
    // gives "1.23e4".
    EXPECT_EQ(fmt_exp(1e-6, 2), "1.00e-6");
    EXPECT_EQ(fmt_exp(12345.0, 2), "1.23e4");
    EXPECT_EQ(fmt_exp(-0.5, 1), "-5.0e-1");
    EXPECT_EQ(fmt_exp(0.0, 2), "0.00e0");
}

TEST(Format, RoundHalfAwayFromZero) {
    EXPECT_EQ(round_half_away(2.5), 3.0);
    EXPECT_EQ(round_half_away(-2.5), -3.0);
    // 0.49999999999999994 is the largest double below 0.5, and floor(x + 0.5) would round it up to
    // 1. It must give 0.
    EXPECT_EQ(round_half_away(0.49999999999999994), 0.0);
    EXPECT_EQ(round_half_away(33.0), 33.0);
}

TEST(Format, QuotingEscapesLikeDebugText) {
    EXPECT_EQ(quote_str("A"), "\"A\"");
    EXPECT_EQ(quote_str(" A\n"), "\" A\\n\"");
    EXPECT_EQ(quote_str("a\"b\\c\t'"), "\"a\\\"b\\\\c\\t'\"");
    EXPECT_EQ(quote_str(std::string("x\0y", 3)), "\"x\\0y\"");
    EXPECT_EQ(quote_str("\x7f"), "\"\\u{7f}\"");
    EXPECT_EQ(quote_str("é"), "\"é\"");
    EXPECT_EQ(quote_char(U'x'), "'x'");
    EXPECT_EQ(quote_char(U'\''), "'\\''");
    EXPECT_EQ(quote_char(U'"'), "'\"'");
    EXPECT_EQ(quote_char(U'\r'), "'\\r'");
    EXPECT_EQ(quote_char(U'é'), "'é'");
}

TEST(Format, ListsAndOptions) {
    // Lists are bracketed with ", " between items. Options print Some(x) or None, and the debug
    // option uses the debug number form, as in Some(22.0).
    EXPECT_EQ(fmt_list_f32_debug(std::vector<float>{0.25f, 0.75f, 0.0f}), "[0.25, 0.75, 0.0]");
    EXPECT_EQ(fmt_list_f64_debug(std::vector<double>{0.3, 0.8}), "[0.3, 0.8]");
    EXPECT_EQ(fmt_list_f64_debug(std::vector<double>{}), "[]");
    EXPECT_EQ(fmt_list_quoted(std::vector<std::string>{"check", "bet_0"}), "[\"check\", \"bet_0\"]");
    EXPECT_EQ(fmt_option(std::optional<std::uint64_t>{3}), "Some(3)");
    EXPECT_EQ(fmt_option(std::optional<std::uint64_t>{}), "None");
    EXPECT_EQ(fmt_option_debug(std::optional<double>{22.0}), "Some(22.0)");
    EXPECT_EQ(fmt_option(std::optional<bool>{true}), "Some(true)");
    EXPECT_EQ(fmt_some(std::nullopt), "None");
}

}  // namespace
}  // namespace tevlo
