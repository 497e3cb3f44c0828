/*
 * Checks how solver result records are written to JSON and read back. to_json_text writes a record
 * in one of two float forms: Shortest writes 0.3f as 0.3, and Widened writes the float's exact
 * value as a double, 0.30000001192092896. The read_* functions fill a record from a parsed
 * JsonValue and return a ReadError that is empty on success and otherwise holds a message. The
 * builders below make records with awkward values. Tests write them on both paths, parse them with
 * parse_json, and compare the read-back copy after rewriting it in the Shortest form.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/json_parse.h"
#include "app/records_json.h"

namespace tevlo {
namespace {

// Parses fixed test JSON. A parse failure records a non-fatal failure carrying the parser's
// message and returns a default JsonValue, so the test goes on and fails at its own checks.
JsonValue parse(const std::string& text) {
    JsonResult<JsonValue> r = parse_json(text);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.value_or(JsonValue());
}

// The two actions' frequencies add up to one and their evs are opposite. For example, row("AsKs",
// 0.3f, 1.25f, 0.8f) gives check at 0.3 with ev 1.25 and bet_0 at about 0.7 with ev -1.25.
ComboResult row(const std::string& combo, float check, float ev, float equity) {
    return ComboResult{combo, {{"check", check, ev}, {"bet_0", 1.0f - check, -ev}}, equity};
}

// Two path keys, two action keys, two combos and one weight per combo on each side. The tiny
// values -3.5e-7f and 1e-9f check that very small floats survive both forms.
TurnNodeStrategy node(bool is_hero) {
    return TurnNodeStrategy{{"check", "bet_1"},
                            is_hero,
                            {"fold", "call"},
                            {row("AsKs", 0.3f, 1.25f, 0.8f), row("7d7c", 0.1f, -3.5e-7f, 0.5f)},
                            {0.3f, 1.0f},
                            {0.8f, 1e-9f}};
}

// Fills every RiverBundle field and mixes filled and empty inner lists. hero_facing_bet is empty,
// and each by-bet list has one empty and one filled entry, so empty arrays must keep their place.
// 12345.678f and 0.33333334f have many significant digits.
RiverBundle sample_bundle() {
    RiverBundle b;
    b.hero = {row("AsKs", 0.3f, 1.25f, 0.8f), row("QhJh", 0.75f, 12345.678f, 0.1f)};
    b.villain = {row("2c2d", 0.0f, 0.0f, 0.0f)};
    b.hero_facing_bet = {};
    b.hero_facing_bet_by_bet = {{row("AsKs", 0.6f, 3.0f, 0.9f)}, {}};
    b.villain_facing_bet_by_bet = {{}, {row("Tc9c", 0.33333334f, -2.0f, 0.45f)}};
    b.action_keys = {"check", "bet_0", "bet_1"};
    b.river_node_strategies = {node(true), node(false)};
    return b;
}

// The second river bundle is default-built, and the second path bundle has no river bundles, so
// nested empty records are written as well.
SolveTurnOutput sample_turn_output() {
    SolveTurnOutput o;
    o.turn_hero = {row("AsKs", 0.3f, 1.0f, 0.5f)};
    o.turn_villain_after_check = {row("KdKc", 0.8f, 2.0f, 0.7f)};
    o.turn_hero_facing_bet_by_bet = {{row("AsKs", 0.2f, 0.0f, 0.5f)}};
    o.turn_villain_by_hero_bet_by_bet = {{}};
    o.turn_action_keys = {"check", "bet_0"};
    o.river_cards = {"2c", "Kd"};
    o.river_bundles = {sample_bundle(), RiverBundle{}};
    o.turn_path_bundles = {TurnPathBundle{{"check", "check"}, {sample_bundle()}}, TurnPathBundle{{"bet_0", "call"}, {}}};
    o.turn_node_strategies = {node(false)};
    return o;
}

// -1.5 is exact in binary, so it reads the same in both forms. Only 0.3 and 0.8 pick up widened
// digits.
TEST(RecordsJson, SmallRecordsOnBothPaths) {
    ComboResult r{"AsKs", {{"check", 0.3f, -1.5f}}, 0.8f};
    EXPECT_EQ(to_json_text(r, FloatForm::Shortest),
              R"({"combo":"AsKs","actions":[{"action":"check","frequency":0.3,"ev":-1.5}],"equity":0.8})");
    EXPECT_EQ(to_json_text(r, FloatForm::Widened),
              R"({"combo":"AsKs","actions":[{"action":"check","frequency":0.30000001192092896,"ev":-1.5}],)"
              R"("equity":0.800000011920929})");
    // An empty record still writes its keys, with empty arrays.
    TurnPathBundle empty;
    EXPECT_EQ(to_json_text(empty, FloatForm::Widened), R"({"path_keys":[],"river_bundles":[]})");
}

// The parser keeps key order, so this pins both the set and the order of keys for each record
// type. SolveOutput has every RiverBundle key except action_keys, which a later test relies on.
TEST(RecordsJson, EveryFieldIsWrittenInDeclarationOrder) {
    auto keys_of = [](const std::string& text) {
        std::vector<std::string> keys;
        JsonValue v = parse(text);
        for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
        return keys;
    };
    EXPECT_EQ(keys_of(to_json_text(RiverBundle{}, FloatForm::Widened)),
              (std::vector<std::string>{"hero", "villain", "hero_facing_bet", "hero_facing_bet_by_bet",
                                        "villain_facing_bet_by_bet", "action_keys", "river_node_strategies"}));
    EXPECT_EQ(keys_of(to_json_text(SolveOutput{}, FloatForm::Widened)),
              (std::vector<std::string>{"hero", "villain", "hero_facing_bet", "hero_facing_bet_by_bet",
                                        "villain_facing_bet_by_bet", "river_node_strategies"}));
    EXPECT_EQ(keys_of(to_json_text(SolveTurnOutput{}, FloatForm::Shortest)),
              (std::vector<std::string>{"turn_hero", "turn_villain_after_check", "turn_hero_facing_bet_by_bet",
                                        "turn_villain_by_hero_bet_by_bet", "turn_action_keys", "river_cards",
                                        "river_bundles", "turn_path_bundles", "turn_node_strategies"}));
    EXPECT_EQ(keys_of(to_json_text(node(true), FloatForm::Shortest)),
              (std::vector<std::string>{"path_keys", "is_hero", "action_keys", "combos", "hero_weights",
                                        "villain_weights"}));
}

// Equal trees, numbers compared after narrowing to single precision.
void expect_same_as_floats(const JsonValue& a, const JsonValue& b, const std::string& where) {
    // Each parsed double is narrowed to float before comparing. So 0.3 and 0.30000001192092896
    // count as equal, because both narrow to 0.3f.
    if (a.is_number() && b.is_number()) {
        EXPECT_EQ(static_cast<float>(a.get<double>()), static_cast<float>(b.get<double>())) << where;
        return;
    }
    // An ASSERT in a void helper returns only from this call. The recursion stops on this branch,
    // and the test goes on.
    ASSERT_EQ(a.type(), b.type()) << where;
    if (a.is_object()) {
        ASSERT_EQ(a.size(), b.size()) << where;
        auto ia = a.begin();
        auto ib = b.begin();
        // Keys are compared pair by pair, so the same keys in another order fail.
        for (; ia != a.end(); ++ia, ++ib) {
            ASSERT_EQ(ia.key(), ib.key()) << where;
            expect_same_as_floats(ia.value(), ib.value(), where + "." + ia.key());
        }
    } else if (a.is_array()) {
        ASSERT_EQ(a.size(), b.size()) << where;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // The path text, such as $.river_bundles[0].hero[1], names the failing spot in the
            // message.
            expect_same_as_floats(a[i], b[i], where + "[" + std::to_string(i) + "]");
        }
    } else {
        EXPECT_EQ(a, b) << where;
    }
}

TEST(RecordsJson, TheTwoPathsDifferOnlyInSinglePrecisionDigits) {
    SolveTurnOutput o = sample_turn_output();
    std::string event = to_json_text(o, FloatForm::Shortest);
    std::string reply = to_json_text(o, FloatForm::Widened);
    // The trailing comma makes 0.3 the whole number rather than a prefix of its widened digits.
    EXPECT_NE(event.find("\"frequency\":0.3,"), std::string::npos);
    EXPECT_EQ(reply.find("\"frequency\":0.3,"), std::string::npos);
    EXPECT_NE(reply.find("\"frequency\":0.30000001192092896,"), std::string::npos);
    // The widened digits make the Widened text the longer one.
    EXPECT_LT(event.size(), reply.size());
    expect_same_as_floats(parse(event), parse(reply), "$");
}

// Writing then reading gives the same record back on either path.
TEST(RecordsJson, BundlesRoundTripOnBothPaths) {
    const std::vector<RiverBundle> bundles = {sample_bundle(), RiverBundle{}};
    const std::vector<TurnPathBundle> paths = sample_turn_output().turn_path_bundles;
    // Both read-back copies are rewritten in the Shortest form and compared with the source's
    // Shortest text. A float changed by reading the Widened text would show up as a text
    // difference.
    const std::string expected_bundles = to_json_text(bundles, FloatForm::Shortest);
    const std::string expected_paths = to_json_text(paths, FloatForm::Shortest);
    for (FloatForm form : {FloatForm::Widened, FloatForm::Shortest}) {
        std::vector<RiverBundle> back;
        // An empty ReadError converts to false, so ASSERT_FALSE means the read succeeded.
        ASSERT_FALSE(read_river_bundle_list(parse(to_json_text(bundles, form)), back));
        EXPECT_EQ(to_json_text(back, FloatForm::Shortest), expected_bundles);
        ASSERT_EQ(back.size(), 2u);
        // Exact float equality: the widened digits of 0.3f must narrow back to the very same
        // float.
        EXPECT_EQ(back[0].hero[0].actions[0].frequency, 0.3f);
        EXPECT_EQ(back[0].hero[1].actions[0].ev, 12345.678f);
        EXPECT_EQ(back[0].river_node_strategies[0].villain_weights[1], 1e-9f);
        EXPECT_TRUE(back[0].river_node_strategies[0].is_hero);
        EXPECT_FALSE(back[0].river_node_strategies[1].is_hero);

        std::vector<TurnPathBundle> back_paths;
        ASSERT_FALSE(read_turn_path_bundle_list(parse(to_json_text(paths, form)), back_paths));
        EXPECT_EQ(to_json_text(back_paths, FloatForm::Shortest), expected_paths);
    }
}

// NaN and infinity have no JSON form, so both paths write null. Reading refuses null where a float
// is expected.
TEST(RecordsJson, NonFiniteNumbersAreWrittenAsNullAndDoNotReadBack) {
    RiverBundle b;
    b.hero = {ComboResult{"AsKs", {{"check", std::numeric_limits<float>::quiet_NaN(), 1.0f}}, 0.0f}};
    b.villain = {ComboResult{"KsQs", {{"bet_0", 1.0f, std::numeric_limits<float>::infinity()}}, 0.0f}};
    for (FloatForm form : {FloatForm::Widened, FloatForm::Shortest}) {
        std::string text = to_json_text(b, form);
        EXPECT_NE(text.find(R"("frequency":null)"), std::string::npos);
        EXPECT_NE(text.find(R"("ev":null)"), std::string::npos);
        RiverBundle back;
        // value_or("") turns a successful read into an empty string, so a read that accepted null
        // would fail this check too.
        EXPECT_EQ(read_river_bundle(parse(text), back).value_or(""), "invalid type: null, expected f32");
    }
}

// Each case names a reader, its input and the exact error text, or an empty text for success. A
// record reads from an object or from a positional array. A combo's array may leave out only its
// trailing equity, and a longer array is refused. An object may carry extra keys.
TEST(RecordsJson, ReadingRules) {
    struct Case {
        const char* what;
        const char* json;
        const char* error;
    };
    // For the path list, the second element's missing key is reported. The third element, with its
    // bad path_keys, has no message in the result.
    const Case cases[] = {
        {"combo", R"({"combo":"AsKs","actions":[]})", ""},
        {"combo", R"(["AsKs",[]])", ""},
        {"combo", R"(["AsKs",[],0.5])", ""},
        {"combo", R"({"combo":"AsKs","actions":[],"equity":null})", "invalid type: null, expected f32"},
        {"combo", R"(["AsKs"])", "invalid length 1, expected struct ComboResult with 3 elements"},
        {"combo", R"({"actions":[]})", "missing field `combo`"},
        {"combo", R"({"combo":"AsKs","actions":[["check",0.5,1],["fold",0.5]]})",
         "invalid length 2, expected struct ActionResult with 3 elements"},
        {"combo", R"({"combo":"AsKs","actions":[{"action":"check","frequency":"1","ev":0}]})",
         "invalid type: string \"1\", expected f32"},
        {"combo", R"({"combo":"AsKs","actions":{}})", "invalid type: map, expected a sequence"},
        {"combo", "7", "invalid type: integer `7`, expected struct ComboResult"},
        {"action", R"({"action":"check","frequency":1})", "missing field `ev`"},
        {"action", R"(["check",1,2,3])", "invalid length 4, expected fewer elements in array"},
        {"node", R"({"path_keys":[],"is_hero":1,"action_keys":[],"combos":[],"hero_weights":[],"villain_weights":[]})",
         "invalid type: integer `1`, expected a boolean"},
        {"node", R"([[],true,[],[],[]])", "invalid length 5, expected struct TurnNodeStrategy with 6 elements"},
        {"node", R"({"path_keys":[],"is_hero":true,"action_keys":[],"combos":[],"hero_weights":[1,null],"villain_weights":[]})",
         "invalid type: null, expected f32"},
        {"bundle", R"({"hero":[],"villain":[],"hero_facing_bet":[],"hero_facing_bet_by_bet":[],"villain_facing_bet_by_bet":[],"action_keys":[],"river_node_strategies":[]})",
         ""},
        {"bundle", R"([[],[],[],[],[],[],[]])", ""},
        {"bundle", R"({"hero":[],"villain":[],"hero_facing_bet":[],"hero_facing_bet_by_bet":[],"villain_facing_bet_by_bet":[],"river_node_strategies":[]})",
         "missing field `action_keys`"},
        {"bundle", R"({"hero":[],"villain":[],"hero_facing_bet":[],"hero_facing_bet_by_bet":[[{"combo":1}]],"villain_facing_bet_by_bet":[],"action_keys":[],"river_node_strategies":[]})",
         "invalid type: integer `1`, expected a string"},
        {"bundle", R"([[],[],[],[],[],[]])", "invalid length 6, expected struct RiverBundle with 7 elements"},
        {"bundle", "null", "invalid type: null, expected struct RiverBundle"},
        {"path", R"({"path_keys":["check"]})", "missing field `river_bundles`"},
        {"path", R"([["check"],[],[]])", "invalid length 3, expected fewer elements in array"},
        {"path", R"([["check"]])", "invalid length 1, expected struct TurnPathBundle with 2 elements"},
        {"path", R"({"river_bundles":[],"path_keys":["check"],"extra":{"x":1}})", ""},
        {"path list", R"([{"path_keys":[],"river_bundles":[]},{"path_keys":[]},{"path_keys":5}])",
         "missing field `river_bundles`"},
        {"bundle list", R"({"hero":[]})", "invalid type: map, expected a sequence"},
    };
    // Any label not matched above, here only "bundle list", goes to read_river_bundle_list.
    for (const Case& c : cases) {
        JsonValue v = parse(c.json);
        std::string what = c.what;
        ReadError err;
        if (what == "combo") {
            ComboResult r;
            err = read_combo_result(v, r);
        } else if (what == "action") {
            ActionResult r;
            err = read_action_result(v, r);
        } else if (what == "node") {
            TurnNodeStrategy r;
            err = read_turn_node_strategy(v, r);
        } else if (what == "bundle") {
            RiverBundle r;
            err = read_river_bundle(v, r);
        } else if (what == "path") {
            TurnPathBundle r;
            err = read_turn_path_bundle(v, r);
        } else if (what == "path list") {
            std::vector<TurnPathBundle> r;
            err = read_turn_path_bundle_list(v, r);
        } else {
            std::vector<RiverBundle> r;
            err = read_river_bundle_list(v, r);
        }
        // c.what and c.json in the message show which case failed.
        EXPECT_EQ(err.value_or(""), c.error) << c.what << " " << c.json;
    }
}

// Equity is optional in both forms. When it is missing, the field is set to 0 rather than left
// alone, which is why 7 is stored first.
TEST(RecordsJson, ComboEquityDefaultsToZero) {
    for (const char* json : {R"({"combo":"AsKs","actions":[["check",1,2]]})", R"(["AsKs",[["check",1,2]]])"}) {
        ComboResult r;
        r.equity = 7.0f;
        ASSERT_FALSE(read_combo_result(parse(json), r)) << json;
        EXPECT_EQ(r.equity, 0.0f) << json;
        ASSERT_EQ(r.actions.size(), 1u);
        // The integers 1 and 2 in the array form read as floats.
        EXPECT_EQ(r.actions[0].ev, 2.0f);
    }
}

// SolveOutput writes every RiverBundle key except action_keys, so its text is refused as a bundle
// with that key named.
TEST(RecordsJson, SolveOutputIsNotARiverBundle) {
    SolveOutput out;
    out.hero = {row("AsKs", 0.5f, 1.0f, 0.5f)};
    RiverBundle b;
    EXPECT_EQ(read_river_bundle(parse(to_json_text(out, FloatForm::Widened)), b).value_or(""),
              "missing field `action_keys`");
}

// The console form prints type names, quotes strings with inner quotes escaped, and writes whole
// floats with a decimal (1.0, 0.0) and small ones in exponent form (1e-5).
TEST(RecordsJson, ConsoleFormOfRows) {
    std::vector<ComboResult> rows = {ComboResult{"AsKs", {{"check", 0.5f, 1.0f}, {"bet_0", 0.3f, -2.25f}}, 0.0f},
                                     ComboResult{"7d\"7c", {}, 1e-5f}};
    EXPECT_EQ(debug_text(rows),
              "[ComboResult { combo: \"AsKs\", actions: [ActionResult { action: \"check\", frequency: 0.5, ev: 1.0 }, "
              "ActionResult { action: \"bet_0\", frequency: 0.3, ev: -2.25 }], equity: 0.0 }, "
              "ComboResult { combo: \"7d\\\"7c\", actions: [], equity: 1e-5 }]");
    // An empty list gives just the brackets.
    EXPECT_EQ(debug_text(std::vector<ComboResult>{}), "[]");
}

}  // namespace
}  // namespace tevlo
