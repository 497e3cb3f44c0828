/*
 * Tests number formatting and the streaming JSON writer. json_f64_text and json_f32_text print the
 * shortest digits that read back to the same value, add .0 to integral values, and switch to an
 * exponent outside a plain range that differs between double and float. The debug texts also name
 * NaN and the infinities. JsonWriter collects its output in w.out, adds commas itself and tracks
 * open containers in w.open.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "app/json_number.h"
#include "app/json_writer.h"

namespace tevlo {
namespace {

TEST(JsonNumber, DoubleTexts) {
    struct Case {
        double value;
        const char* text;
    };
    // Doubles print plainly from 0.00001 to 1e15 and switch to an exponent at 1e-6 and at 1e16. A
    // widened float prints every digit the double needs, so 0.3f becomes 0.30000001192092896.
    const Case cases[] = {
        {2.0, "2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-22.5, "-22.5"},
        {123456.789, "123456.789"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e300, "1e300"},
        {5e-324, "5e-324"},
        {static_cast<double>(0.3f), "0.30000001192092896"},
        {static_cast<double>(0.8f), "0.800000011920929"},
        {18446744073709551616.0, "1.8446744073709552e19"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_f64_text(c.value), c.text) << c.text;
}

TEST(JsonNumber, FloatTexts) {
    struct Case {
        float value;
        const char* text;
    };
    // Floats use their own shortest digits, so 0.3f prints 0.3. Their plain range differs too:
    // 0.000001 stays plain, while 1e13 already takes an exponent.
    const Case cases[] = {
        {0.3f, "0.3"},       {0.8f, "0.8"},           {2.0f, "2.0"},
        {-0.5f, "-0.5"},     {1e-7f, "1e-7"},         {0.000001f, "0.000001"},
        {1e12f, "1000000000000.0"}, {1e13f, "1e13"},  {3.4028235e38f, "3.4028235e38"},
        {1.17549435e-38f, "1.1754944e-38"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_f32_text(c.value), c.text) << c.text;
}

TEST(JsonNumber, DebugTexts) {
    EXPECT_EQ(debug_f64_text(22.0), "22.0");
    EXPECT_EQ(debug_f64_text(0.3), "0.3");
    // The debug form switches to an exponent one step before the JSON form: 0.00001 prints as 1e-5
    // here.
    EXPECT_EQ(debug_f64_text(0.0001), "0.0001");
    EXPECT_EQ(debug_f64_text(0.00001), "1e-5");
    EXPECT_EQ(debug_f64_text(1e15), "1000000000000000.0");
    EXPECT_EQ(debug_f64_text(1.5e16), "1.5e16");
    EXPECT_EQ(debug_f64_text(-0.0), "-0.0");
    EXPECT_EQ(debug_f64_text(std::nan("")), "NaN");
    EXPECT_EQ(debug_f64_text(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(debug_f32_text(0.3f), "0.3");
    EXPECT_EQ(debug_f32_text(1.0f), "1.0");
}

// Every finite value must come back bit for bit from its text, on both paths.
TEST(JsonNumber, TextsReadBackToTheSameValue) {
    // Random bit patterns cover subnormals, both zeros and extreme exponents. Non-finite values
    // are skipped because they have no JSON number text.
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t bits32 = static_cast<std::uint32_t>(rng());
        float f;
        std::memcpy(&f, &bits32, sizeof f);
        if (!std::isfinite(f)) continue;

        std::string shortest = json_f32_text(f);
        double back = 0;
        ASSERT_EQ(std::from_chars(shortest.data(), shortest.data() + shortest.size(), back).ec, std::errc{});
        // The float text only needs to narrow back to the float. The signbit check catches -0.0,
        // which compares equal to 0.0.
        ASSERT_EQ(static_cast<float>(back), f) << shortest;
        ASSERT_EQ(std::signbit(static_cast<float>(back)), std::signbit(f));

        std::string widened = json_f64_text(static_cast<double>(f));
        ASSERT_EQ(std::from_chars(widened.data(), widened.data() + widened.size(), back).ec, std::errc{});
        ASSERT_EQ(static_cast<float>(back), f) << widened;

        std::uint64_t bits64 = rng();
        double d;
        std::memcpy(&d, &bits64, sizeof d);
        if (!std::isfinite(d)) continue;
        std::string text = json_f64_text(d);
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), back).ec, std::errc{}) << text;
        // Compares with memcmp, not ==, so a -0.0 against 0.0 mismatch is caught.
        ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    }
}

TEST(JsonWriter, FloatFormDecidesSinglePrecisionDigitsOnly) {
    // Widened prints floats with double digits and Shortest with float digits. Doubles, and
    // non-finite values written as null, come out the same either way.
    for (FloatForm form : {FloatForm::Widened, FloatForm::Shortest}) {
        JsonWriter w;
        w.floats = form;
        json_begin_array(w);
        json_float(w, 0.3f);
        json_float(w, 0.5f);
        json_double(w, 0.3);
        json_float(w, std::numeric_limits<float>::quiet_NaN());
        json_float(w, -std::numeric_limits<float>::infinity());
        json_double(w, std::numeric_limits<double>::infinity());
        json_end_array(w);
        if (form == FloatForm::Widened) {
            EXPECT_EQ(w.out, "[0.30000001192092896,0.5,0.3,null,null,null]");
        } else {
            EXPECT_EQ(w.out, "[0.3,0.5,0.3,null,null,null]");
        }
    }
}

TEST(JsonWriter, NestedContainersAreCompactWithCommasBetweenElements) {
    JsonWriter w;
    json_begin_object(w);
    json_key(w, "a");
    json_begin_array(w);
    json_uint(w, 1);
    json_begin_object(w);
    json_end_object(w);
    json_begin_array(w);
    json_end_array(w);
    json_int(w, -2);
    json_end_array(w);
    json_key(w, "b");
    json_null(w);
    json_key(w, "c");
    json_bool(w, false);
    json_key(w, "d");
    // A whole value tree is written as one element in the streamed output.
    json_value(w, JsonValue::parse(R"({"x":[true,"y"]})"));
    json_end_object(w);
    EXPECT_EQ(w.out, R"({"a":[1,{},[],-2],"b":null,"c":false,"d":{"x":[true,"y"]}})");
    // Every begin had a matching end, so no container is left open.
    EXPECT_TRUE(w.open.empty());
}

TEST(JsonWriter, StringEscapes) {
    std::string raw = "q\"b\\s/\b\f\n\r\t";
    raw.push_back('\0');
    raw += "\x1f\x7f\xc3\xa9\xf0\x9f\x98\x80";
    std::string out;
    append_json_string(out, raw);
    EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0000\\u001f\x7f\xc3\xa9\xf0\x9f\x98\x80\"");
}

TEST(JsonWriter, ValueTreeDoublesAreWrittenByTheJsonNumberRules) {
    JsonValue v = JsonValue::array({2.0, 1e-7, std::nan(""), std::uint64_t{7}, std::int64_t{-7}});
    // Doubles in a value tree follow the same rules, with .0 kept, exponent form and NaN as null.
    // Integers print without a decimal point.
    EXPECT_EQ(json_text(v), "[2.0,1e-7,null,7,-7]");
}

}  // namespace
}  // namespace tevlo
