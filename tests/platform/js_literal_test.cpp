// Text passed into the page as script string literals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/js_literal.h"

namespace tevlo {
namespace {

TEST(JsLiteral, EscapesWhatWouldBreakTheScript) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", R"("")"},
        {"[0,0]", R"("[0,0]")"},
        {R"({"status":"idle"})", R"("{\"status\":\"idle\"}")"},
        {"a\\b", R"("a\\b")"},
        {"line\nbreak\r\ttab", R"("line\nbreak\r\ttab")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"\x1b\x7f", R"("\u001b\u007f")"},
        {"</script>", R"("</script>")"},
        {"\xe2\x80\xa8 \xe2\x80\xa9", R"("\u2028 \u2029")"},
        {"ü € 🔥", "\"ü € 🔥\""},
        {"bad \xff byte", R"("bad \ufffd byte")"},
        {"cut \xe2\x82", R"("cut \ufffd\ufffd")"},
        {"overlong \xc0\xaf", R"("overlong \ufffd\ufffd")"},
        {"surrogate \xed\xa0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(js_string_literal(c.in), c.out) << c.in;
        // The length a script is made in one allocation of.
        EXPECT_EQ(js_string_literal_length(c.in), c.out.size()) << c.in;
    }
}

TEST(JsLiteral, ValidTextSurvivesTheRoundTrip) {
    // The literal only uses escapes JSON shares, so a JSON reader decodes it.
    const std::string texts[] = {
        R"({"hero":[{"combo":"AsKd","actions":[{"action":"bet_0","frequency":0.3}]}]})",
        "⚠️ Solve Failed: \"quoted\" \\ back\nslash",
        std::string("\x01\x02\x1f", 3),
    };
    for (const std::string& t : texts) EXPECT_EQ(nlohmann::json::parse(js_string_literal(t)).get<std::string>(), t);
}

}  // namespace
}  // namespace tevlo
