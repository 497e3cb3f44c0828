// Saved situations in temporary primary and legacy folders.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/situations.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

class Situations : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("tevlo_situations_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        folders_.primary = root_ / "exe" / "saved_situations";
        folders_.legacy = root_ / "data" / "TevloSolver" / "saved_situations";
    }
    void TearDown() override { fs::remove_all(root_); }

    void write_file(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    std::vector<std::string> names_in(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path root_;
    SituationFolders folders_;
};

TEST_F(Situations, SaveLoadReplaceDeleteRoundTrip) {
    const std::string doc = "{\"name\":\"Flop — ÄKs\",\"x\":\"line\\nbreak\"}\n  trailing bytes kept";
    ASSERT_TRUE(save_situation(folders_, "spot 1", doc).ok);
    EXPECT_EQ(load_situation(folders_, "spot 1").text, doc);

    ASSERT_TRUE(save_situation(folders_, "spot 1", "short").ok);
    EXPECT_EQ(load_situation(folders_, "spot 1").text, "short");
    // The temporary file of each save is gone: only the document remains.
    EXPECT_EQ(names_in(folders_.primary), std::vector<std::string>{"spot 1.json"});

    EXPECT_TRUE(delete_situation(folders_, "spot 1").ok);
    const auto gone = load_situation(folders_, "spot 1");
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.error, "Situation not found: spot 1");
    EXPECT_TRUE(delete_situation(folders_, "spot 1").ok) << "deleting a missing id succeeds";
}

TEST_F(Situations, BadIdsAreRefusedBeforeAnyFileIsTouched) {
    const std::string ids[] = {"",       ".",        "..",      "a/b",       "a\\b",        "c:x",
                               "../up",  std::string("nul\0x", 5), "tab\tx", "del\x7f", "c1\xc2\x85", "\n"};
    for (const std::string& id : ids) {
        for (const auto& outcome :
             {save_situation(folders_, id, "{}"), load_situation(folders_, id), delete_situation(folders_, id)}) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.error.rfind("Invalid situation id", 0), 0u) << outcome.error;
        }
    }
    EXPECT_FALSE(fs::exists(folders_.primary)) << "no operation reached the folder";
    for (const std::string id : {"..x", "a..b", "Flop — ÄKs"}) {
        EXPECT_TRUE(save_situation(folders_, id, "{}").ok) << id;
    }
}

TEST_F(Situations, FailedSaveKeepsThePreviousDocument) {
    ASSERT_TRUE(save_situation(folders_, "keep", "original document").ok);

    // Files may not grow past 64 bytes: the write of the new content fails.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto failed = save_situation(folders_, "keep", std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Failed to write: File too large (os error 27)");
    EXPECT_EQ(load_situation(folders_, "keep").text, "original document");
    EXPECT_EQ(names_in(folders_.primary), std::vector<std::string>{"keep.json"});
}

TEST_F(Situations, SaveOverADirectoryFailsWithTheSystemText) {
    fs::create_directories(folders_.primary / "taken.json");
    const auto failed = save_situation(folders_, "taken", "{}");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Failed to write: Is a directory (os error 21)");
}

TEST_F(Situations, LoadPrefersPrimaryAndFallsBackToLegacy) {
    write_file(*folders_.legacy / "both.json", "legacy text");
    ASSERT_TRUE(save_situation(folders_, "both", "primary text").ok);
    EXPECT_EQ(load_situation(folders_, "both").text, "primary text");

    ASSERT_TRUE(delete_situation(folders_, "both").ok);
    EXPECT_TRUE(fs::exists(*folders_.legacy / "both.json")) << "legacy files are never deleted";
    EXPECT_EQ(load_situation(folders_, "both").text, "legacy text");

    write_file(folders_.primary / "binary.json", "not \xff utf-8");
    const auto bad = load_situation(folders_, "binary");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, "Failed to read: stream did not contain valid UTF-8");
}

TEST_F(Situations, ListTakesFieldsFromTheHeadAndSortsNewestFirst) {
    const fs::path p = folders_.primary;
    write_file(p / "a.json",
               R"({"name":"Alpha","createdAt":300,"street":"turn","board":["Ah", "Kd","2c"],"solved":true})");
    write_file(p / "b.json", R"({"name":"","createdAt":200.5,"solved":false})");
    write_file(p / "quoted.json", R"({"name":"say \"hi\"","createdAt":100})");
    write_file(p / "g.v1.json", R"({"createdAt":-1e1,"board":[["nested"]]})");
    // A document written with blanks after the colons keeps every default.
    write_file(p / "spaced.json", R"({"name": "Spaced", "createdAt": 400, "street": "river", "solved": true})");
    // The fields past the first 8192 bytes are not seen.
    write_file(p / "big.json", R"({"name":"Big","createdAt":250,"pad":")" + std::string(9000, 'x') +
                                   R"(","street":"turn","solved":true})");
    write_file(p / "upper.JSON", R"({"name":"no"})");
    write_file(p / "other.txt", R"({"name":"no"})");
    write_file(p / ".json", R"({"name":"no"})");
    fs::create_directories(p / "folder.json");
    write_file(*folders_.legacy / "a.json", "legacy duplicate");
    write_file(*folders_.legacy / "old.json", "12345");

    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok) << listed.error;
    const auto size = [&](const fs::path& f) { return std::to_string(fs::file_size(f)); };
    EXPECT_EQ(situation_list_json(listed.entries),
              "["
              R"({"id":"a","name":"Alpha","createdAt":300.0,"street":"turn","board":["Ah","Kd","2c"],"solved":true,"fileSize":)" +
                  size(p / "a.json") + "},"
              R"({"id":"big","name":"Big","createdAt":250.0,"street":"flop","board":[],"solved":false,"fileSize":)" +
                  size(p / "big.json") + "},"
              R"({"id":"b","name":"Untitled","createdAt":200.5,"street":"flop","board":[],"solved":false,"fileSize":)" +
                  size(p / "b.json") + "},"
              R"({"id":"quoted","name":"say \\","createdAt":100.0,"street":"flop","board":[],"solved":false,"fileSize":)" +
                  size(p / "quoted.json") + "},"
              R"({"id":"spaced","name":"Untitled","createdAt":0.0,"street":"flop","board":[],"solved":false,"fileSize":)" +
                  size(p / "spaced.json") + "},"
              R"({"id":"old","name":"(legacy) Untitled","createdAt":0.0,"street":"flop","board":[],"solved":true,"fileSize":5},)"
              R"({"id":"g.v1","name":"Untitled","createdAt":-10.0,"street":"flop","board":[],"solved":false,"fileSize":)" +
                  size(p / "g.v1.json") + "}]");
}

TEST_F(Situations, EqualDatesKeepFolderOrderAndNonFiniteDatesAreNull) {
    const fs::path p = folders_.primary;
    write_file(p / "one.json", R"({"createdAt":5})");
    write_file(p / "two.json", R"({"createdAt":5})");
    write_file(p / "three.json", R"({"createdAt":5})");
    write_file(p / "nan.json", R"({"createdAt":NaN})");
    write_file(p / "inf.json", R"({"createdAt":inf,"name":"Inf"})");

    // The order the folder enumerates its entries in.
    std::vector<std::string> dated, undated;
    DIR* d = ::opendir(p.c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "one.json" || n == "two.json" || n == "three.json") dated.push_back(n.substr(0, n.size() - 5));
        if (n == "nan.json" || n == "inf.json") undated.push_back(n.substr(0, n.size() - 5));
    }
    ::closedir(d);

    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok) << listed.error;
    ASSERT_EQ(listed.entries.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(listed.entries[i].id, dated[i]);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(listed.entries[3 + i].id, undated[i]);
    const std::string json = situation_list_json(listed.entries);
    EXPECT_NE(json.find(R"("id":"inf","name":"Inf","createdAt":null)"), std::string::npos) << json;
}

TEST_F(Situations, ListCreatesTheFolderAndReportsAnUnreadableOne) {
    auto empty = list_saved_situations(folders_);
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_TRUE(fs::is_directory(folders_.primary));

    write_file(root_ / "plain_file", "x");
    SituationFolders blocked{root_ / "plain_file" / "saved_situations", std::nullopt};
    const auto failed = list_saved_situations(blocked);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Failed to list dir: Not a directory (os error 20)");
}

TEST_F(Situations, LegacyFolderEqualToPrimaryIsScannedOnce) {
    folders_.legacy = folders_.primary / ".";
    write_file(folders_.primary / "x.json", R"({"name":"X"})");
    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.entries.size(), 1u);
    EXPECT_EQ(listed.entries[0].name, "X");
}

// The bundle text spliced into and taken out of a document's last key.
TEST(SituationFlopBundles, SplicedInAsTheStringThePageWouldWrite) {
    const std::string exported = R"("{\"path_bundles\":[1],\"river_cards\":[\"Kd\"]}")";
    EXPECT_EQ(with_flop_bundles(R"({"a":1,"flopBundles":null})", exported),
              std::optional<std::string>(std::string(R"({"a":1,"flopBundles":)") + exported + "}"));
    EXPECT_EQ(with_flop_bundles("{\"a\":1,\"flopBundles\":null}\n", exported),
              std::optional<std::string>(std::string(R"({"a":1,"flopBundles":)") + exported + "}"));
    for (const char* refused : {R"({"a":1})", R"({"flopBundles":null,"a":1})", R"({"a":1,"flopBundles":"x"})",
                                R"({"a":{"b":1,"flopBundles":null}})", "", "null"}) {
        EXPECT_EQ(with_flop_bundles(refused, exported), std::nullopt) << refused;
    }
}

TEST(SituationFlopBundles, TakenOnlyFromTheLastTopLevelKey) {
    struct Case {
        const char* doc;
        const char* document;  // nullptr: nothing taken
        const char* bundles;
    };
    const Case cases[] = {
        {R"({"a":1,"flopBundles":"{\"k\":\"v\"}"})", R"({"a":1,"flopBundles":null})", R"({"k":"v"})"},
        {"{\"a\":1,\"flopBundles\":\"x\\u00e9\"} \n", R"({"a":1,"flopBundles":null})", "x\xc3\xa9"},
        // A quoted key inside the bundle text is escaped, so the real key is found.
        {R"({"a":1,"flopBundles":"{\"x\":1,\"flopBundles\":2}"})", R"({"a":1,"flopBundles":null})", R"({"x":1,"flopBundles":2})"},
        {R"({"flopBundles":"x","a":1})", nullptr, nullptr},
        {R"({"a":{"flopBundles":"x"}})", nullptr, nullptr},
        {R"({"a":{"b":1,"flopBundles":"x"}})", nullptr, nullptr},
        {R"({"a":1,"flopBundles":null})", nullptr, nullptr},
        {R"({"a":1,"flopBundles":""})", nullptr, nullptr},
        {R"({"a":1,"flopBundles":"unterminated})", nullptr, nullptr},
        {"not json", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto taken = take_flop_bundles(c.doc);
        if (c.document == nullptr) {
            EXPECT_FALSE(taken.has_value()) << c.doc;
            continue;
        }
        ASSERT_TRUE(taken.has_value()) << c.doc;
        EXPECT_EQ(taken->document, c.document);
        EXPECT_EQ(taken->bundles, c.bundles);
    }
}

}  // namespace
}  // namespace tevlo
