/*
 * Tests the readers that turn a parsed JsonValue into typed fields, records and command arguments.
 * Each reader returns a ReadError that is empty on success and otherwise holds an exact message.
 * In every invalid type message, the value that was found is worded the same way
 * describe_json_value words it. read_record applies a table of JsonField entries to an object by
 * key, or to an array by position. The arg helpers look up a key in a command payload and add the
 * key and command name to any reader error.
 */
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/json_args.h"
#include "app/json_parse.h"
#include "app/json_read.h"

namespace tevlo {
namespace {

// Uses EXPECT rather than ASSERT, so a bad row is reported while the loop that calls it goes on; a
// failed parse yields a default JsonValue.
JsonValue parse(const std::string& text) {
    JsonResult<JsonValue> r = parse_json(text);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.value_or(JsonValue());
}

TEST(JsonRead, UnexpectedValuesAreNamedByKind) {
    struct Case {
        const char* json;
        const char* described;
    };
    const Case cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-1", "integer `-1`"},
        {"5e2", "floating point `500.0`"},
        {"1.5", "floating point `1.5`"},
        {"1e-7", "floating point `1e-7`"},
        {"\"22\"", "string \"22\""},
        {R"("a\"b\\c\n\u0001")", R"(string "a\"b\\c\n\u{1}")"},
        {"\"é\"", "string \"é\""},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_json_value(parse(c.json)), c.described) << c.json;
}

// Readers of the field types: what each accepts and the exact refusal.
TEST(JsonRead, FieldTypeReaders) {
    struct Case {
        const char* json;
        const char* kind;
        const char* error;  // empty when accepted
    };
    // count refuses a negative integer as an invalid value, but refuses every float as an invalid
    // type, even integral ones such as 500.0, 1e3 and -0. An integer past the uint64 maximum
    // arrives as a float and is refused the same way. f32 accepts 1e39 even though it is beyond
    // float range.
    const Case cases[] = {
        {"\"x\"", "string", ""},
        {"5", "string", "invalid type: integer `5`, expected a string"},
        {"null", "string", "invalid type: null, expected a string"},
        {"true", "bool", ""},
        {"1", "bool", "invalid type: integer `1`, expected a boolean"},
        {"22", "f64", ""},
        {"-3", "f64", ""},
        {"2.5", "f64", ""},
        {"null", "f64", "invalid type: null, expected f64"},
        {"\"22\"", "f64", "invalid type: string \"22\", expected f64"},
        {"1e39", "f32", ""},
        {"null", "f32", "invalid type: null, expected f32"},
        {"[0.5]", "f32", "invalid type: sequence, expected f32"},
        {"0", "count", ""},
        {"18446744073709551615", "count", ""},
        {"-1", "count", "invalid value: integer `-1`, expected usize"},
        {"500.0", "count", "invalid type: floating point `500.0`, expected usize"},
        {"1e3", "count", "invalid type: floating point `1000.0`, expected usize"},
        {"-0", "count", "invalid type: floating point `-0.0`, expected usize"},
        {"18446744073709551616", "count", "invalid type: floating point `1.8446744073709552e19`, expected usize"},
        {"null", "count", "invalid type: null, expected usize"},
        {"null", "optional count", ""},
        {"3", "optional count", ""},
        {"-1", "optional count", "invalid value: integer `-1`, expected usize"},
        {"[\"a\",\"b\"]", "string list", ""},
        {"[]", "string list", ""},
        {"[\"a\",1]", "string list", "invalid type: integer `1`, expected a string"},
        {"\"a\"", "string list", "invalid type: string \"a\", expected a sequence"},
        {"{}", "string list", "invalid type: map, expected a sequence"},
        {"[1,2.5]", "f64 list", ""},
        {"[1,null]", "f64 list", "invalid type: null, expected f64"},
        {"null", "f64 list", "invalid type: null, expected a sequence"},
    };
    for (const Case& c : cases) {
        JsonValue v = parse(c.json);
        std::string kind = c.kind;
        // Empty when the reader accepted, so value_or("") compares directly with the table's empty
        // string.
        ReadError err;
        if (kind == "string") {
            std::string s;
            err = read_string(v, s);
        } else if (kind == "bool") {
            bool b;
            err = read_bool(v, b);
        } else if (kind == "f64") {
            double d;
            err = read_f64(v, d);
        } else if (kind == "f32") {
            float f;
            err = read_f32(v, f);
        } else if (kind == "count") {
            std::uint64_t n;
            err = read_count(v, n);
        } else if (kind == "optional count") {
            std::optional<std::uint64_t> n;
            err = read_optional_count(v, n);
        } else if (kind == "string list") {
            std::vector<std::string> l;
            err = read_string_list(v, l);
        } else {
            std::vector<double> l;
            err = read_f64_list(v, l);
        }
        EXPECT_EQ(err.value_or(""), c.error) << c.kind << " " << c.json;
    }
}

TEST(JsonRead, NumbersConvertToTheNearestValue) {
    double d = 0;
    // EXPECT_FALSE means no error came back; integers also convert to double.
    EXPECT_FALSE(read_f64(parse("22"), d));
    EXPECT_EQ(d, 22.0);
    // The int64 minimum is exactly representable as a double, so the conversion is exact.
    EXPECT_FALSE(read_f64(parse("-9223372036854775808"), d));
    EXPECT_EQ(d, -9223372036854775808.0);
    float f = 0;
    // The double nearest 0.3f narrows back to exactly 0.3f.
    EXPECT_FALSE(read_f32(parse("0.30000001192092896"), f));
    EXPECT_EQ(f, 0.3f);
    // A value out of float range becomes infinity, not an error.
    EXPECT_FALSE(read_f32(parse("1e39"), f));
    EXPECT_TRUE(std::isinf(f));
    // Starts with a value, so the test shows that the null read clears it.
    std::optional<std::uint64_t> n = 5;
    EXPECT_FALSE(read_optional_count(parse("null"), n));
    EXPECT_FALSE(n.has_value());
}

// A small record with a required field, an aliased optional flag and a
// defaulted number, to pin the generic record rules.
struct Sample {
    // Required, and read as a string.
    std::string name;
    // Also settable under the alias flagAlias.
    std::optional<bool> flag;
    // Keeps this default when its key or array position is absent.
    double weight = 1.0;
};

// Each entry gives a key, an alias (empty for none), whether the field is required, and a reader
// that stores into the Sample. Array input follows this order.
const std::array<JsonField<Sample>, 3> kSampleFields{{
    {"name", {}, true, [](const JsonValue& v, Sample& s) { return read_string(v, s.name); }},
    {"flag", "flagAlias", false, [](const JsonValue& v, Sample& s) { return read_optional_bool(v, s.flag); }},
    {"weight", {}, false, [](const JsonValue& v, Sample& s) { return read_f64(v, s.weight); }},
}};

TEST(JsonRead, RecordRules) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Unknown keys are skipped, even nested ones, and key matching is case sensitive. A field
    // given under both its name and its alias is a duplicate in either order, even when the values
    // are null. The weight error wins over the bad name, so keys are read in the order of the
    // text, not the table. Arrays fill fields by position and may be short, but not empty. For
    // [5,true,2.5,0], the first element's type error comes before the length error.
    const Case cases[] = {
        {R"({"name":"a"})", ""},
        {R"({"name":"a","other":{"name":5}})", ""},
        {R"({"other":1})", "missing field `name`"},
        {R"({"Name":"a"})", "missing field `name`"},
        {R"({"flag":true,"flagAlias":false,"name":"a"})", "duplicate field `flag`"},
        {R"({"flagAlias":null,"flag":null,"name":"a"})", "duplicate field `flag`"},
        {R"({"weight":"x","name":5})", "invalid type: string \"x\", expected f64"},
        {R"(["a"])", ""},
        {R"(["a",true,2.5])", ""},
        {R"([])", "invalid length 0, expected struct Sample with 3 elements"},
        {R"(["a",true,2.5,0])", "invalid length 4, expected fewer elements in array"},
        {R"([5,true,2.5,0])", "invalid type: integer `5`, expected a string"},
        {R"("a")", "invalid type: string \"a\", expected struct Sample"},
        {R"(null)", "invalid type: null, expected struct Sample"},
    };
    for (const Case& c : cases) {
        Sample s;
        // A fresh Sample for each row, so no value carries over between cases.
        ReadError err = read_record(parse(c.json), "Sample", kSampleFields, s);
        EXPECT_EQ(err.value_or(""), c.error) << c.json;
    }
}

TEST(JsonRead, RecordValuesAndDefaults) {
    Sample s;
    // The alias fills flag, the unknown x is ignored, and weight keeps 1.0.
    ASSERT_FALSE(read_record(parse(R"({"x":[1,2],"flagAlias":true,"name":"n"})"), "Sample", kSampleFields, s));
    EXPECT_EQ(s.name, "n");
    EXPECT_EQ(s.flag, std::optional<bool>(true));
    EXPECT_EQ(s.weight, 1.0);

    Sample a;
    // A null in the flag's position leaves the optional empty, and 3 fills weight as a double.
    ASSERT_FALSE(read_record(parse(R"(["n",null,3])"), "Sample", kSampleFields, a));
    EXPECT_FALSE(a.flag.has_value());
    EXPECT_EQ(a.weight, 3.0);
}

TEST(JsonArgs, RequiredArgumentsAndTheirWrapperTexts) {
    JsonValue args = parse(R"({"id":"spot","pathIndex":2,"neg":-1,"frac":1.5,"keys":["check","bet_0"],"n":null})");
    // On success, .value holds the result and .error is empty.
    EXPECT_EQ(read_string_arg(args, "load_situation", "id").value, std::optional<std::string>("spot"));
    EXPECT_EQ(read_index_arg(args, "get_flop_path_bundle", "pathIndex").value, std::optional<std::uint64_t>(2));
    EXPECT_EQ(read_string_list_arg(args, "get_flop_river_bundle", "keys").value->size(), 2u);

    struct Case {
        const char* key;
        const char* kind;
        const char* error;
    };
    // A missing key has its own message. Any other failure wraps the reader's message with the key
    // and the command name.
    const Case cases[] = {
        {"missing", "string", "command cmd missing required key missing"},
        {"n", "string", "invalid args `n` for command `cmd`: invalid type: null, expected a string"},
        {"pathIndex", "string", "invalid args `pathIndex` for command `cmd`: invalid type: integer `2`, expected a string"},
        {"neg", "index", "invalid args `neg` for command `cmd`: invalid value: integer `-1`, expected usize"},
        {"frac", "index", "invalid args `frac` for command `cmd`: invalid type: floating point `1.5`, expected usize"},
        {"id", "list", "invalid args `id` for command `cmd`: invalid type: string \"spot\", expected a sequence"},
    };
    for (const Case& c : cases) {
        std::string kind = c.kind;
        std::string error;
        if (kind == "string") error = read_string_arg(args, "cmd", c.key).error;
        if (kind == "index") error = read_index_arg(args, "cmd", c.key).error;
        if (kind == "list") error = read_string_list_arg(args, "cmd", c.key).error;
        EXPECT_EQ(error, c.error) << c.key;
    }
}

TEST(JsonArgs, OptionalArgumentsAndNonObjectPayloads) {
    JsonValue args = parse(R"({"riverCard":"Kd","nullCard":null,"numCard":7})");
    // The result nests two optionals: the outer one is the read result, the inner one is the
    // argument; absent and null both give an empty inner one.
    EXPECT_EQ(read_optional_string_arg(args, "q", "riverCard").value, std::optional<std::optional<std::string>>("Kd"));
    JsonResult<std::optional<std::string>> absent = read_optional_string_arg(args, "q", "absent");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent.value->has_value());
    JsonResult<std::optional<std::string>> null_card = read_optional_string_arg(args, "q", "nullCard");
    ASSERT_TRUE(null_card.ok());
    EXPECT_FALSE(null_card.value->has_value());
    EXPECT_EQ(read_optional_string_arg(args, "q", "numCard").error,
              "invalid args `numCard` for command `q`: invalid type: integer `7`, expected a string");

    // A payload that is not an object has no keys at all.
    EXPECT_EQ(read_string_arg(parse("[\"x\"]"), "load_situation", "id").error,
              "command load_situation missing required key id");
    // find_arg gives nullptr for a payload that is not an object.
    EXPECT_EQ(find_arg(parse("null"), "id"), nullptr);
}

}  // namespace
}  // namespace tevlo
