/*
 * Checks how solve arguments are decoded from JSON for the river, flop and turn commands, and how
 * a river input is rendered as debug text. Each input is accepted either as an object with
 * snake-case keys or as a positional array. The river input goes through read_arg, which picks out
 * the `input` key and prefixes any refusal with the command's name. The flop and turn readers are
 * tested directly for defaults and through read_arg for refusals. In every refusal case the exact
 * message text is pinned, including which fault is reported when several are present.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/inputs_json.h"
#include "app/json_args.h"
#include "app/json_parse.h"

namespace tevlo {
namespace {

// A parse failure is recorded as a test failure, and a default JsonValue is returned so the test
// goes on to its own checks.
JsonValue parse(const std::string& text) {
    JsonResult<JsonValue> r = parse_json(text);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.value_or(JsonValue());
}

// The six required river fields, without braces, so each case can add more fields after them.
const char* kRequired =
    R"("hero_range":["AsKs"],"villain_range":["QdQc"],"board":["2c","7d","9h","Ts","Kc"],"pot":22,"stack":100,"bet_sizes":[0.3,0.8])";

// The `input` argument of `command` holding `input_json`, decoded as the
// handler does.
JsonResult<SolveInput> solve_arg(const std::string& input_json, const char* command = "solve") {
    // Wraps the input as the handler receives it, so read_arg finds it under `input` and names
    // `command` in its errors.
    return read_arg<SolveInput>(parse("{\"input\":" + input_json + "}"), command, "input", read_solve_input);
}

TEST(SolveInputJson, RequiredKeysOnly) {
    JsonResult<SolveInput> r = solve_arg(std::string("{") + kRequired + "}");
    ASSERT_TRUE(r.ok()) << r.error;
    const SolveInput& in = *r.value;
    EXPECT_EQ(in.hero_range, std::vector<std::string>{"AsKs"});
    EXPECT_EQ(in.villain_range, std::vector<std::string>{"QdQc"});
    EXPECT_EQ(in.board.size(), 5u);
    EXPECT_EQ(in.pot, 22.0);
    EXPECT_EQ(in.stack, 100.0);
    EXPECT_EQ(in.bet_sizes, (std::vector<double>{0.3, 0.8}));
    // None of the five optional counters or flags is set when its key is absent.
    EXPECT_FALSE(in.iterations || in.log_every || in.warmup_iters || in.debug_cfr_full_trace ||
                 in.reset_accumulators_at);
    EXPECT_TRUE(in.hero_range_weights.empty() && in.villain_range_weights.empty());
}

TEST(SolveInputJson, OptionalFieldsAndKeys) {
    // Of the camel-case spellings, only debugCfrFullTrace is read. logEvery, resetAccumulatorsAt
    // and heroRangeWeights are ignored as unknown keys; a second spelling of a field that is read
    // would be refused as a duplicate. An explicit null on an optional field reads as absent.
    JsonResult<SolveInput> r = solve_arg(std::string("{") + kRequired +
                                         R"(,"iterations":9000,"log_every":null,"warmup_iters":0,)"
                                         R"("debugCfrFullTrace":true,"resetAccumulatorsAt":100,"logEvery":5,)"
                                         R"("villain_range_weights":[0.25,1],"heroRangeWeights":[3]})");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value->iterations, std::optional<std::uint64_t>(9000));
    EXPECT_FALSE(r.value->log_every.has_value());
    EXPECT_EQ(r.value->warmup_iters, std::optional<std::uint64_t>(0));
    EXPECT_EQ(r.value->debug_cfr_full_trace, std::optional<bool>(true));
    EXPECT_FALSE(r.value->reset_accumulators_at.has_value());  // camel case is no key of it
    EXPECT_EQ(r.value->villain_range_weights, (std::vector<double>{0.25, 1.0}));
    EXPECT_TRUE(r.value->hero_range_weights.empty());

    // The flop and turn method keys given as null read as absent here too.
    JsonResult<SolveInput> nulls =
        solve_arg(std::string("{") + kRequired + R"(,"method":null,"target_exploitability":null})");
    ASSERT_TRUE(nulls.ok()) << nulls.error;

    // The array form is positional: hero range, villain range, board, pot, stack and bet sizes.
    // The optional fields after them may be left off.
    JsonResult<SolveInput> a = solve_arg(R"([["AsKs"],[],["2c"],1.5,3,[]])");
    ASSERT_TRUE(a.ok()) << a.error;
    EXPECT_EQ(a.value->pot, 1.5);
    EXPECT_FALSE(a.value->iterations.has_value());

    // Eleven elements: after the six required ones come iterations, log_every, warmup_iters,
    // debug_cfr_full_trace and reset_accumulators_at, i.e. 10, 20, 30, false and 40 here.
    JsonResult<SolveInput> full = solve_arg(R"([[],[],[],1,2,[0.5],10,20,30,false,40])");
    ASSERT_TRUE(full.ok()) << full.error;
    EXPECT_EQ(full.value->log_every, std::optional<std::uint64_t>(20));
    EXPECT_EQ(full.value->debug_cfr_full_trace, std::optional<bool>(false));
    EXPECT_EQ(full.value->reset_accumulators_at, std::optional<std::uint64_t>(40));

    // Thirteen elements with the five optional fields null. The hero and villain weights are the
    // twelfth and thirteenth.
    JsonResult<SolveInput> weighted = solve_arg(R"([[],[],[],1,2,[0.5],null,null,null,null,null,[1,0.5],[0]])");
    ASSERT_TRUE(weighted.ok()) << weighted.error;
    EXPECT_EQ(weighted.value->hero_range_weights, (std::vector<double>{1.0, 0.5}));
    EXPECT_EQ(weighted.value->villain_range_weights, std::vector<double>{0.0});
}

// Every case goes through get_strategy_results, so each message must carry that command's prefix.
TEST(SolveInputJson, Refusals) {
    struct Case {
        std::string input;
        const char* error;
    };
    const std::string req = kRequired;
    // Several cases hold two faults. The error reported is the first fault in document order: pot
    // before iterations in one case and the reverse in the next. A missing field, by contrast, is
    // reported in field order, with hero_range before pot. Keys are case-sensitive, so heroRange
    // and Pot count as missing. An exponent form such as 9e3 reads as the float 9000.0. A
    // duplicate is reported under the snake-case name even when both values are null.
    const Case cases[] = {
        {"{" + req + R"(,"iterations":9000.0})", "`iterations`: invalid type: floating point `9000.0`, expected usize"},
        {"{" + req + R"(,"iterations":9e3})", "`iterations`: invalid type: floating point `9000.0`, expected usize"},
        {"{" + req + R"(,"iterations":-1})", "`iterations`: invalid value: integer `-1`, expected usize"},
        {"{" + req + R"(,"warmup_iters":"5"})", "`warmup_iters`: invalid type: string \"5\", expected usize"},
        {"{" + req + R"(,"debug_cfr_full_trace":true,"debugCfrFullTrace":false})",
         "duplicate field `debug_cfr_full_trace`"},
        {R"({"debugCfrFullTrace":null,)" + req + R"(,"debug_cfr_full_trace":null})",
         "duplicate field `debug_cfr_full_trace`"},
        {"{" + req + R"(,"debug_cfr_full_trace":1})", "`debug_cfr_full_trace`: invalid type: integer `1`, expected a boolean"},
        {R"({"pot":"22","iterations":-1})", "`pot`: invalid type: string \"22\", expected f64"},
        {R"({"iterations":-1,"pot":"22"})", "`iterations`: invalid value: integer `-1`, expected usize"},
        {R"({"pot":null})", "`pot`: invalid type: null, expected f64"},
        {R"({"hero_range":["AsKs",5]})", "`hero_range`: invalid type: integer `5`, expected a string"},
        {R"({"board":"2c7d9hTsKc"})", "`board`: invalid type: string \"2c7d9hTsKc\", expected a sequence"},
        {R"({"bet_sizes":[0.5,"1"]})", "`bet_sizes`: invalid type: string \"1\", expected f64"},
        {R"({"villain_range":[],"board":[],"stack":1,"bet_sizes":[]})", "missing field `hero_range`"},
        {R"({"hero_range":[],"villain_range":[],"board":[],"stack":1,"bet_sizes":[]})", "missing field `pot`"},
        {R"({"heroRange":[],"Pot":1})", "missing field `hero_range`"},
        {"{" + req + R"(,"hero_range_weights":null})", "`hero_range_weights`: invalid type: null, expected a sequence"},
        {"{" + req + R"(,"villain_range_weights":[1,"0.5"]})", "`villain_range_weights`: invalid type: string \"0.5\", expected f64"},
        {R"([[],[],[],1,2])", "invalid length 5, expected struct SolveInput with 13 elements"},
        {R"([[],[],[],1,2,[],1,2,3,true,4,5])", "`hero_range_weights`: invalid type: integer `5`, expected a sequence"},
        {R"([[],[],[],1,2,[],1,2,3,true,4,[],[],5])", "invalid length 14, expected fewer elements in array"},
        {R"([[],[],[],1,2,[],-1,2,3,true,4,5])", "`iterations`: invalid value: integer `-1`, expected usize"},
        {R"("x")", "invalid type: string \"x\", expected struct SolveInput"},
        {R"(null)", "invalid type: null, expected struct SolveInput"},
    };
    for (const Case& c : cases) {
        JsonResult<SolveInput> r = solve_arg(c.input, "get_strategy_results");
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.error, std::string("invalid args `input` for command `get_strategy_results`: ") + c.error)
            << c.input;
    }
    // A misspelled top-level key gives the plain missing-key message, without the `invalid args`
    // prefix.
    EXPECT_EQ(read_arg<SolveInput>(parse(R"({"Input":{}})"), "solve", "input", read_solve_input).error,
              "command solve missing required key input");
}

TEST(SolveFlopInputJson, DefaultsAndValues) {
    // Flop input has no log_every or fixed_river_cards field, so both keys are ignored, even the
    // integer 7.
    JsonValue v = parse(R"({"hero_range":["AsKs"],"villain_range":["QdQc"],"board":["2c","7d","9h"],)"
                        R"("pot":22,"stack":100,"log_every":5,"fixed_river_cards":7})");
    SolveFlopInput in;
    // The reader returns an empty result on success, so ASSERT_FALSE means it accepted the input.
    ASSERT_FALSE(read_solve_flop_input(v, in));
    EXPECT_EQ(in.pot, 22.0);
    EXPECT_TRUE(in.flop_bet_sizes.empty() && in.turn_bet_sizes.empty() && in.river_bet_sizes.empty());
    EXPECT_TRUE(in.hero_range_weights.empty() && in.villain_range_weights.empty());
    EXPECT_FALSE(in.iterations || in.warmup_iters);

    SolveFlopInput full;
    // Twelve elements: hero, villain, board, pot, stack, then flop, turn and river bet sizes,
    // iterations (null here), warmup_iters (25) and the two weight lists.
    ASSERT_FALSE(read_solve_flop_input(
        parse(R"([["AsKs"],["QdQc"],["2c","7d","9h"],10,50,[0.33],[0.5,1],[0.75],null,25,[1,0.5],[0.25]])"), full));
    EXPECT_EQ(full.turn_bet_sizes, (std::vector<double>{0.5, 1.0}));
    EXPECT_FALSE(full.iterations.has_value());
    EXPECT_EQ(full.warmup_iters, std::optional<std::uint64_t>(25));
    EXPECT_EQ(full.hero_range_weights, (std::vector<double>{1.0, 0.5}));
    EXPECT_EQ(full.villain_range_weights, (std::vector<double>{0.25}));

    SolveFlopInput five;
    // Five elements are enough for the flop input, since all three bet-size lists default to
    // empty. The river input needs six.
    ASSERT_FALSE(read_solve_flop_input(parse(R"([[],[],[],1,2])"), five));
    EXPECT_TRUE(five.flop_bet_sizes.empty());
}

TEST(SolveTurnInputJson, DefaultsAndValues) {
    SolveTurnInput in;
    ASSERT_FALSE(read_solve_turn_input(
        parse(R"({"flop_bet_sizes":null,"hero_range":[],"villain_range":[],"board":["2c","7d","9h","Ts"],)"
              R"("pot":5.5,"stack":20,"log_every":50,"fixed_river_cards":["Kd","2s"],"river_bet_sizes":[1]})"),
        in));
    EXPECT_EQ(in.log_every, std::optional<std::uint64_t>(50));
    EXPECT_EQ(in.fixed_river_cards, (std::vector<std::string>{"Kd", "2s"}));
    EXPECT_EQ(in.river_bet_sizes, std::vector<double>{1.0});
    EXPECT_TRUE(in.turn_bet_sizes.empty());

    SolveTurnInput full;
    ASSERT_FALSE(read_solve_turn_input(
        parse(R"([[],[],[],1,2,[0.5],[0.75],100,10,5,["Ah"],[1],[2]])"), full));
    EXPECT_EQ(full.iterations, std::optional<std::uint64_t>(100));
    EXPECT_EQ(full.log_every, std::optional<std::uint64_t>(5));
    EXPECT_EQ(full.villain_range_weights, std::vector<double>{2.0});
}

TEST(SolveFlopAndTurnInputJson, Refusals) {
    struct Case {
        const char* command;
        const char* input;
        const char* error;
    };
    // Unlike the river's optional counters, a bet-size list given as null is refused. Arrays need
    // at least five elements: four are refused, and the message gives the full length, 12 for flop
    // and 13 for turn. One element past the full length is also refused.
    const Case cases[] = {
        {"solve_flop", R"({"hero_range":[],"villain_range":[],"board":[],"pot":1,"stack":1,"flop_bet_sizes":null})",
         "`flop_bet_sizes`: invalid type: null, expected a sequence"},
        {"solve_flop", R"({"hero_range":[],"villain_range":[],"board":[],"pot":1,"stack":1,"iterations":1500.0})",
         "`iterations`: invalid type: floating point `1500.0`, expected usize"},
        {"solve_flop", R"({"hero_range":[],"villain_range":[],"board":[],"pot":1,"stack":1,"iterations":-1})",
         "`iterations`: invalid value: integer `-1`, expected usize"},
        {"solve_flop", R"({"hero_range":[],"villain_range":[],"board":[],"pot":"22","stack":1})",
         "`pot`: invalid type: string \"22\", expected f64"},
        {"solve_flop", R"({"villain_range":[],"board":[],"stack":1})", "missing field `hero_range`"},
        {"solve_flop", R"({"hero_range":[],"villain_range":[],"board":[],"stack":1})", "missing field `pot`"},
        {"solve_flop", R"({"hero_range":[],"villain_range":[],"board":[],"pot":1,"stack":1,"hero_range_weights":[1,true]})",
         "`hero_range_weights`: invalid type: boolean `true`, expected f64"},
        {"solve_flop", R"([[],[],[],1])", "invalid length 4, expected struct SolveFlopInput with 12 elements"},
        {"solve_flop", R"([[],[],[],1,2,[],[],[],null,null,[],[],0])",
         "invalid length 13, expected fewer elements in array"},
        {"solve_flop", "true", "invalid type: boolean `true`, expected struct SolveFlopInput"},
        {"solve_turn", R"({"hero_range":[],"villain_range":[],"board":[],"pot":1,"stack":1,"fixed_river_cards":["Kd",1]})",
         "`fixed_river_cards`: invalid type: integer `1`, expected a string"},
        {"solve_turn", R"({"hero_range":[],"villain_range":[],"board":[],"pot":1,"stack":1,"log_every":2.5})",
         "`log_every`: invalid type: floating point `2.5`, expected usize"},
        {"solve_turn", R"({"hero_range":[],"villain_range":[],"board":[],"pot":1,"stack":1,"turn_bet_sizes":null})",
         "`turn_bet_sizes`: invalid type: null, expected a sequence"},
        {"solve_turn", R"([[],[],[],1])", "invalid length 4, expected struct SolveTurnInput with 13 elements"},
        {"solve_turn", R"([[],[],[],1,2,[],[],null,null,null,[],[],[],0])",
         "invalid length 14, expected fewer elements in array"},
        {"solve_turn", "5", "invalid type: integer `5`, expected struct SolveTurnInput"},
    };
    for (const Case& c : cases) {
        JsonValue args = parse(std::string("{\"input\":") + c.input + "}");
        // Each case is decoded with the reader for its command, so the message names that command.
        std::string error = std::string(c.command) == "solve_flop"
                                ? read_arg<SolveFlopInput>(args, c.command, "input", read_solve_flop_input).error
                                : read_arg<SolveTurnInput>(args, c.command, "input", read_solve_turn_input).error;
        EXPECT_EQ(error, std::string("invalid args `input` for command `") + c.command + "`: " + c.error) << c.input;
    }
}

TEST(SolveInputDebugText, MultiLineRendering) {
    SolveInput in;
    in.hero_range = {"AsKs", "K\"d"};
    in.board = {"2c"};
    in.pot = 22;
    in.stack = 97.5;
    in.bet_sizes = {0.3, 1e-5};
    in.iterations = 1000;
    in.debug_cfr_full_trace = false;
    // The expected text puts one field per line, indented four spaces, with nested items at eight
    // and a comma after each item. Strings are quoted, and the inner quote is escaped. Whole
    // floats keep a `.0` (22.0), and 1e-5 stays in exponent form. Set optionals show as Some(...)
    // over three lines and unset ones as None. The empty weight lists do not appear in the text.
    EXPECT_EQ(solve_input_debug_text(in),
              "SolveInput {\n"
              "    hero_range: [\n"
              "        \"AsKs\",\n"
              "        \"K\\\"d\",\n"
              "    ],\n"
              "    villain_range: [],\n"
              "    board: [\n"
              "        \"2c\",\n"
              "    ],\n"
              "    pot: 22.0,\n"
              "    stack: 97.5,\n"
              "    bet_sizes: [\n"
              "        0.3,\n"
              "        1e-5,\n"
              "    ],\n"
              "    iterations: Some(\n"
              "        1000,\n"
              "    ),\n"
              "    log_every: None,\n"
              "    warmup_iters: None,\n"
              "    debug_cfr_full_trace: Some(\n"
              "        false,\n"
              "    ),\n"
              "    reset_accumulators_at: None,\n"
              "}");
}

}  // namespace
}  // namespace tevlo
