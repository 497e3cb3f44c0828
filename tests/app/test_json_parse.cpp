/*
 * Checks the JSON parser against exact error messages, its nesting limit, the kind each number
 * keeps, repeated keys, string escapes and round trips through json_text. A parse error is a
 * single string that ends in a line and column, so the tests compare whole messages. The error
 * table runs as a parameterized suite. The last test mutates a sample document many times with a
 * fixed seed, and each result must be either a positioned error or a value whose written text
 * parses back to the same text.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/json_parse.h"
#include "app/json_writer.h"

namespace tevlo {
namespace {

// One row of the error table: the input, and the whole message expected for it with the position
// included.
struct SyntaxCase {
    const char* text;
    const char* error;
};

class JsonSyntaxError : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(JsonSyntaxError, ReportsMessageWithLineAndColumn) {
    const SyntaxCase& c = GetParam();
    JsonResult<JsonValue> r = parse_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
}

// The rows cover EOF inside each construct, missing separators, bad literals, escapes, numbers,
// control characters, non-string keys, surrogates, trailing commas or text, and bad UTF-8. The
// last row checks line counting across lines.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonSyntaxError,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"   \n  ", "EOF while parsing a value at line 2 column 2"},
        SyntaxCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
        SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        SyntaxCase{"{", "EOF while parsing an object at line 1 column 1"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"\"a\\", "EOF while parsing a string at line 1 column 3"},
        SyntaxCase{"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"tru", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"trux", "expected ident at line 1 column 4"},
        SyntaxCase{"nul1", "expected ident at line 1 column 4"},
        SyntaxCase{"[x]", "expected value at line 1 column 2"},
        SyntaxCase{"[,1]", "expected value at line 1 column 2"},
        SyntaxCase{"\"\\q\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"-x", "invalid number at line 1 column 2"},
        SyntaxCase{"-", "EOF while parsing a value at line 1 column 1"},
        SyntaxCase{"1.e3", "invalid number at line 1 column 3"},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1e+", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"[1e400]", "number out of range at line 1 column 6"},
        SyntaxCase{"-1e400", "number out of range at line 1 column 6"},
        SyntaxCase{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        SyntaxCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        SyntaxCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"{} x", "trailing characters at line 1 column 4"},
        SyntaxCase{"1 2", "trailing characters at line 1 column 3"},
        SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
        SyntaxCase{"{\n  \"a\": [1,\n  2,,]\n}", "expected value at line 3 column 5"}));

// Builds depth opening characters followed by as many closing ones, so nested(2, '[', ']') gives
// [[]].
std::string nested(int depth, char open, char close) {
    return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

TEST(JsonParse, DepthLimitAllowsOneHundredTwentyEightLevels) {
    // Exactly kJsonMaxDepth levels parse. One more fails at column 129, the bracket that opens the
    // extra level, so the limit is 128.
    EXPECT_TRUE(parse_json(nested(kJsonMaxDepth, '[', ']')).ok());
    JsonResult<JsonValue> too_deep = parse_json(nested(kJsonMaxDepth + 1, '[', ']'));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error, "recursion limit exceeded at line 1 column 129");

    // Objects count towards the same limit as arrays.
    std::string mixed;
    // Each piece is 6 characters and opens two levels, so 64 pieces reach 128 levels, and the
    // inner { at column 64 * 6 + 1 = 385 is one level too many.
    for (int i = 0; i < 64; ++i) mixed += "{\"k\":[";
    mixed += "{}";
    for (int i = 0; i < 64; ++i) mixed += "]}";
    JsonResult<JsonValue> r = parse_json(mixed);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error, "recursion limit exceeded at line 1 column " + std::to_string(64 * 6 + 1));
}

TEST(JsonParse, DeepInputIsRefusedWithoutExhaustingTheStack) {
    // The error still names column 129, so the parser stops at the limit instead of reading the
    // other 999,871 brackets.
    JsonResult<JsonValue> r = parse_json(std::string(1'000'000, '['));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error, "recursion limit exceeded at line 1 column 129");
}

TEST(JsonParse, NumbersKeepTheirKind) {
    // Integers stay unsigned up to the uint64 maximum and stay signed down to the int64 minimum.
    // The first value past either bound becomes a double. A fraction or exponent makes a double
    // even for 1.0 and 5e2. 1e-400 underflows to 0.0 without error, unlike 1e400 in the error
    // table.
    JsonValue v = parse_json("[22, -1, 1.0, 5e2, -0, 18446744073709551615, 18446744073709551616,"
                             " -9223372036854775808, -9223372036854775809, 1e-400, 5e-324, 0.1]")
                      .value.value();
    EXPECT_TRUE(v[0].is_number_unsigned());
    EXPECT_EQ(v[0].get<std::uint64_t>(), 22u);
    EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
    EXPECT_EQ(v[1].get<std::int64_t>(), -1);
    EXPECT_TRUE(v[2].is_number_float());
    EXPECT_TRUE(v[3].is_number_float());
    EXPECT_EQ(v[3].get<double>(), 500.0);
    // A negative zero has no integer form.
    ASSERT_TRUE(v[4].is_number_float());
    EXPECT_TRUE(std::signbit(v[4].get<double>()));
    EXPECT_TRUE(v[5].is_number_unsigned());
    EXPECT_EQ(v[5].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    ASSERT_TRUE(v[6].is_number_float());
    EXPECT_EQ(v[6].get<double>(), 18446744073709551616.0);
    ASSERT_TRUE(v[7].is_number_integer() && !v[7].is_number_unsigned());
    EXPECT_EQ(v[7].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(v[8].is_number_float());
    EXPECT_EQ(v[9].get<double>(), 0.0);
    EXPECT_EQ(v[10].get<double>(), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(v[11].get<double>(), 0.1);
}

TEST(JsonParse, RepeatedKeyKeepsFirstPlaceAndLaterValue) {
    // The later "a" replaces the value, but the key keeps its first place, so it is written before
    // "b".
    JsonValue v = parse_json(R"({"a":1,"b":2,"a":3})").value.value();
    EXPECT_EQ(json_text(v), R"({"a":3,"b":2})");

    // Same rule once an object is large enough to be indexed.
    std::string text = "{";
    // Keys k0 to k39, then repeats of k3 and k39, so the object still has 40 members.
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k3\":\"late\",\"k39\":null}";
    JsonValue big = parse_json(text).value.value();
    ASSERT_EQ(big.size(), 40u);
    auto it = big.begin();
    std::advance(it, 3);
    EXPECT_EQ(it.key(), "k3");
    EXPECT_EQ(it.value(), "late");
    EXPECT_TRUE(big["k39"].is_null());
    EXPECT_EQ((--big.end()).key(), "k39");
}

TEST(JsonParse, StringEscapesDecodeToUtf8) {
    JsonValue v = parse_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9", "\ud83d\ude00", "é"])").value.value();
    EXPECT_EQ(v[0], "\"\\/\b\f\n\r\t");
    EXPECT_EQ(v[1], "\xc3\xa9");
    // The surrogate pair combines into one four-byte UTF-8 sequence.
    EXPECT_EQ(v[2], "\xf0\x9f\x98\x80");
    EXPECT_EQ(v[3], "\xc3\xa9");
}

TEST(JsonParse, CompactTextSurvivesParseAndWrite) {
    const std::string text =
        R"({"s":"line\nbreak \"q\" \\ é \u0001","n":[0,-3,2.5,1e-7,null,true,false],"o":{},"a":[]})";
    JsonValue v = parse_json(text).value.value();
    EXPECT_EQ(json_text(v), text);
    JsonValue spaced = parse_json(" {\r\n\t\"x\" : [ 1 , 2 ] }\n").value.value();
    EXPECT_EQ(json_text(spaced), R"({"x":[1,2]})");
}

// Damaged documents either parse or fail with a positioned message; whatever
// parses writes back to text that parses to the same value.
TEST(JsonParse, DamagedDocumentsFailCleanly) {
    // A realistic nested document with floats, escapes, a surrogate pair, null and -0, used as the
    // seed for every mutation.
    const std::string doc =
        R"({"path_bundles":[{"path_keys":["check","bet_0"],"river_bundles":[{"hero":[{"combo":"AsKs",)"
        R"("actions":[{"action":"check","frequency":0.30000001192092896,"ev":-1.5e-7}],"equity":1}],)"
        R"("action_keys":["fold","call"],"s":"\u00e9\ud83d\ude00\n\"x\""}]}],"river_cards":null,"n":[true,false,-0]})";
    // Mutations draw from JSON punctuation, number and literal characters, space, newline, a
    // control byte and a byte that is never valid in UTF-8.
    const std::string alphabet = "{}[],:\\\"0123456789-+.eEtrufalsn \n\x01\xff";
    const std::regex positioned(".+ at line [0-9]+ column [0-9]+");
    // With a fixed seed, all 20000 rounds are the same on every run.
    std::mt19937 rng(7);
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = doc;
        int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            // at may equal text.size(). An insert there appends, while erase and replace skip that
            // case.
            std::size_t at = rng() % (text.size() + 1);
            char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
                case 0:
                    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                    break;
                case 1:
                    if (at < text.size()) text.erase(at, 1);
                    break;
                default:
                    if (at < text.size()) text[at] = c;
                    break;
            }
        }
        // One round in four also truncates the text, which reaches EOF inside every kind of
        // construct.
        if (rng() % 4 == 0) text.resize(rng() % (text.size() + 1));
        JsonResult<JsonValue> r = parse_json(text);
        if (!r.ok()) {
            ASSERT_TRUE(std::regex_match(r.error, positioned)) << r.error;
            continue;
        }
        // Counted so that the final check proves the round-trip branch ran.
        ++parsed;
        const std::string written = json_text(*r.value);
        JsonResult<JsonValue> again = parse_json(written);
        ASSERT_TRUE(again.ok()) << written;
        // Writing must be a fixed point: text written from a parsed value parses back and writes
        // out identically.
        ASSERT_EQ(json_text(*again.value), written);
    }
    EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace tevlo
