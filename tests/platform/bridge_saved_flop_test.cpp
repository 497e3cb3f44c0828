// A solved flop saved as a situation and loaded back through the bridge, as
// the page does it: export the bundles, save them inside the document, load
// the document, import its bundles; the stores come back as they were.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/handler.h"
#include "app/json_parse.h"
#include "app/json_writer.h"
#include "app/situations.h"
#include "bridge_fixture.h"

namespace tevlo::test {
namespace {

namespace fs = std::filesystem;

std::string json_quoted(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

std::string string_of(const std::string& reply) {
    const auto v = parse_json(reply);
    EXPECT_TRUE(v.ok() && v.value->is_string()) << reply.substr(0, 200);
    return v.ok() && v.value->is_string() ? v.value->get<std::string>() : std::string();
}

class SavedFlop : public BridgeTest {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("tevlo_saved_flop_" + std::to_string(::getpid()));
        set_situation_folders(SituationFolders{folder_, std::nullopt});
        // As the program serves them: a long reply goes out as it is written.
        on_command = [](const std::string& name, const std::string& args, const EventSink& events, ReplyFn reply) {
            handle_command(name, args, events, std::move(reply), ReplyForm::Streamed);
        };
        start();
    }
    void TearDown() override {
        BridgeTest::TearDown();
        set_situation_folders(std::nullopt);
        fs::remove_all(folder_);
    }

    std::string invoke(const std::string& name, const std::string& args) {
        auto cl = client();
        auto res = cl.Post("/invoke/" + name, authorised(), args, "application/json");
        EXPECT_TRUE(res) << name;
        if (!res) return {};
        EXPECT_EQ(res->status, 200) << name << ": " << res->body.substr(0, 300);
        return res->body;
    }

    // Solves flop_small (few iterations) and answers its slim result.
    std::string solve_small_flop() {
        std::ifstream spot_file(fs::path(TEVLO_SOURCE_DIR) / "bench" / "spots" / "flop_small.json");
        std::stringstream spot;
        spot << spot_file.rdbuf();
        JsonValue input = *parse_json(spot.str()).value;
        input["iterations"] = 30;  // the bundles' shape does not depend on it
        EXPECT_EQ(invoke("solve_flop", R"({"input":)" + json_text(input) + "}"), "\"started\"");
        std::string status;
        for (int polls = 0; polls < 3000; ++polls) {  // a guard against a hung solve, not a time limit
            status = invoke("get_flop_solve_status", "{}");
            if (status.rfind(R"({"status":"running")", 0) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(status.rfind(R"({"status":"complete")", 0), 0u) << status.substr(0, 200);
        return json_text((*parse_json(status).value)["result"]);
    }

    void empty_stores() {
        EXPECT_EQ(invoke("import_flop_bundles", R"({"data":"{\"path_bundles\":null,\"river_bundles\":null,\"river_cards\":null}"})"),
                  "null");
        EXPECT_EQ(invoke("get_flop_river_bundles", "{}"), "[]");
    }

    // Imports the bundles a load holding them answered for.
    void import_held(const JsonValue& loaded) {
        ASSERT_TRUE(loaded["flopBundlesHeld"].is_string()) << json_text(loaded).substr(0, 200);
        JsonValue ask = JsonValue::object();
        ask["held"] = loaded["flopBundlesHeld"];
        const JsonValue reply = *parse_json(invoke("import_held_flop_bundles", json_text(ask))).value;
        EXPECT_TRUE(reply["flopBundlesId"].is_string());
    }

    fs::path folder_;
};

TEST_F(SavedFlop, ASavedSituationRestoresTheBundlesItWasSavedWith) {
    const std::string slim = solve_small_flop();
    ASSERT_FALSE(HasFailure());

    const std::string exported = string_of(invoke("export_flop_bundles", "{}"));
    ASSERT_NE(exported.find(R"(,"river_bundles":[{"hero":)"), std::string::npos) << "the river bundles as their list";
    const std::string document = R"({"version":1,"id":"sit-test","name":"flop small","solved":true,)"
                                 R"("solverComboBundle":null,"turnSolveBundle":)" +
                                 slim + R"(,"flopBundles":)" + json_quoted(exported) + "}";
    EXPECT_EQ(invoke("save_situation", R"({"id":"sit-test","payload":)" + json_quoted(document) + "}"), "null");

    // Another spot's state in between: the stores are emptied.
    EXPECT_EQ(invoke("import_flop_bundles", R"({"data":"{\"path_bundles\":null,\"river_bundles\":null,\"river_cards\":null}"})"),
              "null");
    EXPECT_EQ(invoke("get_flop_river_bundles", "{}"), "[]");

    const std::string loaded = string_of(invoke("load_situation", R"({"id":"sit-test"})"));
    ASSERT_EQ(loaded, document);
    const std::string bundles = (*parse_json(loaded).value)["flopBundles"].get<std::string>();
    EXPECT_EQ(invoke("import_flop_bundles", R"({"data":)" + json_quoted(bundles) + "}"), "null");
    EXPECT_EQ(string_of(invoke("export_flop_bundles", "{}")), exported);
    const JsonValue rivers = *parse_json(invoke("get_flop_river_bundles", "{}")).value;
    EXPECT_EQ(rivers.size(), 49u) << "one river bundle per turn card, restored";
}

// The back end moves the bundle text between its stores and the file: the
// file is byte for byte the one the page would have written (the export,
// sent in chunks, spliced into the document), and a document of either
// making loads with its bundles back in the stores.
TEST_F(SavedFlop, TheBackEndWritesAndReadsTheBundlesItselfInTheSameDocument) {
    const std::string slim = solve_small_flop();
    const std::string exported = string_of(invoke("export_flop_bundles", "{}"));
    auto sent = client().Post("/invoke/export_flop_bundles", authorised(), "{}", "application/json");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(string_of(sent->body), exported);
    const std::string head = R"({"version":1,"id":"sit-store","name":"flop small","solved":true,)"
                             R"("solverComboBundle":null,"turnSolveBundle":)" +
                             slim + R"(,"flopBundles":)";
    const std::string carried = head + json_quoted(exported) + "}";

    // Answered with the length of what it wrote (all ASCII here: one unit a byte).
    EXPECT_EQ(invoke("save_situation", R"({"id":"sit-store","flopBundlesFromStores":true,"payload":)" + json_quoted(head + "null}") + "}"),
              R"({"fileTextLength":)" + std::to_string(carried.size()) + "}");
    std::ifstream file(folder_ / "sit-store.json", std::ios::binary);
    std::stringstream written;
    written << file.rdbuf();
    ASSERT_EQ(written.str(), carried) << "the same bytes as a document that carries the text";

    empty_stores();
    const JsonValue reply = *parse_json(invoke("load_situation", R"({"id":"sit-store","holdFlopBundles":true})")).value;
    EXPECT_EQ(reply["document"].get<std::string>(), head + "null}");
    EXPECT_EQ(invoke("get_flop_river_bundles", "{}"), "[]") << "held, not yet imported";
    import_held(reply);
    EXPECT_EQ(string_of(invoke("export_flop_bundles", "{}")), exported);

    // A document saved the page's way, and one whose bundles are not its last key.
    const std::string other_order = R"({"version":1,"flopBundles":)" + json_quoted(exported) + R"(,"name":"older","solved":true})";
    EXPECT_EQ(invoke("save_situation", R"({"id":"sit-page","payload":)" + json_quoted(carried) + "}"), "null");
    EXPECT_EQ(invoke("save_situation", R"({"id":"sit-older","payload":)" + json_quoted(other_order) + "}"), "null");
    empty_stores();
    const JsonValue page_made = *parse_json(invoke("load_situation", R"({"id":"sit-page","holdFlopBundles":true})")).value;
    import_held(page_made);
    EXPECT_EQ(string_of(invoke("export_flop_bundles", "{}")), exported);
    empty_stores();
    const JsonValue older = *parse_json(invoke("load_situation", R"({"id":"sit-older","holdFlopBundles":true})")).value;
    EXPECT_TRUE(older["flopBundlesHeld"].is_null());
    EXPECT_EQ(older["document"].get<std::string>(), other_order) << "left whole, for the page to import";
    EXPECT_EQ(invoke("get_flop_river_bundles", "{}"), "[]");
}

}  // namespace
}  // namespace tevlo::test
