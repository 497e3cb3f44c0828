// Saved situations in temporary primary and legacy folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <new>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/situations.h"
#include "common/text.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder under the system temp directory, named by process id and test name
// so concurrent runs and tests don't collide. The primary and legacy paths are set under it but
// not created, so tests can check whether an operation created the primary folder.
class Situations : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("tevlo_situations_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before TearDown left behind.
        fs::remove_all(root_);
        folders_.primary = root_ / "exe" / "saved_situations";
        // legacy is optional. Tests write into it through *folders_.legacy, and one test builds
        // folders with no legacy path.
        folders_.legacy = root_ / "data" / "TevloSolver" / "saved_situations";
    }
    void TearDown() override { fs::remove_all(root_); }

    void write_file(const fs::path& p, const std::string& text) {
        // Binary mode writes the bytes as given, so CR LF and invalid UTF-8 reach the file
        // unchanged.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    // Names come in enumeration order. directory_iterator throws if dir does not exist.
    std::vector<std::string> names_in(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path root_;
    SituationFolders folders_;
};

// A save replaces the whole file, and a load returns exactly the saved bytes, including non-ASCII
// text, escapes, trailing blanks and CR LF.
TEST_F(Situations, SaveLoadReplaceDeleteRoundTrip) {
    const std::string doc = "{\"name\":\"Flop — ÄKs\",\"x\":\"line\\nbreak\"}\n  \r\n";  // kept byte for byte
    ASSERT_TRUE(save_situation(folders_, "spot 1", doc).ok);
    EXPECT_EQ(load_situation(folders_, "spot 1").text, doc);

    ASSERT_TRUE(save_situation(folders_, "spot 1", "{}").ok);
    EXPECT_EQ(load_situation(folders_, "spot 1").text, "{}");
    // The temporary file of each save is gone: only the document remains.
    EXPECT_EQ(names_in(folders_.primary), std::vector<std::string>{"spot 1.json"});

    EXPECT_TRUE(delete_situation(folders_, "spot 1").ok);
    const auto gone = load_situation(folders_, "spot 1");
    EXPECT_FALSE(gone.ok);
    // The error message names the id asked for.
    EXPECT_EQ(gone.error, "Situation not found: spot 1");
    EXPECT_TRUE(delete_situation(folders_, "spot 1").ok) << "deleting a missing id succeeds";
}

// The ids cover: empty, the dot names, path separators, a drive-style colon, a parent path, and
// control characters (NUL inside the string, tab, DEL, a two-byte C1 control and a lone newline).
TEST_F(Situations, BadIdsAreRefusedBeforeAnyFileIsTouched) {
    const std::string ids[] = {"",       ".",        "..",      "a/b",       "a\\b",        "c:x",
                               "../up",  std::string("nul\0x", 5), "tab\tx", "del\x7f", "c1\xc2\x85", "\n"};
    for (const std::string& id : ids) {
        for (const auto& outcome :
             {save_situation(folders_, id, "{}"), load_situation(folders_, id), delete_situation(folders_, id)}) {
            EXPECT_FALSE(outcome.ok);
            // rfind(prefix, 0) == 0 tests that the message starts with the prefix.
            EXPECT_EQ(outcome.error.rfind("Invalid situation id", 0), 0u) << outcome.error;
        }
    }
    // The primary folder does not exist afterwards, so every refusal came before any directory was
    // made.
    EXPECT_FALSE(fs::exists(folders_.primary)) << "no operation reached the folder";
    // Two dots inside a name and non-ASCII names are accepted. Only the exact dot names and names
    // with separators were refused above.
    for (const std::string id : {"..x", "a..b", "Flop — ÄKs"}) {
        EXPECT_TRUE(save_situation(folders_, id, "{}").ok) << id;
    }
}

// The old document must survive a failed save, and no temporary file may remain beside it.
TEST_F(Situations, FailedSaveKeepsThePreviousDocument) {
    ASSERT_TRUE(save_situation(folders_, "keep", R"({"original":true})").ok);

    // Files may not grow past 64 bytes: the write of the new content fails.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // SIGXFSZ, raised when a write passes RLIMIT_FSIZE, ends the process by default. Ignoring it
    // makes the write fail with EFBIG instead, whose system text appears in the message.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered, so it can be raised back to the old value afterwards.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The new content is over 4 KB, far past the 64-byte limit.
    const auto failed = save_situation(folders_, "keep", R"({"pad":")" + std::string(4096, 'x') + R"("})");
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Failed to write: File too large (os error 27)");
    EXPECT_EQ(load_situation(folders_, "keep").text, R"({"original":true})");
    EXPECT_EQ(names_in(folders_.primary), std::vector<std::string>{"keep.json"});
}

// A save that takes the flop bundles writes the document's head and then the
// bundles' JSON string as it is given, piece by piece: the file holds the
// very bytes of the whole text the page would have written, and the length
// it answers is that text's as the page counts it.
TEST_F(Situations, AStreamedSaveWritesTheBytesOfTheWholeTextSave) {
    struct Case {
        std::string document;
        std::string bundles;  // the export's JSON string
    };
    const Case cases[] = {
        {R"({"a":1,"flopBundles":null})", R"("{\"path_bundles\":[1],\"river_cards\":[\"Kd\"]}")"},
        {"{\"name\":\"Flop \xe2\x80\x94 \xc3\x84Ks \xf0\x9f\x94\xa5\",\"flopBundles\":null}\n \r\n",
         R"("{\"river_cards\":[\"\u0001\\\\\"]}")"},
        {"{ \"a\" : [1, 2] ,\"flopBundles\":null }", R"("")"},
    };
    int k = 0;
    for (const Case& c : cases) {
        // k gives whole0 and streamed1, then whole1 and streamed2, then whole2 and streamed3, so
        // each case uses two fresh ids.
        const std::string whole_id = "whole" + std::to_string(k), streamed_id = "streamed" + std::to_string(++k);
        // The whole text is built and saved plainly as the reference.
        const std::optional<std::string> whole = with_flop_bundles(c.document, c.bundles);
        ASSERT_TRUE(whole.has_value()) << c.document;
        ASSERT_TRUE(save_situation(folders_, whole_id, *whole).ok) << c.document;
        // The document must first pass the check that precedes a streamed save.
        ASSERT_EQ(flop_bundles_save_refusal(streamed_id, c.document), std::nullopt) << c.document;
        std::uint64_t length = 0;
        const auto saved = save_situation_with_flop_bundles(
            folders_, streamed_id, c.document,
            [&](const PutPiece& put) {
                // Feeds the bundle string three bytes at a time, so pieces split escape sequences.
                // A put that answers false stops the feed, and the writer then returns false.
                for (std::size_t at = 0; at < c.bundles.size(); at += 3)
                    if (!put(std::string_view(c.bundles).substr(at, 3))) return false;
                return true;
            },
            &length);
        ASSERT_TRUE(saved.ok) << saved.error;
        const std::string written = load_situation(folders_, streamed_id).text;
        EXPECT_EQ(written, load_situation(folders_, whole_id).text) << c.document;
        // The length is counted in UTF-16 units. In case two the four-byte character counts 2, and
        // the two- and three-byte characters count 1 each.
        EXPECT_EQ(length, utf16_length(written)) << c.document;
    }
    // Two files per case and nothing else, so no save left a temporary file.
    EXPECT_EQ(names_in(folders_.primary).size(), 2 * std::size(cases)) << "no temporary file stays";
}

// However a save with the flop bundles ends before its file is whole (a write
// that fails, bundles that stop coming, memory that runs out while they are
// written), the document saved before stays as it was and no temporary file
// is left.
TEST_F(Situations, AStreamedSaveThatFailsMidwayLeavesThePreviousFile) {
    const std::string kept = R"({"original":true})";
    ASSERT_TRUE(save_situation(folders_, "keep", kept).ok);
    const std::string document = R"({"name":"next","flopBundles":null})";
    // 4098 bytes: 4096 x's between quotes.
    const std::string bundles = "\"" + std::string(4096, 'x') + "\"";
    // 512-byte pieces: eight full ones and a last piece of 2 bytes.
    const auto in_pieces = [&](const PutPiece& put) {
        for (std::size_t at = 0; at < bundles.size(); at += 512)
            if (!put(std::string_view(bundles).substr(at, 512))) return false;
        return true;
    };
    struct Case {
        const char* what;
        PieceWriter bundles;
        const char* error;  // nullptr: it throws std::bad_alloc
        // RLIM_INFINITY means no file-size limit beyond the hard limit.
        rlim_t file_size = RLIM_INFINITY;
    };
    // With 1024 bytes allowed, the head of about 35 bytes and the first 512-byte piece fit. The
    // second piece would reach about 1059 bytes, so that write fails midway.
    const Case cases[] = {
        {"a write that fails", in_pieces, "Failed to write: File too large (os error 27)", 1024},
        {"bundles that stop coming",
         [&](const PutPiece& put) { return put(std::string_view(bundles).substr(0, 100)) && false; },
         "Failed to write: Input/output error (os error 5)"},
        {"memory that runs out midway",
         [&](const PutPiece& put) -> bool {
             // The put's answer is ignored. The throw comes after bytes have gone in, so the
             // temporary file exists when bad_alloc passes out of the save.
             put(std::string_view(bundles).substr(0, 100));
             throw std::bad_alloc();
         },
         nullptr},
    };
    for (const Case& c : cases) {
        struct rlimit old_limit {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = old_limit;
        // A soft limit may not exceed the hard limit, so it is capped at rlim_max. For cases
        // without a limit this keeps the largest allowed value.
        limited.rlim_cur = std::min(c.file_size, old_limit.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        // outcome stays empty when the save throws, which is why it is optional.
        std::optional<SituationOutcome> outcome;
        bool threw = false;
        try {
            outcome = save_situation_with_flop_bundles(folders_, "keep", document, c.bundles);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        if (c.error) {
            ASSERT_TRUE(outcome.has_value()) << c.what;
            EXPECT_FALSE(outcome->ok) << c.what;
            EXPECT_EQ(outcome->error, c.error) << c.what;
        } else {
            EXPECT_TRUE(threw) << c.what;
        }
        // After every kind of failure the earlier document and the folder's single file remain.
        EXPECT_EQ(load_situation(folders_, "keep").text, kept) << c.what;
        EXPECT_EQ(names_in(folders_.primary), std::vector<std::string>{"keep.json"}) << c.what;
    }
    // With nothing in its way the same save goes through.
    ASSERT_TRUE(save_situation_with_flop_bundles(folders_, "keep", document, in_pieces).ok);
    // The stored text is the document with its null replaced by the bundle string as given.
    EXPECT_EQ(load_situation(folders_, "keep").text, R"({"name":"next","flopBundles":)" + bundles + "}");
}

// Before the stores are read, the document is judged as a plain save judges
// it, and must end with the key the bundles take.
TEST_F(Situations, ASaveThatTakesTheFlopBundlesIsJudgedFirst) {
    struct Case {
        std::string id;
        std::string document;
        const char* refusal;  // nullptr: none
    };
    // A document is accepted only when it ends with "flopBundles":null. A missing key or another
    // value is refused, as are bad ids and invalid JSON. In [1,"flopBundles":null} the colon is
    // character 17, where the array expected a comma or a bracket.
    const Case cases[] = {
        {"ok", R"({"a":1,"flopBundles":null})", nullptr},
        {"ok", R"({"a":1})", "The situation must end with \"flopBundles\":null to take the flop bundles"},
        {"ok", R"({"a":1,"flopBundles":"x"})", "The situation must end with \"flopBundles\":null to take the flop bundles"},
        {"../x", R"({"a":1,"flopBundles":null})", "Invalid situation id (it must be a plain file name): \"../x\""},
        {"ok", R"([1,"flopBundles":null})", "Not saved: the situation is not valid JSON: expected `,` or `]` at line 1 column 17"},
        {"ok", R"({"a":,"flopBundles":null})", "Not saved: the situation is not valid JSON: expected value at line 1 column 6"},
    };
    for (const Case& c : cases) {
        const auto refusal = flop_bundles_save_refusal(c.id, c.document);
        if (c.refusal) EXPECT_EQ(refusal, std::optional<std::string>(c.refusal)) << c.document;
        else EXPECT_EQ(refusal, std::nullopt) << c.document;
    }
    // Judging refuses without creating the folder.
    EXPECT_FALSE(fs::exists(folders_.primary)) << "judging touches no file";
}

// A directory standing where the file would go makes the save fail with the system's EISDIR text.
TEST_F(Situations, SaveOverADirectoryFailsWithTheSystemText) {
    fs::create_directories(folders_.primary / "taken.json");
    const auto failed = save_situation(folders_, "taken", "{}");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Failed to write: Is a directory (os error 21)");
}

// Load reads primary before legacy. Delete removes only the primary copy, and the legacy copy is
// then read again.
TEST_F(Situations, LoadPrefersPrimaryAndFallsBackToLegacy) {
    write_file(*folders_.legacy / "both.json", "legacy text");
    ASSERT_TRUE(save_situation(folders_, "both", R"({"primary":1})").ok);
    EXPECT_EQ(load_situation(folders_, "both").text, R"({"primary":1})");

    ASSERT_TRUE(delete_situation(folders_, "both").ok);
    EXPECT_TRUE(fs::exists(*folders_.legacy / "both.json")) << "legacy files are never deleted";
    EXPECT_EQ(load_situation(folders_, "both").text, "legacy text");

    // Load refuses text that is not valid UTF-8, and \xff never occurs in UTF-8.
    write_file(folders_.primary / "binary.json", "not \xff utf-8");
    const auto bad = load_situation(folders_, "binary");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, "Failed to read: stream did not contain valid UTF-8");
}

// Only lowercase .json files with a non-empty stem are listed, so directories and other extensions
// are skipped. A primary id hides the same id in legacy, and legacy names get "(legacy) ". Missing
// fields default to name Untitled (also for an empty name), date 0, street flop, board [] and
// solved false. Entries sort by createdAt, newest first.
TEST_F(Situations, ListTakesTopLevelFieldsAndSortsNewestFirst) {
    const fs::path p = folders_.primary;
    write_file(p / "a.json",
               R"({"name":"Alpha","createdAt":300,"street":"turn","board":["Ah", "Kd","2c"],"solved":true})");
    write_file(p / "b.json", R"({"name":"","createdAt":200.5,"solved":false})");
    write_file(p / "quoted.json", R"({"name":"say \"hi\" \u00e9\ud83d\ude00","createdAt":100})");
    // -1e1 lists as -10. A board of nested arrays is listed as [].
    write_file(p / "g.v1.json", R"({"createdAt":-1e1,"board":[["nested"]]})");
    // Blanks after the colons and around the values.
    write_file(p / "spaced.json",
               "{\n  \"name\" : \"Spaced\",\n  \"createdAt\" : 400,\n  \"game\" : { \"street\" : \"river\", "
               "\"board\" : [ \"2c\" , \"3d\" ] },\n  \"solved\" : true\n}\n");
    // The fields may lie well past the first 8192 bytes.
    write_file(p / "big.json", R"({"name":"Big","createdAt":250,"pad":")" + std::string(9000, 'x') +
                                   R"(","street":"turn","solved":true})");
    // Skipped: upper-case extension, other extension, empty stem and a directory.
    write_file(p / "upper.JSON", R"({"name":"no"})");
    write_file(p / "other.txt", R"({"name":"no"})");
    write_file(p / ".json", R"({"name":"no"})");
    fs::create_directories(p / "folder.json");
    // Hidden by the primary a.json.
    write_file(*folders_.legacy / "a.json", "legacy duplicate");
    // Not an object, yet listed with the defaults and its byte size, 5.
    write_file(*folders_.legacy / "old.json", "12345");

    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok) << listed.error;
    const auto size = [&](const fs::path& f) { return std::to_string(fs::file_size(f)); };
    // Street and board are read at the top level (a) or inside game (spaced). Whole dates are
    // written with a decimal, as 400.0.
    EXPECT_EQ(situation_list_json(listed.entries),
              "["
              R"({"id":"spaced","name":"Spaced","createdAt":400.0,"street":"river","board":["2c","3d"],"solved":true,"fileSize":)" +
                  size(p / "spaced.json") + R"(,"legacy":false,"stoppedAt":null},)"
              R"({"id":"a","name":"Alpha","createdAt":300.0,"street":"turn","board":["Ah","Kd","2c"],"solved":true,"fileSize":)" +
                  size(p / "a.json") + R"(,"legacy":false,"stoppedAt":null},)"
              R"({"id":"big","name":"Big","createdAt":250.0,"street":"turn","board":[],"solved":true,"fileSize":)" +
                  size(p / "big.json") + R"(,"legacy":false,"stoppedAt":null},)"
              R"({"id":"b","name":"Untitled","createdAt":200.5,"street":"flop","board":[],"solved":false,"fileSize":)" +
                  size(p / "b.json") + R"(,"legacy":false,"stoppedAt":null},)"
              R"({"id":"quoted","name":"say \"hi\" é😀","createdAt":100.0,"street":"flop","board":[],"solved":false,"fileSize":)" +
                  size(p / "quoted.json") + R"(,"legacy":false,"stoppedAt":null},)"
              R"({"id":"old","name":"(legacy) Untitled","createdAt":0.0,"street":"flop","board":[],"solved":false,"fileSize":5,"legacy":true,"stoppedAt":null},)"
              R"({"id":"g.v1","name":"Untitled","createdAt":-10.0,"street":"flop","board":[],"solved":false,"fileSize":)" +
                  size(p / "g.v1.json") + R"(,"legacy":false,"stoppedAt":null}])");
}

// A document as the page writes it: seats whose ranges carry a name and
// values of their own, then the game, the hero, `solved`, and the results.
std::string page_document(const std::string& name, const std::string& street, const std::string& board, bool solved,
                          const std::string& results) {
    // Six seats with 169 hand weights each make the document long. results follows solved and must
    // close the object.
    std::string seats;
    for (const char* seat : {"UTG", "HJ", "CO", "BTN", "SB", "BB"}) {
        std::string hands;
        for (int k = 0; k < 169; ++k) hands += (k ? "," : "") + ("\"C" + std::to_string(k) + "\":0.5");
        seats += std::string(seats.empty() ? "" : ",") + R"({"position":")" + seat +
                 R"(","stackBB":100,"profile":"reg","range":{"name":"Nested name","position":")" + seat +
                 R"(","stackDepth":100,"scenario":"open","hands":{)" + hands + R"(},"solved":false},"isVillain":true})";
    }
    // createdAt 1700000000123 is larger than any double can hold as a float, but it is exact as a
    // double, which the checks compare.
    return R"({"version":1,"id":"sit-1","name":)" + name + R"(,"createdAt":1700000000123,"activeVillainId":"BTN",)"
           R"("table":{"players":[)" + seats + R"(],"heroPosition":"CO","maxPlayers":6},)"
           R"("game":{"street":")" + street + R"(","board":)" + board + R"(,"pot":20,"stackUnit":"bb"},)"
           R"("hero":{"hand":null},"solved":)" + (solved ? "true" : "false") + results;
}

TEST_F(Situations, ListReadsThePageDocumentsTopLevelFieldsOnly) {
    const fs::path p = folders_.primary;
    // A solved turn: its seats' ranges put the game past 8192 bytes, and its
    // results hold keys named like the top-level ones.
    const std::string results =
        R"(,"solverComboBundle":{"name":"inner","street":"river","board":["9s"],"solved":false},)"
        R"("turnSolveBundle":null,"flopBundles":null})";
    const std::string turn = page_document(R"("Turn \"spot\"")", "turn", R"(["Kd","7h","2c","9s"])", true, results);
    // The game object sits past byte 8192, so the list must read beyond a fixed head.
    ASSERT_GT(turn.find("\"game\""), 8192u);
    write_file(p / "turn.json", turn);
    // A nested name and solved before the top-level ones.
    write_file(p / "nested.json", R"({"version":1,"table":{"name":"Seat","solved":true,"game":{"street":"river"}},)"
                                  R"("name":"Outer","createdAt":5,"game":{"board":["Qs","Js","Ts"]},"solved":false})");
    // The fields come before a tail that is cut short (a document being
    // written over, or a huge one read only as far as needed).
    write_file(p / "cut.json", page_document(R"("Cut")", "flop", R"(["Qs","Js","Ts"])", true,
                                             R"(,"flopBundles":"{\"path_bundles\":[[[1.0,2)"));

    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok) << listed.error;
    ASSERT_EQ(listed.entries.size(), 3u);
    // A missing id records a failure and returns a default entry, so the later checks fail instead
    // of reading past the list.
    const auto find = [&](const std::string& id) {
        for (const auto& e : listed.entries)
            if (e.id == id) return e;
        ADD_FAILURE() << id;
        return SavedSituationEntry{};
    };
    const auto t = find("turn");
    EXPECT_EQ(t.name, "Turn \"spot\"");
    EXPECT_EQ(t.created_at, 1700000000123.0);
    EXPECT_EQ(t.street, "turn");
    EXPECT_EQ(t.board.dump(), R"(["Kd","7h","2c","9s"])");
    EXPECT_TRUE(t.solved);
    const auto n = find("nested");
    EXPECT_EQ(n.name, "Outer");
    // Only the top-level game's street counts, so the default flop applies here.
    EXPECT_EQ(n.street, "flop") << "the street nested in the table is not the game's";
    EXPECT_EQ(n.board.dump(), R"(["Qs","Js","Ts"])");
    EXPECT_FALSE(n.solved);
    const auto c = find("cut");
    EXPECT_EQ(c.name, "Cut");
    EXPECT_EQ(c.board.dump(), R"(["Qs","Js","Ts"])");
    // The truncated bundle text comes after the fields, so the entry is still complete.
    EXPECT_TRUE(c.solved);
}

// Each listed text is capped at 8192 bytes. A longer name is cut and ends with an ellipsis, a card
// text longer than that is dropped, and the date after a long name is still read.
TEST_F(Situations, AListedEntryCarriesABoundedPartOfEachText) {
    const fs::path p = folders_.primary;
    const std::string mib(std::size_t{1} << 20, 'b');
    // Names at the bound, one byte past it, and far past it with a
    // two-byte character across the bound; the date after a long name is
    // still read.
    const std::string at_bound(8192, 'a');
    // 8191 c's plus the two bytes of é would end at byte 8193, so the cut falls after 8191 bytes,
    // before the é.
    const std::string long_name = std::string(8191, 'c') + "\u00e9" + mib;
    ASSERT_TRUE(save_situation(folders_, "at", R"({"name":")" + at_bound + R"(","createdAt":3})").ok);
    ASSERT_TRUE(save_situation(folders_, "past", R"({"name":")" + at_bound + R"(x","createdAt":2})").ok);
    const std::string long_doc = R"({"name":")" + long_name + R"(","createdAt":1,"game":{"street":")" + mib +
                                 R"(","board":["Qs",")" + mib + R"("]},"solved":true})";
    ASSERT_TRUE(save_situation(folders_, "long", long_doc).ok);
    // Many documents with long names: the listing stays small.
    for (int i = 0; i < 16; ++i) write_file(p / ("many" + std::to_string(i) + ".json"), R"({"name":")" + mib + R"("})");

    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok) << listed.error;
    // 3 saved plus 16 written gives 19. at, past and long come first by their dates 3, 2 and 1,
    // and the undated ones follow.
    ASSERT_EQ(listed.entries.size(), 19u);
    EXPECT_EQ(listed.entries[0].id, "at");
    EXPECT_EQ(listed.entries[0].name, at_bound) << "a name at the bound is listed whole";
    EXPECT_EQ(listed.entries[1].id, "past");
    EXPECT_EQ(listed.entries[1].name, at_bound + "\u2026");
    const SavedSituationEntry& l = listed.entries[2];
    EXPECT_EQ(l.id, "long");
    EXPECT_EQ(l.name, std::string(8191, 'c') + "\u2026") << "cut before the character across the bound";
    EXPECT_EQ(l.street, std::string(8192, 'b') + "\u2026");
    EXPECT_EQ(l.board.dump(), "[]") << "a card text that long is no card";
    EXPECT_TRUE(l.solved);
    // With the cap, 19 entries of at most about 8 KB of name each stay under 20 KiB apiece. The 1
    // MiB names would not.
    EXPECT_LT(situation_list_json(listed.entries).size(), std::size_t{19 * 20 * 1024});
    // The documents themselves stay whole.
    EXPECT_EQ(load_situation(folders_, "long").text, long_doc);
}

// legacy is set by the folder, not by the name. stoppedAt is read only at the top level, so the
// one inside the results is ignored.
TEST_F(Situations, ListTellsOlderFolderEntriesAndStoppedSolvesFromTheDocuments) {
    const fs::path p = folders_.primary;
    // A name that only looks like an older folder's is an ordinary entry.
    write_file(p / "mine.json", R"({"name":"(legacy) Mine","createdAt":9,"solved":false})");
    write_file(*folders_.legacy / "old.json", R"({"name":"Old","createdAt":8})");
    // A stopped flop as the page writes it: stoppedAt before solved; the
    // results after it hold a key of the same name.
    write_file(p / "stopped.json",
               R"({"version":1,"name":"Stopped flop","createdAt":7,"game":{"street":"flop","board":["Qs","Js","Ts"]},)"
               R"("hero":{"hand":null},"stoppedAt":{"iteration":209,"total":1500},"solved":true,)"
               R"("solverComboBundle":{"stoppedAt":{"iteration":1,"total":2}}})");
    // Each pair is the stored form and the listed form. A non-object gives null. In an object only
    // iteration and total are kept, in that order, and a fraction, a string or a negative number
    // becomes null. The value 1e3 lists as 1000.
    const std::pair<const char*, const char*> forms[] = {
        {R"(null)", "null"},
        {R"(true)", "null"},
        {R"({"iteration":null,"total":1500})", R"({"iteration":null,"total":1500})"},
        {R"({"total":1e3,"iteration":2.5,"note":[1,{"a":2}]})", R"({"iteration":null,"total":1000})"},
        {R"({"iteration":"209","total":-3})", R"({"iteration":null,"total":null})"},
    };
    // createdAt k gives each form file its own date.
    for (std::size_t k = 0; k < std::size(forms); ++k)
        write_file(p / ("form" + std::to_string(k) + ".json"),
                   R"({"name":"f","createdAt":)" + std::to_string(k) + R"(,"stoppedAt":)" + forms[k].first +
                       R"(,"game":{},"solved":true})");

    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok) << listed.error;
    const auto find = [&](const std::string& id) {
        for (const auto& e : listed.entries)
            if (e.id == id) return e;
        ADD_FAILURE() << id;
        return SavedSituationEntry{};
    };
    const auto mine = find("mine");
    EXPECT_EQ(mine.name, "(legacy) Mine");
    EXPECT_FALSE(mine.legacy);
    EXPECT_TRUE(find("old").legacy);
    EXPECT_EQ(find("stopped").stopped_at.dump(), R"({"iteration":209,"total":1500})");
    EXPECT_TRUE(find("mine").stopped_at.is_null()) << "a document that does not say it stopped";
    for (std::size_t k = 0; k < std::size(forms); ++k)
        EXPECT_EQ(find("form" + std::to_string(k)).stopped_at.dump(), forms[k].second) << forms[k].first;
}

// Legacy documents list their own fields behind the prefixed name, and a legacy-only id cannot be
// deleted.
TEST_F(Situations, OlderFolderDocumentsListTheirOwnFieldsAndCannotBeDeleted) {
    write_file(*folders_.legacy / "old.json",
               page_document(R"("Old river")", "river", R"(["Kd","7h","2c","9s","3d"])", true, "}"));
    write_file(*folders_.legacy / "both.json", R"({"name":"older copy"})");
    ASSERT_TRUE(save_situation(folders_, "both", R"({"name":"newer"})").ok);

    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok) << listed.error;
    // old sorts first: its createdAt is large, and both has none, which counts as 0.
    ASSERT_EQ(listed.entries.size(), 2u);
    const SavedSituationEntry& old = listed.entries[0];
    EXPECT_EQ(old.id, "old");
    EXPECT_EQ(old.name, "(legacy) Old river");
    EXPECT_TRUE(old.legacy);
    EXPECT_EQ(old.created_at, 1700000000123.0);
    EXPECT_EQ(old.street, "river");
    EXPECT_EQ(old.board.dump(), R"(["Kd","7h","2c","9s","3d"])");
    EXPECT_TRUE(old.solved);
    EXPECT_EQ(listed.entries[1].name, "newer");
    EXPECT_FALSE(listed.entries[1].legacy);

    const auto refused = delete_situation(folders_, "old");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "This situation is in the older read-only folder and cannot be deleted there");
    EXPECT_TRUE(fs::exists(*folders_.legacy / "old.json"));
    EXPECT_EQ(list_saved_situations(folders_).entries.size(), 2u);

    // The primary copy goes; the older one then shows through and stays.
    EXPECT_TRUE(delete_situation(folders_, "both").ok);
    // Only the legacy copy is left, so this delete is refused.
    EXPECT_FALSE(delete_situation(folders_, "both").ok);
    EXPECT_EQ(load_situation(folders_, "both").text, R"({"name":"older copy"})");
    // An id found in neither folder counts as deleted.
    EXPECT_TRUE(delete_situation(folders_, "nowhere").ok) << "a missing document counts as deleted";
}

// Save accepts a single JSON object, blanks around it allowed, and stores the text unchanged. A
// refusal names the JSON kind that was given or carries the parse error with its line and column.
TEST_F(Situations, SaveStoresOnlyAJsonObject) {
    const struct {
        std::string payload;
        std::string error;
    } refused[] = {
        {"", "Not saved: the situation is empty; it must be a JSON object"},
        {" \n\t", "Not saved: the situation is empty; it must be a JSON object"},
        {"not json", "Not saved: the situation is not valid JSON: expected ident at line 1 column 2"},
        {"[1,2]", "Not saved: the situation must be a JSON object, not an array"},
        {R"("text")", "Not saved: the situation must be a JSON object, not a string"},
        {"5", "Not saved: the situation must be a JSON object, not a number"},
        {"null", "Not saved: the situation must be a JSON object, not null"},
        {R"({"a":1)", "Not saved: the situation is not valid JSON: EOF while parsing an object at line 1 column 6"},
        {"{}\n{}", "Not saved: the situation is not valid JSON: trailing characters at line 2 column 1"},
    };
    for (const auto& c : refused) {
        const auto outcome = save_situation(folders_, "x", c.payload);
        EXPECT_FALSE(outcome.ok) << c.payload;
        EXPECT_EQ(outcome.error, c.error) << c.payload;
    }
    EXPECT_FALSE(fs::exists(folders_.primary)) << "nothing was stored";
    ASSERT_TRUE(save_situation(folders_, "x", " {\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\"}\n").ok);
    EXPECT_EQ(load_situation(folders_, "x").text, " {\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\"}\n");

    // A large document is checked while it is written: a fault found at its
    // very end still leaves the earlier document, and no temporary file.
    const std::string large = R"({"pad":")" + std::string(3 << 20, 'x') + R"(","tail":[1,2,})";
    // The text is one line and its fault is the closing brace after the last comma, so the
    // reported column equals the text's length.
    const auto late = save_situation(folders_, "x", large);
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.error, "Not saved: the situation is not valid JSON: expected value at line 1 column " +
                              std::to_string(large.size()));
    EXPECT_EQ(load_situation(folders_, "x").text, " {\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\"}\n");
    EXPECT_EQ(names_in(folders_.primary), std::vector<std::string>{"x.json"});
    // Replacing the final ",}" with "]}" keeps the length, so the file size equals large.size().
    ASSERT_TRUE(save_situation(folders_, "x", large.substr(0, large.size() - 2) + "]}").ok);
    EXPECT_EQ(fs::file_size(folders_.primary / "x.json"), large.size());
}

// A key given twice is stored as sent; the list reads its first occurrence,
// a load hands back the text for the page to read.
TEST_F(Situations, ARepeatedKeyIsStoredAsSentAndListedByItsFirstOccurrence) {
    // name appears twice at the top level, and board twice inside game.
    const std::string doc = R"({"name":"First","createdAt":7,"name":"Second","game":{"board":["As"],"board":["Kd"]}})";
    ASSERT_TRUE(save_situation(folders_, "twice", doc).ok);
    EXPECT_EQ(load_situation(folders_, "twice").text, doc);
    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok) << listed.error;
    ASSERT_EQ(listed.entries.size(), 1u);
    EXPECT_EQ(listed.entries[0].name, "First");
    EXPECT_EQ(listed.entries[0].created_at, 7.0);
    EXPECT_EQ(listed.entries[0].board.dump(), R"(["As"])");
}

TEST_F(Situations, FifosAndLinksOutOfTheFolderAreNeitherReadNorListed) {
    const fs::path p = folders_.primary;
    ASSERT_TRUE(save_situation(folders_, "real", R"({"name":"Real"})").ok);
    // Opening a FIFO for reading would block until a writer appears.
    ASSERT_EQ(::mkfifo((p / "x.json").c_str(), 0644), 0);
    write_file(root_ / "outside.json", R"({"name":"Outside"})");
    fs::create_symlink(root_ / "outside.json", p / "out.json");
    // A link to a file inside the folder is listed and loaded like the file itself.
    fs::create_symlink(p / "real.json", p / "alias.json");

    // A FIFO opened for reading would wait for a writer: these must answer.
    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok) << listed.error;
    std::vector<std::string> ids;
    for (const auto& e : listed.entries) ids.push_back(e.id + "=" + e.name);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"alias=Real", "real=Real"}));

    const auto fifo = load_situation(folders_, "x");
    EXPECT_FALSE(fifo.ok);
    EXPECT_EQ(fifo.error, "Failed to read: not a regular file");
    const auto out = load_situation(folders_, "out");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "Failed to read: the file is a link that leads out of the folder");
    EXPECT_EQ(load_situation(folders_, "alias").text, R"({"name":"Real"})");
}

TEST_F(Situations, ListingRemovesTheTemporaryFilesOfSavesThatNeverFinished) {
    const fs::path p = folders_.primary;
    fs::create_directories(p);
    // A process that has ended: its id names no process now.
    const pid_t child = ::fork();
    // The child exits at once. Once waitpid has reaped it, its id names no process unless the
    // system reuses it.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = ".tevlo-save-" + std::to_string(child) + "-3.tmp";
    const std::string mine = ".tevlo-save-" + std::to_string(::getpid()) + "-0.tmp";  // an earlier process's
    // pid 1 runs as long as the system does, so its file counts as a save still in progress.
    const std::string live = ".tevlo-save-1-7.tmp";                                     // pid 1 runs on
    for (const auto& name : {dead, mine, live}) write_file(p / name, "partial");

    // A save is not stopped by a leftover of an earlier process with this id.
    ASSERT_TRUE(save_situation(folders_, "doc", "{}").ok);
    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.entries.size(), 1u);
    auto names = names_in(p);
    std::sort(names.begin(), names.end());
    // The dead process's file and this process's leftover are removed. The live one stays.
    EXPECT_EQ(names, (std::vector<std::string>{live, "doc.json"}));
}

// Entries with equal dates keep the order the folder enumerates them in. Entries without a finite
// date come after the dated ones, also in folder order, and write their createdAt as null.
TEST_F(Situations, EqualDatesKeepFolderOrderAndNonFiniteDatesAreNull) {
    const fs::path p = folders_.primary;
    write_file(p / "one.json", R"({"createdAt":5})");
    write_file(p / "two.json", R"({"createdAt":5})");
    write_file(p / "three.json", R"({"createdAt":5})");
    write_file(p / "nan.json", R"({"createdAt":NaN})");
    write_file(p / "inf.json", R"({"createdAt":inf,"name":"Inf"})");

    // The order the folder enumerates its entries in.
    std::vector<std::string> dated, undated;
    // readdir gives the folder's own order. Ties are not broken by name, so the expected order is
    // read from the folder.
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

// Listing creates a missing primary folder. A path beneath a regular file fails with the ENOTDIR
// text.
TEST_F(Situations, ListCreatesTheFolderAndReportsAnUnreadableOne) {
    auto empty = list_saved_situations(folders_);
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_TRUE(fs::is_directory(folders_.primary));

    write_file(root_ / "plain_file", "x");
    // No legacy folder at all.
    SituationFolders blocked{root_ / "plain_file" / "saved_situations", std::nullopt};
    const auto failed = list_saved_situations(blocked);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Failed to list dir: Not a directory (os error 20)");
}

TEST_F(Situations, LegacyFolderEqualToPrimaryIsScannedOnce) {
    // primary/. names the same folder as primary, and it must be scanned only once, so x is listed
    // once.
    folders_.legacy = folders_.primary / ".";
    write_file(folders_.primary / "x.json", R"({"name":"X"})");
    const auto listed = list_saved_situations(folders_);
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.entries.size(), 1u);
    EXPECT_EQ(listed.entries[0].name, "X");
}

// The bundle text spliced into and taken out of a document's last key.
TEST(SituationFlopBundles, SplicedInAsTheStringThePageWouldWrite) {
    // The export's JSON, written as a JSON string literal with escaped quotes.
    const std::string exported = R"("{\"path_bundles\":[1],\"river_cards\":[\"Kd\"]}")";
    // The trailing null is replaced by the string. A newline after the closing brace is dropped.
    EXPECT_EQ(with_flop_bundles(R"({"a":1,"flopBundles":null})", exported),
              std::optional<std::string>(std::string(R"({"a":1,"flopBundles":)") + exported + "}"));
    EXPECT_EQ(with_flop_bundles("{\"a\":1,\"flopBundles\":null}\n", exported),
              std::optional<std::string>(std::string(R"({"a":1,"flopBundles":)") + exported + "}"));
    // Refused: key missing, key not last, a value other than null, key only nested, empty text,
    // and a non-object.
    for (const char* refused : {R"({"a":1})", R"({"flopBundles":null,"a":1})", R"({"a":1,"flopBundles":"x"})",
                                R"({"a":{"b":1,"flopBundles":null}})", "", "null"}) {
        EXPECT_EQ(with_flop_bundles(refused, exported), std::nullopt) << refused;
    }
}

// take_flop_bundles is the inverse. From a document whose last top-level key holds a non-empty
// string, it gives the document with null in its place and the string decoded. Anything else gives
// nothing.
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
        // An empty result means the document did not end with a bundle string.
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
