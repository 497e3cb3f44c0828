// The one-pass syntax check agrees with the full parser on what is JSON.
#include <gtest/gtest.h>

#include <string>

#include "app/json_check.h"
#include "app/json_parse.h"

namespace tevlo {
namespace {

TEST(JsonCheck, AcceptsAndRefusesWhatTheParserDoes) {
    const std::string texts[] = {
        // Accepted.
        "{}", "[]", " {\"a\" : [1, -2.5e+3, 0, 0.0, 1E-2, true, false, null, \"x\"]}\r\n", "\"\"", "0", "-0",
        R"({"s":"q\" b\\ s\/ \b\f\n\r\t \u00e9 \uD83D\uDE00"})", R"([[[]],{"a":{"b":[{}]}}])", "\"é😀\"", " [ ] ", "[ {} , [ ] ]",
        "{\"a\":1,\"a\":{\"b\":1,\"b\":2}}",  // a key twice counts once
        // Refused.
        "", " ", "{", "[", "}", "]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "[1,]", "[1 2]", "{\"a\":1 \"b\":2}",
        "{1:2}", "{'a':1}", "[01]", "[1.]", "[.5]", "[1e]", "[-]", "[+1]", "[tru]", "[nul]", "[True]", "[\"a]",
        "[\"\\x\"]", "[\"\\u12G4\"]", "[\"\\u12\"]", "[\"tab\there\"]", std::string("[\"nul\0\"]", 7), "{} {}",
        "[] x", "[NaN]", "[Infinity]", "\"a\"\"b\"", "[{}", "{\"a\":[}", "{\"a\" 1}", "[,1]", "{,}", "[1]]",
        "{\"a\":1}}",
    };
    // For every text, the syntax check must report an error exactly when the full parser fails.
    // The list holds both accepted and refused texts. The length-taking constructor keeps the NUL
    // byte inside its text.
    for (const std::string& t : texts) {
        EXPECT_EQ(json_syntax_error(t).has_value(), !parse_json(t).ok()) << t;
    }
}

TEST(JsonCheck, PlacesTheFaultAndTakesAnyDepth) {
    // Lines and columns count from 1. In "   2,]}" the `]` after the trailing comma is column 6.
    EXPECT_EQ(json_syntax_error("{\"a\":\n  [1,\n   2,]}"), "expected value at line 3 column 6");
    // On an unclosed list, the error points at the last character, column 5 of "[1, 2".
    EXPECT_EQ(json_syntax_error("[1, 2"), "EOF while parsing a list at line 1 column 5");
    EXPECT_EQ(json_syntax_error(" x"), "expected value at line 1 column 2");
    // Far deeper than any recursive reader would survive.
    const std::size_t depth = 1'000'000;
    std::string deep(depth, '[');
    deep.append(depth, ']');
    // The text is 2,000,000 characters long, and the check must accept it.
    EXPECT_EQ(json_syntax_error(deep), std::nullopt);
    deep.pop_back();
    // With one `]` removed, 1,999,999 characters remain, and the EOF is placed at the last of
    // them.
    EXPECT_EQ(json_syntax_error(deep), "EOF while parsing a list at line 1 column 1999999");
}

}  // namespace
}  // namespace tevlo
