// The flop bundle stores: export / import document and the page's fetches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <cmath>
#include <limits>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/bundle_store.h"
#include "app/flop_commands.h"
#include "app/json_parse.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "common/text.h"
#include "main/allocation_faults.h"
#include "../common/wait_for.h"
#include "../flop/spot_files.h"

namespace tevlo {
namespace {

ComboResult row(const std::string& combo, float f, float ev, float eq) {
    return {combo, {{"check", f, ev}, {"bet_0", 1.0f - f, -ev}}, eq};
}

RiverBundle bundle(float seed) {
    RiverBundle b;
    b.hero = {row("AsKd", 0.3f * seed, 1e-7f, 0.8f), row("QhQd", 0.1f, 3.4e38f, 0.5f)};
    b.villain = {row("7c7d", seed / 3.0f, -2.5f, 0.25f)};
    b.hero_facing_bet = {};
    b.hero_facing_bet_by_bet = {{row("AsKd", 0.6f, 0.0f, 0.0f)}, {}};
    b.villain_facing_bet_by_bet = {};
    b.action_keys = {"check", "bet_0"};
    b.river_node_strategies = {
        TurnNodeStrategy{{"check", "bet_0"}, true, {"fold", "call"}, {row("JcTc", 0.7f, 1.5f, 0.4f)}, {1.0f, 0.5f}, {0.25f}}};
    return b;
}

std::vector<TurnPathBundle> path_bundles() {
    return {TurnPathBundle{{"check", "check"}, {bundle(1.0f), bundle(2.0f)}},
            TurnPathBundle{{"bet_0", "call"}, {bundle(3.0f), bundle(4.0f)}}};
}

// The document text inside export's JSON string reply.
std::string exported_document() {
    const auto reply = parse_json(export_flop_bundles_reply());
    EXPECT_TRUE(reply.ok() && reply.value->is_string());
    return reply.value->get<std::string>();
}

class BundleStores : public ::testing::Test {
protected:
    void SetUp() override { empty_all(); }
    void TearDown() override { empty_all(); }
    static void empty_all() {
        replace_path_bundle_store(std::nullopt);
        replace_river_bundle_store(std::nullopt);
        replace_river_card_store(std::nullopt);
    }
    static void fill() {
        replace_river_card_store(std::vector<std::string>{"2c", "Kd"});
        replace_path_bundle_store(path_bundles());
        replace_river_bundle_store(std::vector<RiverBundle>{bundle(5.0f), bundle(6.0f)});
    }
};

TEST_F(BundleStores, EmptyStoresExportAsNullAndListsOfLengthZeroAsArrays) {
    EXPECT_EQ(export_flop_bundles_reply(), R"("{\"path_bundles\":null,\"river_bundles\":null,\"river_cards\":null}")");
    replace_path_bundle_store(std::vector<TurnPathBundle>{});
    EXPECT_EQ(exported_document(), R"({"path_bundles":[],"river_bundles":null,"river_cards":null})");
    EXPECT_EQ(to_json_text(get_flop_river_bundles(), FloatForm::Widened), "[]");
}

TEST_F(BundleStores, ExportImportExportIsIdentical) {
    fill();
    const std::string first = exported_document();
    EXPECT_NE(first.find(R"({"action":"check","frequency":0.3,)"), std::string::npos) << "shortest float text";
    EXPECT_EQ(first.find("0.30000001192092896"), std::string::npos);
    empty_all();
    ASSERT_EQ(import_flop_bundles(first), std::nullopt);
    EXPECT_EQ(exported_document(), first);
    // The stores hold the same values, not only the same text.
    const auto fetched = get_flop_river_bundle({"bet_0", "call"}, "Kd");
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->hero[0].actions[0].frequency, 0.3f * 4.0f);
    EXPECT_EQ(fetched->hero[1].actions[0].ev, 3.4e38f);
    EXPECT_EQ(get_flop_river_bundles(), (std::vector<RiverBundle>{bundle(5.0f), bundle(6.0f)}));
}

// The path bundles are written by several threads: the text is the one a
// single writer gives, in the stores' order, for any count of bundles.
TEST_F(BundleStores, PathBundlesWrittenInPiecesReadAsOneWriterWritesThem) {
    for (std::size_t count : {2u, 3u, 17u}) {
        std::vector<TurnPathBundle> paths;
        for (std::size_t i = 0; i < count; ++i)
            paths.push_back(TurnPathBundle{{"bet_" + std::to_string(i), "call"}, {bundle(0.5f + i), bundle(1.25f * i)}});
        replace_path_bundle_store(paths);
        replace_river_bundle_store(std::nullopt);
        replace_river_card_store(std::vector<std::string>{"Kd", "2c"});
        JsonWriter one;
        one.floats = FloatForm::Shortest;
        write_json(one, paths);
        const std::string doc = exported_document();
        EXPECT_EQ(doc, R"({"path_bundles":)" + one.out + R"(,"river_bundles":null,"river_cards":["Kd","2c"]})") << count;
    }
}

// The export's length, measured before it is built (to weigh it), is the
// length of the text it writes, whatever the stores hold; a fill measures
// afresh.
TEST_F(BundleStores, TheExportsLengthIsMeasuredBeforeItIsWritten) {
    std::vector<TurnPathBundle> many;
    for (std::size_t i = 0; i < 17; ++i)
        many.push_back(TurnPathBundle{{"bet_" + std::to_string(i), "call"}, {bundle(0.5f + i), bundle(1.25f * i)}});
    struct Case {
        const char* what;
        std::optional<std::vector<TurnPathBundle>> paths;
        std::optional<std::vector<RiverBundle>> rivers;
        std::optional<std::vector<std::string>> cards;
    };
    const Case cases[] = {
        {"empty stores", std::nullopt, std::nullopt, std::nullopt},
        {"lists of length zero", std::vector<TurnPathBundle>{}, std::vector<RiverBundle>{}, std::vector<std::string>{}},
        {"rivers of their own", path_bundles(), std::vector<RiverBundle>{bundle(5.0f)}, std::vector<std::string>{"2c"}},
        {"rivers of the first path bundle", path_bundles(), path_bundles().front().river_bundles,
         std::vector<std::string>{"2c", "Kd"}},
        {"a path bundle without rivers", std::vector<TurnPathBundle>{{{"check"}, {}}}, std::nullopt, std::nullopt},
        {"many path bundles", many, many.front().river_bundles, std::vector<std::string>{"Kd"}},
    };
    for (const Case& c : cases) {
        replace_path_bundle_store(c.paths);
        replace_river_bundle_store(c.rivers);
        replace_river_card_store(c.cards);
        const std::uint64_t measured = flop_bundles_export_length();
        EXPECT_EQ(measured, exported_document().size()) << c.what;
    }
}

// The export written piece by piece (as a save writes it into its file and
// the bridge sends it) is the reply built whole, quoted piece by piece, and
// no piece is longer than the measured largest: what writing it is weighed
// on. River bundles equal to the first path bundle's are written as that
// path bundle's, as the copy of its text the export wrote before (a zero's
// sign aside, they compare equal).
TEST_F(BundleStores, TheExportWrittenPieceByPieceIsTheWholeReply) {
    std::vector<TurnPathBundle> many;
    for (std::size_t i = 0; i < 5; ++i)
        many.push_back(TurnPathBundle{{"bet_" + std::to_string(i), "call"}, {bundle(0.5f + i), bundle(1.25f * i)}});
    std::vector<RiverBundle> signed_zero = path_bundles().front().river_bundles;
    signed_zero[0].hero_facing_bet_by_bet[0][0].actions[0].ev = -0.0f;
    ASSERT_EQ(signed_zero, path_bundles().front().river_bundles);
    struct Case {
        const char* what;
        std::optional<std::vector<TurnPathBundle>> paths;
        std::optional<std::vector<RiverBundle>> rivers;
        std::optional<std::vector<std::string>> cards;
    };
    const Case cases[] = {
        {"empty stores", std::nullopt, std::nullopt, std::nullopt},
        {"lists of length zero", std::vector<TurnPathBundle>{}, std::vector<RiverBundle>{}, std::vector<std::string>{}},
        {"rivers of their own", path_bundles(), std::vector<RiverBundle>{bundle(5.0f)}, std::vector<std::string>{"2c"}},
        {"rivers of the first path bundle", path_bundles(), path_bundles().front().river_bundles,
         std::vector<std::string>{"2c", "Kd"}},
        {"rivers equal to the first path bundle's but for a zero's sign", path_bundles(), signed_zero,
         std::vector<std::string>{"2c", "Kd"}},
        {"a path bundle without rivers", std::vector<TurnPathBundle>{{{"check"}, {}}}, std::nullopt, std::nullopt},
        {"quotes and a control character in keys", std::vector<TurnPathBundle>{{{"a\"b\\", "\x01"}, {bundle(2.0f)}}},
         std::nullopt, std::vector<std::string>{"\"Kd\""}},
        {"many path bundles", many, many.front().river_bundles, std::vector<std::string>{"Kd"}},
    };
    for (const Case& c : cases) {
        replace_path_bundle_store(c.paths);
        replace_river_bundle_store(c.rivers);
        replace_river_card_store(c.cards);
        const std::string whole = export_flop_bundles_reply();
        const std::optional<FlopBundlesExport> e = take_flop_bundles_export();
        ASSERT_TRUE(e.has_value()) << c.what;
        const FlopBundlesExport::Figures f = e->figures();
        std::string text, quoted;
        std::size_t longest = 0, pieces = 0;
        EXPECT_TRUE(e->write([&](std::string_view piece) {
            text.append(piece);
            longest = std::max(longest, piece.size());
            ++pieces;
            return true;
        })) << c.what;
        EXPECT_TRUE(e->write_quoted([&](std::string_view piece) {
            quoted.append(piece);
            return true;
        })) << c.what;
        EXPECT_EQ(quoted, whole) << c.what;
        EXPECT_EQ(parse_json(whole).value->get<std::string>(), text) << c.what;
        EXPECT_EQ(f.length, text.size()) << c.what;
        EXPECT_EQ(f.quoted_length, whole.size()) << c.what;
        EXPECT_EQ(f.largest_piece, longest) << c.what;
        EXPECT_EQ(f.quoted_specials,
                  static_cast<std::uint64_t>(std::count(whole.begin(), whole.end(), '"') +
                                             std::count(whole.begin(), whole.end(), '\\')))
            << c.what;
        EXPECT_GE(e->writing_bytes(), 2 * longest) << c.what;
        if (c.paths && !c.paths->empty() && c.rivers && !c.rivers->empty()) {
            // Pieces of about a river bundle each, never the document at once.
            EXPECT_LT(longest, text.size() / 2) << c.what;
            EXPECT_GT(pieces, c.paths->size()) << c.what;
        }
        if (c.rivers == signed_zero) {
            const std::size_t rivers = text.rfind(R"(,"river_bundles":)") + 17;
            EXPECT_EQ(text.substr(rivers, text.rfind(R"(,"river_cards":)") - rivers),
                      to_json_text(path_bundles().front().river_bundles, FloatForm::Shortest))
                << c.what;
        }
    }
}

// An export holds the fill it was taken from: fills made while it is written
// go on beside it and change nothing of what it writes. A writer that stops
// taking pieces stops the export.
TEST_F(BundleStores, AnExportWritesTheFillItWasTakenFromAndStopsWithItsReader) {
    EXPECT_EQ(fill_flop_bundle_stores("solve-1", {"2c", "Kd"}, path_bundles(), {bundle(5.0f)}), "solve-1");
    const std::string first = export_flop_bundles_reply();
    EXPECT_EQ(take_flop_bundles_export("solve-0"), std::nullopt) << "another fill's name";
    const std::optional<FlopBundlesExport> e = take_flop_bundles_export("solve-1");
    ASSERT_TRUE(e.has_value());
    fill_flop_bundle_stores("solve-2", {"Ah"}, {TurnPathBundle{{"check"}, {bundle(9.0f)}}}, {});
    EXPECT_NE(export_flop_bundles_reply(), first);
    EXPECT_EQ(take_flop_bundles_export("solve-1"), std::nullopt);
    std::string quoted;
    ASSERT_TRUE(e->write_quoted([&](std::string_view piece) {
        quoted.append(piece);
        return true;
    }));
    EXPECT_EQ(quoted, first);
    EXPECT_EQ(e->figures().quoted_length, first.size()) << "measured for its own fill";

    for (const int stop_at : {1, 2, 5}) {
        int given = 0;
        EXPECT_FALSE(e->write([&](std::string_view) { return ++given < stop_at; })) << stop_at;
        EXPECT_EQ(given, stop_at) << "nothing more is given after a refused piece";
    }
}

// Stores let go for a solve that needs their room: an export taken before
// stops at its next river bundle, letting go of the records then, and
// however it is used after, it only says so. An export taken after writes
// the empty stores.
TEST_F(BundleStores, AnExportStopsWhenItsStoresAreLetGoForASolve) {
    fill_flop_bundle_stores("solve-1", {"2c", "Kd"}, path_bundles(), {bundle(5.0f)});
    const std::uint64_t held = flop_bundle_store_bytes();
    ASSERT_GT(held, 0u);
    const std::optional<FlopBundlesExport> e = take_flop_bundles_export("solve-1");
    ASSERT_TRUE(e.has_value());

    std::atomic<int> given{0};
    std::promise<std::string> stopped;
    std::thread writer([&] {
        try {
            e->write([&](std::string_view) {
                // The first piece is given before the stores are let go, the
                // rest of its river bundle after.
                if (given++ == 0) holds_within(std::chrono::minutes(1), [] { return flop_bundle_store_bytes() == 0; });
                return true;
            });
            stopped.set_value("written whole");
        } catch (const FlopBundlesLetGo& let_go) {
            stopped.set_value(let_go.what());
        }
    });
    ASSERT_TRUE(holds_within(std::chrono::minutes(1), [&] { return given.load() > 0; }));
    EXPECT_EQ(let_flop_bundle_stores_go_for_a_solve(), held);
    writer.join();
    EXPECT_EQ(stopped.get_future().get(),
              "the flop's later streets were let go to make room for the solve that is starting");
    EXPECT_EQ(given.load(), 2) << "nothing past the river bundle it was writing";

    const std::vector<std::function<void()>> uses = {
        [&] { e->figures(); }, [&] { e->whole_reply(); },
        [&] { e->write_quoted([](std::string_view) { return true; }); }};
    for (const auto& use : uses) EXPECT_THROW(use(), FlopBundlesLetGo);
    EXPECT_EQ(parse_json(take_flop_bundles_export()->whole_reply()).value->get<std::string>(),
              R"({"path_bundles":null,"river_bundles":null,"river_cards":null})");
}

TEST_F(BundleStores, RiverBundlesThatRepeatTheFirstPathBundleAreStillWrittenAsTheirList) {
    replace_river_card_store(std::vector<std::string>{"2c", "Kd"});
    replace_path_bundle_store(path_bundles());
    replace_river_bundle_store(path_bundles().front().river_bundles);  // as a flop solve leaves them
    const std::string doc = exported_document();
    const std::string expected = R"({"path_bundles":)" + to_json_text(path_bundles(), FloatForm::Shortest) +
                                 R"(,"river_bundles":)" +
                                 to_json_text(path_bundles().front().river_bundles, FloatForm::Shortest) +
                                 R"(,"river_cards":["2c","Kd"]})";
    EXPECT_EQ(doc, expected);

    empty_all();
    ASSERT_EQ(import_flop_bundles(doc), std::nullopt);
    EXPECT_EQ(get_flop_river_bundles(), path_bundles().front().river_bundles);
    EXPECT_EQ(get_flop_path_bundle(1), path_bundles()[1]);
    EXPECT_EQ(exported_document(), doc);

    // Documents of earlier exports name the path bundle instead; they read to
    // the same stores and export in the list form.
    const std::string earlier = R"({"path_bundles":)" + to_json_text(path_bundles(), FloatForm::Shortest) +
                                R"(,"river_bundles_of_path":0,"river_cards":["2c","Kd"]})";
    empty_all();
    ASSERT_EQ(import_flop_bundles(earlier), std::nullopt);
    EXPECT_EQ(get_flop_river_bundles(), path_bundles().front().river_bundles);
    EXPECT_EQ(exported_document(), doc);
    replace_river_bundle_store(std::nullopt);
    ASSERT_EQ(import_flop_bundles(R"({"river_bundles_of_path":1,"path_bundles":)" +
                                  to_json_text(path_bundles(), FloatForm::Widened) + "}"),
              std::nullopt);
    EXPECT_EQ(get_flop_river_bundles(), path_bundles()[1].river_bundles);

    // A reference to a bundle the document does not hold refuses the document.
    const auto missing = import_flop_bundles(R"({"path_bundles":[],"river_bundles_of_path":0})");
    EXPECT_EQ(missing,
              "Import error in river_bundles_of_path: the document holds no path bundle 0; the flop bundles are as they were");
    EXPECT_EQ(get_flop_river_bundles(), path_bundles()[1].river_bundles);
    EXPECT_EQ(import_flop_bundles(R"({"river_bundles_of_path":-1})"),
              "Import error in river_bundles_of_path: invalid value: integer `-1`, expected usize; the flop bundles are as "
              "they were");
}

// River bundles that only begin like the first path bundle's, or that follow
// it in spaced text, are read for what they are.
TEST_F(BundleStores, RiverBundlesNearTheFirstPathBundlesAreReadForWhatTheyAre) {
    const std::string paths = to_json_text(path_bundles(), FloatForm::Shortest);
    const std::string first = to_json_text(path_bundles().front().river_bundles, FloatForm::Shortest);
    const std::string one = to_json_text(std::vector<RiverBundle>{bundle(1.0f)}, FloatForm::Shortest);
    struct Case {
        std::string doc;
        std::vector<RiverBundle> rivers;
    };
    const Case cases[] = {
        {R"({"path_bundles":)" + paths + R"(,"river_bundles":)" + one + "}", {bundle(1.0f)}},
        {R"({"path_bundles" : )" + paths + R"( , "river_bundles" :  )" + first + " }",
         path_bundles().front().river_bundles},
        {R"({"river_bundles":)" + first + R"(,"path_bundles":)" + paths + "}", path_bundles().front().river_bundles},
        {R"({"path_bundles":)" + paths + R"(,"river_bundles":[)" + first.substr(1, first.size() - 2) + "," +
             one.substr(1, one.size() - 2) + "]}",
         {bundle(1.0f), bundle(2.0f), bundle(1.0f)}},
    };
    for (const Case& c : cases) {
        empty_all();
        ASSERT_EQ(import_flop_bundles(c.doc), std::nullopt) << c.doc.substr(0, 80);
        EXPECT_EQ(get_flop_river_bundles(), c.rivers) << c.doc.substr(0, 80);
        EXPECT_EQ(get_flop_path_bundle(1), path_bundles()[1]);
    }
    // Text after the repeated list is still judged.
    empty_all();
    const auto bad = import_flop_bundles(R"({"path_bundles":)" + paths + R"(,"river_bundles":)" + first + " x}");
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->rfind("Parse error: ", 0), 0u) << *bad;
    EXPECT_EQ(exported_document(), R"({"path_bundles":null,"river_bundles":null,"river_cards":null})");
}

TEST_F(BundleStores, EveryFormOfADocumentReadsToTheSameBundles) {
    // The export's own form, the former one (widened numbers, the river
    // bundles written out), and hand-made variants the fast reader leaves
    // to the full one: all give the same stores.
    JsonWriter widened;
    widened.floats = FloatForm::Widened;
    json_begin_object(widened);
    json_key(widened, "path_bundles");
    write_json(widened, path_bundles());
    json_key(widened, "river_bundles");
    write_json(widened, path_bundles().front().river_bundles);
    json_key(widened, "river_cards");
    write_json(widened, std::vector<std::string>{"2c", "Kd"});
    json_end_object(widened);

    const std::string action = R"({"action":"check","frequency":0.5,"ev":1})";
    const std::string combo_rows[] = {
        R"([{"combo":"AsKd","actions":[)" + action + R"(],"equity":0.25}])",
        R"([{"equity":0.25,"actions":[)" + action + R"(],"combo":"AsKd"}])",       // other key order, \u escape
        R"([["AsKd",[["check",5e-1,1.0]],0.25]])",                                      // records as arrays
        R"([{"combo":"AsKd","actions":[{"action":"check","frequency":0.5,"ev":1,"x":[]}],"equity":0.25,"note":1}])",
        R"([{"combo":"AsKd","actions":[)" + action + R"(],"equity":0.1,"equity":0.25}])",  // a key twice
    };
    const auto bundle_doc = [](const std::string& rows) {
        return R"({"river_bundles":[{"hero":)" + rows +
               R"(,"villain":[],"hero_facing_bet":[],"hero_facing_bet_by_bet":[],"villain_facing_bet_by_bet":[],)"
               R"("action_keys":["check"],"river_node_strategies":[]}]})";
    };
    RiverBundle expected;
    expected.hero = {ComboResult{"AsKd", {ActionResult{"check", 0.5f, 1.0f}}, 0.25f}};
    expected.action_keys = {"check"};
    for (const std::string& rows : combo_rows) {
        empty_all();
        ASSERT_EQ(import_flop_bundles(bundle_doc(rows)), std::nullopt) << rows;
        EXPECT_EQ(get_flop_river_bundles(), std::vector<RiverBundle>{expected}) << rows;
    }

    empty_all();
    ASSERT_EQ(import_flop_bundles(widened.out), std::nullopt);
    EXPECT_EQ(get_flop_river_bundles(), path_bundles().front().river_bundles);
    EXPECT_EQ(get_flop_path_bundle(1), path_bundles()[1]);
}

TEST_F(BundleStores, ImportReplacesOnlyTheKeysItNames) {
    fill();
    ASSERT_EQ(import_flop_bundles(R"({"river_cards":null})"), std::nullopt);
    EXPECT_EQ(get_flop_river_bundle({"check", "check"}, "2c"), std::nullopt) << "no cards, no bundle";
    EXPECT_EQ(get_flop_river_bundles().size(), 2u);
    ASSERT_TRUE(get_flop_path_bundle(1).has_value());
    const std::string doc = exported_document();
    EXPECT_TRUE(doc.ends_with(R"("river_cards":null})")) << doc;

    ASSERT_EQ(import_flop_bundles(R"({"river_cards":["As"],"river_cards":["Kd","2c"]})"), std::nullopt);
    EXPECT_TRUE(get_flop_river_bundle({"check", "check"}, "2c").has_value()) << "a repeated key takes its later value";
}

TEST_F(BundleStores, AnythingButABundleDocumentIsRefusedAndChangesNothing) {
    fill();
    const std::string before = exported_document();
    for (const char* text : {"{}", "[]", "[1,2]", "5", "42", "null", " \"text\" ", R"({"hello":"world"})",
                             R"({"path_bundle":[],"riverCards":null})"}) {
        EXPECT_EQ(import_flop_bundles(text),
                  "Not a flop bundle document: the data must be a JSON object holding \"path_bundles\", "
                  "\"river_bundles\" or \"river_cards\"")
            << text;
    }
    EXPECT_EQ(exported_document(), before);
    // Keys beside the document's own are passed over.
    ASSERT_EQ(import_flop_bundles(R"({"hello":"world","river_cards":["As"]})"), std::nullopt);
    EXPECT_TRUE(exported_document().ends_with(R"("river_cards":["As"]})"));
}

// A document that does not read whole is refused naming the store, and
// changes no store: whatever decoded beside it is not taken either.
TEST_F(BundleStores, UndecodableValueFailsNamingItsStoreAndChangesNothing) {
    struct Case {
        const char* doc;
        const char* error;
    };
    const Case cases[] = {
        {R"({"path_bundles":[{"path_keys":["check"]}]})", "Import error in path_bundles: missing field `river_bundles`"},
        {R"({"river_bundles":[{"hero":[],"villain":[],"hero_facing_bet":[],"hero_facing_bet_by_bet":[],)"
         R"("villain_facing_bet_by_bet":[],"river_node_strategies":[]}]})",
         "Import error in river_bundles: missing field `action_keys`"},
        {R"({"river_cards":[1]})", "Import error in river_cards: invalid type: integer `1`, expected a string"},
        {R"({"path_bundles":5,"river_cards":["9s"]})",
         "Import error in path_bundles: invalid type: integer `5`, expected a sequence"},
        {R"({"path_bundles":[],"river_bundles":[],"river_cards":["9s",null]})",
         "Import error in river_cards: invalid type: null, expected a string"},
    };
    fill();
    const std::string before = exported_document();
    const FlopBundleStoreIdentity fill_before = flop_bundle_store_identity();
    for (const auto& c : cases) {
        std::string identity = "untouched";
        const auto error = import_flop_bundles(c.doc, &identity);
        ASSERT_TRUE(error.has_value()) << c.doc;
        EXPECT_EQ(*error, std::string(c.error) + "; the flop bundles are as they were");
        EXPECT_EQ(identity, "untouched") << "no fill is named";
        EXPECT_EQ(exported_document(), before) << c.doc;
    }
    EXPECT_EQ(flop_bundle_store_identity().fills, fill_before.fills);
}

// An action without an EV is written as null and reads back as such; any
// other non-finite number does not survive the round trip.
TEST_F(BundleStores, OnlyAMissingEvSurvivesTheRoundTripAsNull) {
    RiverBundle b = bundle(1.0f);
    b.hero[0].actions[0].ev = std::numeric_limits<float>::quiet_NaN();
    replace_river_bundle_store(std::vector<RiverBundle>{b});
    const std::string doc = exported_document();
    EXPECT_NE(doc.find(R"("ev":null)"), std::string::npos);
    ASSERT_FALSE(import_flop_bundles(doc).has_value());
    EXPECT_EQ(exported_document(), doc);
    ASSERT_EQ(get_flop_river_bundles().size(), 1u);
    EXPECT_TRUE(std::isnan(get_flop_river_bundles()[0].hero[0].actions[0].ev));

    b.hero[0].actions[0].frequency = std::numeric_limits<float>::infinity();
    replace_river_bundle_store(std::vector<RiverBundle>{b});
    const auto error = import_flop_bundles(exported_document());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "Import error in river_bundles: invalid type: null, expected f32; the flop bundles are as they were");
    ASSERT_EQ(get_flop_river_bundles().size(), 1u);
}

TEST_F(BundleStores, BadJsonFailsWithParseErrorAndChangesNothing) {
    fill();
    const std::string before = exported_document();
    const auto error = import_flop_bundles(R"({"river_cards": [)");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rfind("Parse error: ", 0), 0u) << *error;
    EXPECT_NE(error->find(" at line 1 column "), std::string::npos) << *error;
    EXPECT_EQ(exported_document(), before);
}

TEST_F(BundleStores, RiverBundleFetchMatchesCardAndPathExactly) {
    fill();
    struct Case {
        std::vector<std::string> path;
        const char* card;
        std::optional<float> hero_frequency;  // identifies the bundle; none: null
    };
    const Case cases[] = {
        {{"check", "check"}, "2c", 0.3f * 1.0f},
        {{"check", "check"}, "Kd", 0.3f * 2.0f},
        {{"bet_0", "call"}, "2c", 0.3f * 3.0f},
        {{"bet_0", "call"}, "kd", std::nullopt},        // card names match byte for byte
        {{"bet_0"}, "Kd", std::nullopt},                // a prefix of a path is another path
        {{"raise_0"}, "2c", std::nullopt},              // no path matches: null, not the first bundle
        {{"check", "check"}, "As", std::nullopt},       // card not dealt
    };
    for (const auto& c : cases) {
        const auto got = get_flop_river_bundle(c.path, c.card);
        ASSERT_EQ(got.has_value(), c.hero_frequency.has_value()) << c.card;
        if (got) {
            EXPECT_EQ(got->hero[0].actions[0].frequency, *c.hero_frequency);
        }
    }
    // A card position beyond the chosen bundle's list.
    replace_river_card_store(std::vector<std::string>{"2c", "Kd", "Ah"});
    EXPECT_EQ(get_flop_river_bundle({"check", "check"}, "Ah"), std::nullopt);
}

TEST_F(BundleStores, PathBundleFetchByPosition) {
    EXPECT_EQ(get_flop_path_bundle(0), std::nullopt) << "empty store";
    fill();
    ASSERT_TRUE(get_flop_path_bundle(1).has_value());
    EXPECT_EQ(get_flop_path_bundle(1)->path_keys, (std::vector<std::string>{"bet_0", "call"}));
    EXPECT_EQ(get_flop_path_bundle(2), std::nullopt) << "position equal to the length";
}

// A solved flop_small: the document holds the river bundles as their list,
// reads back to the same text, and its earlier form (the river bundles named
// by their path bundle) reads to the same stores.
TEST_F(BundleStores, SolvedFlopDocumentRoundTripsByteForByte) {
    const SolveFlopInput input = read_flop_spot(std::string(TEVLO_SOURCE_DIR) + "/bench/spots/flop_small.json");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_flop_solve(input);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();

    const std::string doc = exported_document();
    const auto parsed = parse_json(doc);
    ASSERT_TRUE(parsed.ok());
    const JsonValue& value = *parsed.value;
    ASSERT_TRUE(value.contains("river_bundles") && value["river_bundles"].is_array());
    EXPECT_FALSE(value.contains("river_bundles_of_path"));
    EXPECT_EQ(value["river_bundles"].size(), 49u);
    EXPECT_EQ(value["river_bundles"], value["path_bundles"][0]["river_bundles"]);
    const std::vector<RiverBundle> rivers = get_flop_river_bundles();

    empty_all();
    ASSERT_EQ(import_flop_bundles(doc), std::nullopt);
    EXPECT_EQ(exported_document(), doc);
    EXPECT_EQ(get_flop_river_bundles(), rivers);

    const std::size_t rivers_at = doc.rfind(R"(,"river_bundles":)");
    const std::size_t cards_at = doc.rfind(R"(,"river_cards":)");
    ASSERT_TRUE(rivers_at != std::string::npos && cards_at > rivers_at);
    const std::string earlier = doc.substr(0, rivers_at) + R"(,"river_bundles_of_path":0)" + doc.substr(cards_at);
    empty_all();
    ASSERT_EQ(import_flop_bundles(earlier), std::nullopt);
    EXPECT_EQ(exported_document(), doc);
}

TEST_F(BundleStores, StoreSizesReadTogether) {
    fill();
    const auto sizes = bundle_store_sizes();
    EXPECT_EQ(sizes.path_bundles, 2u);
    EXPECT_EQ(sizes.river_bundles, 2u);
}

// Every fill is named afresh: a solve's by its retained state, an import by a
// name of its own, a plain replace by none. A failed import names nothing.
TEST_F(BundleStores, EveryFillIsNamedAfreshAndAnExportOfOneFillRefusesAnother) {
    const FlopBundleStoreIdentity start = flop_bundle_store_identity();
    EXPECT_EQ(start.identity, std::nullopt) << "a plain replace names no fill";

    EXPECT_EQ(fill_flop_bundle_stores("solve-7", {"2c", "Kd"}, path_bundles(), {}), "solve-7");
    EXPECT_EQ(flop_bundle_store_identity().identity, "solve-7");
    EXPECT_EQ(flop_bundle_store_identity().fills, start.fills + 1);
    const std::string solved = exported_document();
    EXPECT_EQ(export_flop_bundles_reply_of("solve-7"), export_flop_bundles_reply());
    EXPECT_EQ(export_flop_bundles_reply_of("solve-6"), std::nullopt);

    const std::string unnamed = fill_flop_bundle_stores(std::nullopt, {"Kd"}, {}, {});
    EXPECT_TRUE(unnamed.ends_with("-f" + std::to_string(start.fills + 2))) << unnamed;
    EXPECT_EQ(export_flop_bundles_reply_of("solve-7"), std::nullopt);

    std::string imported = "untouched";
    EXPECT_EQ(import_flop_bundles("{\"river_cards\":", &imported), "Parse error: EOF while parsing a value at line 1 column 15");
    EXPECT_EQ(import_flop_bundles("[1]", &imported).has_value(), true);
    EXPECT_EQ(imported, "untouched");
    EXPECT_EQ(flop_bundle_store_identity().identity, unnamed) << "a refused import leaves the fill as it was";

    ASSERT_EQ(import_flop_bundles(solved, &imported), std::nullopt);
    EXPECT_TRUE(imported.ends_with("-i" + std::to_string(start.fills + 3))) << imported;
    EXPECT_NE(imported, "solve-7");
    EXPECT_EQ(flop_bundle_store_identity().identity, imported);
    EXPECT_EQ(export_flop_bundles_reply_of(imported), export_flop_bundles_reply());

    // Importing the same text again is another fill, with another name.
    std::string again;
    ASSERT_EQ(import_flop_bundles(solved, &again), std::nullopt);
    EXPECT_NE(again, imported);
    // An import that does not read whole changes nothing and names nothing.
    std::string broken;
    EXPECT_TRUE(import_flop_bundles(R"({"river_cards":[1]})", &broken).has_value());
    EXPECT_TRUE(broken.empty());
    EXPECT_EQ(flop_bundle_store_identity().identity, again);

    replace_river_card_store(std::vector<std::string>{"As"});
    EXPECT_EQ(flop_bundle_store_identity().identity, std::nullopt);
    EXPECT_EQ(export_flop_bundles_reply_of(again), std::nullopt);
}

// A reader that finds the same name before and after its read has read that
// fill's records, whatever fills run beside it.
TEST_F(BundleStores, ANameReadBeforeAndAfterAReadVouchesForWhatWasRead) {
    const auto fill_of = [](bool first) {
        // Two fills told apart by their card and by their bundle's first frequency.
        std::vector<TurnPathBundle> paths{TurnPathBundle{{"check"}, {bundle(first ? 1.0f : 2.0f)}}};
        return fill_flop_bundle_stores(std::nullopt, {first ? "2c" : "Kd"}, std::move(paths), {});
    };
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> vouched{0};
    std::atomic<int> wrong{0};
    std::string names[2];
    std::mutex names_mutex;
    std::thread reader([&] {
        while (!done.load()) {
            ++reads;
            const auto before = flop_bundle_store_identity().identity;
            const auto two = get_flop_river_bundle({"check"}, "2c");
            const auto kd = get_flop_river_bundle({"check"}, "Kd");
            const auto after = flop_bundle_store_identity().identity;
            if (!before || before != after) continue;
            std::lock_guard lock(names_mutex);
            const bool first = *before == names[0];
            const bool second = *before == names[1];
            if (!first && !second) continue;
            ++vouched;
            const auto& got = first ? two : kd;
            const auto& other = first ? kd : two;
            if (!got || other || got->hero[0].actions[0].frequency != 0.3f * (first ? 1.0f : 2.0f)) ++wrong;
        }
    });
    for (int i = 0; i < 40000; ++i) {
        const bool first = i % 2 == 0;
        {
            std::lock_guard lock(names_mutex);
            // The name is known only once the fill is in place, as a job's status tells it.
            names[first ? 0 : 1] = fill_of(first);
        }
        // Now and then the reader is let through one whole read while no
        // fill runs, so that it is never starved of the lock, however the
        // threads are scheduled: some reads vouch on any machine.
        if (i % 1000 == 999) {
            const int seen = reads.load();
            while (reads.load() < seen + 2) std::this_thread::yield();
        }
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(wrong.load(), 0) << vouched.load();
    EXPECT_GT(vouched.load(), 0);
}

}  // namespace

// An export waits for a fill under way: whatever fills run beside it, every
// export holds one fill's cards, path bundles and river bundles, never a mix.
TEST_F(BundleStores, EveryExportHoldsOneFillWhateverFillsRunBesideIt) {
    // Fill k is told apart by its card and by its bundles' first frequency,
    // its river bundles those of its first path bundle, as a flop solve leaves them.
    const std::vector<std::string> cards{"2c", "Kd", "Ah"};
    const auto fill_k = [&](int k) {
        std::vector<TurnPathBundle> paths{TurnPathBundle{{"check"}, {bundle(1.0f + k)}}};
        std::vector<RiverBundle> rivers = paths.front().river_bundles;
        if (k == 2) rivers = {bundle(1.0f + k), bundle(0.5f)};  // one fill whose river bundles are a list of their own
        fill_flop_bundle_stores(std::nullopt, {cards[k]}, std::move(paths), std::move(rivers));
    };
    fill_k(0);
    std::atomic<bool> done{false};
    std::atomic<int> exports{0};
    std::atomic<int> mixed{0};
    const auto exporter = [&] {
        while (!done.load()) {
            const JsonValue doc = *parse_json(exported_document()).value;
            const std::string card = doc["river_cards"][0].get<std::string>();
            const auto k = std::find(cards.begin(), cards.end(), card) - cards.begin();
            // Numbers are written in their shortest form that reads back as the same float.
            const auto freq = [](const JsonValue& b) { return b["hero"][0]["actions"][0]["frequency"].get<float>(); };
            const float path_freq = freq(doc["path_bundles"][0]["river_bundles"][0]);
            const float river_freq = freq(doc["river_bundles"][0]);
            const float want = 0.3f * (1.0f + static_cast<float>(k));
            const std::size_t rivers = doc["river_bundles"].size();
            if (path_freq != want || river_freq != want || rivers != (k == 2 ? 2u : 1u)) ++mixed;
            ++exports;
        }
    };
    std::thread a(exporter), b(exporter);
    for (int i = 1; i <= 20000; ++i) fill_k(i % 3);
    done.store(true);
    a.join();
    b.join();
    EXPECT_EQ(mixed.load(), 0) << "of " << exports.load() << " exports";
    EXPECT_GT(exports.load(), 0);
}

// Loads of several pages hold their texts at once; a text nobody claims goes
// once its time is up, and an import asking for it afterwards is told so.
TEST_F(BundleStores, HeldTextsAreEachTheirOwnAndAnUnclaimedOneGoesInTime) {
    const std::size_t before = held_flop_bundle_count();
    const std::string first = hold_flop_bundles(R"({"river_cards":["2c"]})");
    const std::string second = hold_flop_bundles(R"({"river_cards":["Kd"]})");
    EXPECT_EQ(held_flop_bundle_count(), before + 2);
    // Counted before it is held: a loaded machine may let it go at once.
    const std::string brief = hold_flop_bundles(R"({"river_cards":["Ah"]})", std::chrono::milliseconds(50));

    std::string fill;
    // Imported in the other order than held, each brings its own text.
    ASSERT_EQ(import_held_flop_bundles(second, &fill), std::nullopt);
    EXPECT_EQ(exported_document(), R"({"path_bundles":null,"river_bundles":null,"river_cards":["Kd"]})");
    ASSERT_EQ(import_held_flop_bundles(first, &fill), std::nullopt);
    EXPECT_EQ(exported_document(), R"({"path_bundles":null,"river_bundles":null,"river_cards":["2c"]})");
    EXPECT_EQ(flop_bundle_store_identity().identity, fill);
    EXPECT_EQ(import_held_flop_bundles(first, &fill), std::string(kImportedAlready));

    // The sweeper lets the brief one go without any other call to wake it.
    for (int waited = 0; held_flop_bundle_count() > before && waited < 20000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(held_flop_bundle_count(), before);
    EXPECT_EQ(import_held_flop_bundles(brief, &fill),
              "The situation's flop bundles were let go of: no import asked for them within 50 ms; load it again");
}

// A text held while the sweeper frees another (a big one takes a while to
// give back) still goes in its time, with no other call to wake the sweeper.
// The free is held back until the hold is made, so the hold falls inside it
// however busy the machine's cores are. Freeing, the sweeper left behind
// either no text or one held long: it must not wait for nothing, or for the
// long one's time.
TEST_F(BundleStores, ATextHeldWhileAnotherIsFreedStillGoesInItsTime) {
    using namespace std::chrono_literals;
    const std::string doc = R"({"river_cards":["Ah"]})";
    for (const bool one_held_long : {false, true}) {
        SCOPED_TRACE(one_held_long ? "one held long" : "none held");
        const std::string long_held = one_held_long ? hold_flop_bundles(doc, 10min) : std::string();
        const std::size_t before = held_flop_bundle_count();
        std::string freed(1 << 20, ' ');
        freed.replace(0, 18, R"({"river_cards":[]})");
        {
            hold_back_free_of(freed.data());
            struct FreeGoesAtEnd {
                ~FreeGoesAtEnd() { let_held_back_free_go(); }
            } at_end;
            hold_flop_bundles(std::move(freed), 1ms);
            ASSERT_TRUE(holds_within(20s, held_back_free_waits));
            ASSERT_EQ(held_flop_bundle_count(), before);
            const std::string small = hold_flop_bundles(doc, 100ms);
            let_held_back_free_go();
            // Its time and then some for a loaded machine; a lost wake-up keeps
            // it until the next hold, import or release, which never comes here.
            EXPECT_TRUE(holds_within(10s, [&] { return held_flop_bundle_count() <= before; }));
            std::string fill;
            EXPECT_EQ(import_held_flop_bundles(small, &fill),
                      "The situation's flop bundles were let go of: no import asked for them within 100 ms; load it "
                      "again");
        }
        if (one_held_long) release_held_flop_bundles(long_held);
    }
}

// What is kept for a second try of a refused text is short, whatever the
// refusal quoted: a file may hold one huge string where a list belongs.
TEST_F(BundleStores, ARefusedHeldTextLeavesAShortNote) {
    const std::string ending = "; the flop bundles are as they were";
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a 4 MB string for a list", R"({"river_cards":")" + std::string(4 << 20, 'x') + R"("})"},
        // Cut between characters: a three-byte character over and over.
        {"a long string of € signs", R"({"river_cards":")" + std::string(3001, 'y') + [] {
             std::string euros;
             for (int i = 0; i < 1000; ++i) euros += "\xE2\x82\xAC";
             return euros;
         }() + R"("})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = hold_flop_bundles(c.text);
        const std::optional<std::string> refused = import_held_flop_bundles(name, nullptr);
        ASSERT_TRUE(refused.has_value());
        // The refusal quotes the value short, with its length.
        EXPECT_LT(refused->size(), 400u) << *refused;
        EXPECT_NE(refused->find("… (" + std::to_string(c.text.size() - 18) + " bytes), expected a sequence"),
                  std::string::npos)
            << *refused;
        EXPECT_TRUE(is_valid_utf8(*refused));
        const std::optional<std::string> again = import_held_flop_bundles(name, nullptr);
        ASSERT_TRUE(again.has_value());
        EXPECT_LT(again->size(), 400u) << *again;
        EXPECT_EQ(again->rfind("The situation's flop bundles were refused when imported: Import error in river_cards: "
                               "invalid type: string \"",
                               0),
                  0u)
            << *again;
        EXPECT_TRUE(again->ends_with(", expected a sequence" + ending)) << *again;
        EXPECT_TRUE(is_valid_utf8(*again));
    }
    // A short refusal is kept whole.
    const std::string name = hold_flop_bundles(R"({"river_cards":[true]})");
    const std::optional<std::string> refused = import_held_flop_bundles(name, nullptr);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(import_held_flop_bundles(name, nullptr), "The situation's flop bundles were refused when imported: " + *refused);
}

}  // namespace tevlo
