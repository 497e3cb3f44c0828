/*
 * Checks that each launch token is 64 lowercase hex digits and differs between calls, and that
 * tokens_equal holds only for identical strings, two empty ones included, failing on a prefix, an
 * empty side or a differing first character.
 */
#include <gtest/gtest.h>

#include "platform/launch_token.h"

namespace tevlo {
namespace {

TEST(LaunchToken, IsSixtyFourHexDigitsAndFreshEachTime) {
    const auto a = make_launch_token();
    const auto b = make_launch_token();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
    EXPECT_NE(*a, *b);
}

TEST(LaunchToken, Comparison) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
        {"", "", true},       {"abc", "", false},    {"xbc", "abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace tevlo
