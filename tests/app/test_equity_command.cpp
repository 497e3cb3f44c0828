// The range equity command's input reading and reply text.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "app/equity_command.h"
#include "app/json_parse.h"

namespace tevlo {
namespace {

// Parses `text` and reads it into a fresh RangeEquityInput. A JSON parse failure or read error is
// a non-fatal expectation failure, and the input is returned regardless so the calling test keeps
// going.
RangeEquityInput read_ok(const std::string& text) {
    RangeEquityInput in;
    const auto v = parse_json(text);
    EXPECT_TRUE(v.ok()) << v.error;
    const ReadError err = read_range_equity_input(*v.value, in);
    // gtest builds the streamed message only when the expectation fails, so `*err` is read only
    // when an error is present.
    EXPECT_FALSE(err.has_value()) << *err;
    return in;
}

// Returns the read error's text, or "(read)" when reading succeeded, so a case expecting an error
// never matches a success. The text must be valid JSON, since `v.value` is dereferenced without
// checking `v.ok()`.
std::string read_error(const std::string& text) {
    RangeEquityInput in;
    const auto v = parse_json(text);
    const ReadError err = read_range_equity_input(*v.value, in);
    return err.value_or("(read)");
}

TEST(EquityInput, HeroHandIsOptionalAndNullMeansNone) {
    // The unknown key "extra" is accepted. The empty inner villain range is kept as an empty entry
    // rather than dropped, so two villain ranges come back.
    const auto absent = read_ok(R"({"hero_range":["AsKd"],"villain_ranges":[["QhQd"],[]],"board":["2c"],"extra":1})");
    EXPECT_EQ(absent.hero_range, std::vector<std::string>{"AsKd"});
    ASSERT_EQ(absent.villain_ranges.size(), 2u);
    EXPECT_TRUE(absent.villain_ranges[1].empty());
    EXPECT_FALSE(absent.hero_hand.has_value());

    EXPECT_FALSE(read_ok(R"({"hero_range":[],"villain_ranges":[],"board":[],"hero_hand":null})").hero_hand.has_value());
    // Array form: elements fill hero_range, villain_ranges, board and hero_hand by position, so
    // the fourth element sets the hero hand.
    const auto given = read_ok(R"([[],[],[],["As","Kd"]])");
    ASSERT_TRUE(given.hero_hand.has_value());
    EXPECT_EQ(*given.hero_hand, (std::vector<std::string>{"As", "Kd"}));
    // With only three elements, the fourth field is absent and hero_hand stays unset, as with the
    // object form.
    EXPECT_FALSE(read_ok(R"([["AsKd"],[["QhQd"]],["2c"]])").hero_hand.has_value()) << "three-element array";
}

TEST(EquityInput, FaultsNameTheFieldOrShape) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The five-element array is refused for length because the input has four fields. The bare 7
    // is refused for type before any field is read.
    const Case cases[] = {
        {R"({"villain_ranges":[],"board":[]})", "missing field `hero_range`"},
        {R"({"hero_range":[],"villain_ranges":[],"board":[],"hero_hand":5})",
         "invalid type: integer `5`, expected a sequence"},
        {R"({"hero_range":[],"villain_ranges":[[1]],"board":[]})", "invalid type: integer `1`, expected a string"},
        {R"([[],[],[],null,1])", "invalid length 5, expected fewer elements in array"},
        {R"(7)", "invalid type: integer `7`, expected struct RangeEquityInput"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(EquityOutput, PercentagesFractionsAndNulls) {
    RangeEquityOutput out;
    out.hero_range_equity = 55.5;
    out.villain_equities = {40.0, 60.25, 50.0};
    // A NaN per-hand equity is written as null, and whole doubles keep their ".0" (40.0, 50.0).
    // The unset hero hand equity appears as null in its fixed place between the other keys.
    out.per_hand_equities = {{"AKs", 0.625}, {"77", std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_EQ(range_equity_output_json(out),
              R"({"hero_range_equity":55.5,"hero_hand_equity":null,"villain_equities":[40.0,60.25,50.0],)"
              R"("per_hand_equities":{"AKs":0.625,"77":null}})");
    out.hero_hand_equity = 12.0;
    // Clearing the per-hand entries yields an empty object, `{}`, rather than null or an omitted
    // key.
    out.per_hand_equities.clear();
    EXPECT_EQ(range_equity_output_json(out),
              R"({"hero_range_equity":55.5,"hero_hand_equity":12.0,"villain_equities":[40.0,60.25,50.0],)"
              R"("per_hand_equities":{}})");
}

}  // namespace
}  // namespace tevlo
