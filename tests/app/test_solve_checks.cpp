// The checks of the three solve commands: every refusal answered through
// `invoke` (exit 1, the text on standard error, nothing on standard output),
// the inputs they let through, and the board's plain form.
#include <gtest/gtest.h>

#include <regex>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/equity_command.h"
#include "app/handler.h"
#include "app/inputs_json.h"
#include "app/invoke.h"
#include "app/json_parse.h"
#include "app/situations.h"
#include "app/solve_checks.h"
#include "common/format.h"
#include "common/memory_info.h"
#include "command_calls.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

const char* kRiver =
    R"({"hero_range":["AsKd","QhQd","7c7d","AhJh"],"villain_range":["JcJd","Th9h","2s2d","KhQs"],)"
    R"("board":["2c","5h","8d","Ks","3s"],"pot":22,"stack":100,"bet_sizes":[0.3,0.8],"iterations":20})";
const char* kTurn =
    R"({"hero_range":["AsAd","KhQh","6s5s"],"villain_range":["KdQd","8s8h","AhTh"],"board":["Ks","7d","2c","4h"],)"
    R"("pot":10,"stack":40,"turn_bet_sizes":[0.75],"river_bet_sizes":[0.75],"fixed_river_cards":["3s","Jh"],)"
    R"("iterations":20,"hero_range_weights":[1,0.5,1],"villain_range_weights":[]})";
const char* kFlop =
    R"({"hero_range":["AhKd","AdKh","QcQd","AsKs"],"villain_range":["JhTh","7c7d"],"board":["9s","8s","2s"],)"
    R"("pot":10,"stack":20,"flop_bet_sizes":[0.5],"turn_bet_sizes":[0.5],"river_bet_sizes":[1.0],"iterations":3})";

// A literal of these tests; one that does not parse stops its test, so a
// broken case can never pass by testing nothing.
JsonValue parsed(const std::string& text) {
    auto r = parse_json(text);
    if (!r.value) throw std::invalid_argument("a test literal is not JSON (" + r.error + "): " + text.substr(0, 120));
    return std::move(*r.value);
}

// The command's argument object: the base input with `changes` merged in.
std::string args_of(const char* base, const std::string& changes) {
    JsonValue input = parsed(base);
    const JsonValue patch = parsed(changes);
    for (auto it = patch.begin(); it != patch.end(); ++it) input[it.key()] = it.value();
    JsonValue args = JsonValue::object();
    args["input"] = input;
    return args.dump();
}

std::string regex_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

class SolveChecks : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // One folder per test: ctest runs the tests of this file side by side.
        dir_ = fs::path(TEVLO_BINARY_DIR) / "test_tmp" /
               (std::string("solve_checks_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs invoke in the re-executed child, standard output into `out`;
    // `memory_limit` caps what the child sees as available.
    static int invoke_in_child(const char* command, const fs::path& file, const fs::path& out,
                               std::optional<std::uint64_t> memory_limit) {
        set_memory_limit_for_tests(memory_limit);
        std::fflush(stdout);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        std::string name = command, path = file.string();
        char* argv[] = {name.data(), path.data(), nullptr};
        return run_invoke(2, argv);
    }

    // Expects exit 1 with standard error ending in a line matching
    // `pattern`, and nothing on standard output.
    void expect_refused(const char* command, const std::string& args, const std::string& pattern,
                        std::optional<std::uint64_t> memory_limit = std::nullopt) {
        const fs::path file = dir_ / "args.json";
        const fs::path out = dir_ / "stdout.txt";
        std::ofstream(file, std::ios::binary) << args;
        EXPECT_EXIT(::_exit(invoke_in_child(command, file, out, memory_limit)), ::testing::ExitedWithCode(1),
                    "(^|\n)" + pattern + "\n$")
            << command << " " << args;
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "") << command;
    }

    fs::path dir_;
};

TEST_F(SolveChecks, EveryRefusalIsAnErrorThroughInvoke) {
    struct Case {
        const char* command;
        const char* base;
        std::string changes;
        std::string error;
    };
    const std::string too_large = "the amounts are too large to solve: a pot of 1e308 and stacks of ";
    const Case cases[] = {
        // Boards.
        {"solve", kRiver, R"({"board":["2c","5h","8d","Ks","3s","4d"]})", "a river solve needs 5 board cards, got 6"},
        {"solve_turn", kTurn, R"({"board":["Ks","7d","2c"]})", "a turn solve needs 4 board cards, got 3"},
        {"solve_flop", kFlop, R"({"board":["9s","8s","2s","Kd"]})", "a flop solve needs 3 board cards, got 4"},
        {"solve_flop", kFlop, R"({"board":["9s","8s","9s"]})", "board card \"9s\" appears twice"},
        {"solve_turn", kTurn, R"({"board":["Ks","7d","4h","4H "]})", "board card \"4H \" appears twice"},
        {"solve_flop", kFlop, R"({"board":["Zz","8s","2s"]})", "invalid board card at index 0: \"Zz\""},
        {"solve", kRiver, R"({"board":["2c","5h","8d","Ks","3sx"]})", "invalid board card at index 4: \"3sx\""},
        {"solve_turn", kTurn, R"({"fixed_river_cards":["3s","Ks"]})", "fixed river card \"Ks\" is a board card"},
        {"solve_turn", kTurn, R"({"fixed_river_cards":["3s","3S"]})", "fixed river card \"3S\" appears twice"},
        {"solve_turn", kTurn, R"({"fixed_river_cards":["1s"]})", "invalid fixed river card at index 0: \"1s\""},
        // Pot, stack, sizes, iterations.
        {"solve", kRiver, R"({"pot":0})", "pot must be a positive, finite number of chips, got 0.0"},
        {"solve_flop", kFlop, R"({"pot":-5})", "pot must be a positive, finite number of chips, got -5.0"},
        {"solve_turn", kTurn, R"({"stack":-1})", "stack must be a finite number of chips, 0 or more, got -1.0"},
        {"solve", kRiver, R"({"bet_sizes":[]})", "bet_sizes must hold at least one bet size"},
        {"solve", kRiver, R"({"bet_sizes":[0.5,-0.3]})",
         "bet_sizes holds -0.3; a bet size must be a positive, finite fraction of the pot"},
        {"solve_turn", kTurn, R"({"river_bet_sizes":[0]})",
         "river_bet_sizes holds 0.0; a bet size must be a positive, finite fraction of the pot"},
        {"solve_flop", kFlop, R"({"flop_bet_sizes":[0.33,0]})",
         "flop_bet_sizes holds 0.0; a bet size must be a positive, finite fraction of the pot"},
        {"solve", kRiver, R"({"iterations":0})", "iterations must be at least 1"},
        {"solve_turn", kTurn, R"({"iterations":0})", "iterations must be at least 1"},
        {"solve_flop", kFlop, R"({"iterations":0})", "iterations must be at least 1"},
        // Counts the progress counter cannot hold.
        {"solve_flop", kFlop, R"({"iterations":4294967297})",
         "iterations must be at most 4294967295 for a flop solve, got 4294967297"},
        {"solve", kRiver, R"({"iterations":18446744073709551616})",
         "invalid args `input` for command `solve`: `iterations`: invalid type: floating point "
         "`1.8446744073709552e19`, expected usize"},
        {"solve_turn", kTurn, R"({"iterations":18446744073709551616})",
         "invalid args `input` for command `solve_turn`: `iterations`: invalid type: floating point "
         "`1.8446744073709552e19`, expected usize"},
        {"solve", kRiver, R"({"log_every":0})", "log_every must be at least 1"},
        // Ranges and weights.
        {"solve_flop", kFlop, R"({"villain_range":["9s8h","Js2s"]})",
         "villain_range holds no combo that can be dealt on this board (each entry must be a hand such as AsKd "
         "without a board card)"},
        {"solve", kRiver, R"({"hero_range":[]})",
         "hero_range holds no combo that can be dealt on this board (each entry must be a hand such as AsKd "
         "without a board card)"},
        {"solve_flop", kFlop, R"({"hero_range_weights":[1,1]})",
         "hero_range_weights holds 2 weights but hero_range has 4 combos on this board; give one weight per combo"},
        {"solve_turn", kTurn, R"({"hero_range":["AsAd","KhQh","6s5s","QsJs"]})",
         "hero_range_weights holds 3 weights but hero_range has 4 combos on this board; give one weight per combo"},
        {"solve_turn", kTurn, R"({"villain_range_weights":[1,-0.5,1]})",
         "villain_range_weights holds -0.5; a weight must be a finite number, 0 or more"},
        {"solve", kRiver, R"({"villain_range_weights":[1,1,1]})",
         "villain_range_weights holds 3 weights but villain_range has 4 combos on this board; give one weight per "
         "combo"},
        {"get_strategy_results", kRiver, R"({"hero_range_weights":[1,0.5,-2,1]})",
         "hero_range_weights holds -2.0; a weight must be a finite number, 0 or more"},
        // Amounts the solver's sums cannot hold.
        {"solve", kRiver, R"({"pot":1e308})", too_large + "100.0 with weights up to 1.0 over 20 iterations would overflow the solver's sums"},
        {"solve_turn", kTurn, R"({"pot":1e308})", too_large + "40.0 with weights up to 1.0 over 20 iterations would overflow the solver's sums"},
        {"solve_flop", kFlop, R"({"pot":1e308})", too_large + "20.0 with weights up to 1.0 over 3 iterations would overflow the solver's sums"},
    };
    for (const Case& c : cases) expect_refused(c.command, args_of(c.base, c.changes), regex_escaped(c.error));

    // A spot beyond the available memory, with both figures.
    const char* memory = "spot needs about [0-9.]+ MiB of memory but only 0\\.0 MiB are available; use smaller ranges "
                         "or fewer bet sizes";
    for (const auto& [command, base, street] : {std::tuple{"solve", kRiver, "river"}, std::tuple{"solve_turn", kTurn, "turn"},
                                                std::tuple{"solve_flop", kFlop, "flop"}}) {
        expect_refused(command, args_of(base, "{}"), std::string("this ") + street + " " + memory, 1024);
    }
}

// A range of `n` entries, each the same hand.
std::string long_range(std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += i ? ",\"AsKd\"" : "\"AsKd\"";
    return out + "]";
}

const char* kEquity =
    R"({"hero_range":["AsAh","KsKh"],"villain_ranges":[["QsQh"],["JdJc"]],"board":["2c","3d","4h"]})";

TEST_F(SolveChecks, NonsenseIsRefusedThroughInvokeOnEveryCommand) {
    struct Case {
        const char* command;
        const char* base;
        std::string changes;
        std::string error;
    };
    const std::string one = "an entry that is not a hand of two different cards such as AsKd: ";
    const std::string many = "entries that are not hands of two different cards such as AsKd: ";
    const std::string no_deal = "no deal can be played: every hero_range combo shares a card with every villain_range combo";
    const std::string equity_no_deal =
        "no deal can be played: the combos of hero_range and villain_ranges cannot be dealt together without a shared card";
    const Case cases[] = {
        // Entries that are not hands, even beside valid ones, on every command that takes a range.
        {"solve", kRiver, R"({"hero_range":["AsKd","garbage","AsAs"]})",
         "hero_range holds " + many + R"("garbage", "AsAs")"},
        {"get_strategy_results", kRiver, R"({"villain_range":["JcJd","Tx9x"]})",
         "villain_range holds " + one + R"("Tx9x")"},
        {"solve_turn", kTurn, R"({"hero_range":["AsAd","KhQh","6s5s","garbage"]})",
         "hero_range holds " + one + R"("garbage")"},
        {"solve_flop", kFlop, R"({"villain_range":["JhTh","a","b","c","d","e","f","g"]})",
         "villain_range holds " + many + R"("a", "b", "c", "d", "e" and 2 more)"},
        {"compute_range_equity", kEquity, R"({"hero_range":["garbage","AsKd"]})",
         "hero_range holds " + one + R"("garbage")"},
        {"compute_range_equity", kEquity, R"({"villain_ranges":[["QsQh"],["JdJd"]]})",
         "villain_ranges[1] holds " + one + R"("JdJd")"},
        // Ranges longer than every combo once.
        {"solve_turn", kTurn, R"({"villain_range":)" + long_range(1327) + "}",
         "villain_range has 1327 entries; at most 1326 are allowed"},
        {"solve_flop", kFlop, R"({"hero_range":)" + long_range(20000) + "}",
         "hero_range has 20000 entries; at most 1326 are allowed"},
        // Weights that leave nothing to play.
        {"solve_turn", kTurn, R"({"hero_range_weights":[0,0,0]})",
         "hero_range_weights gives every hero_range combo a weight of 0; at least one needs a weight above 0"},
        {"solve_flop", kFlop, R"({"villain_range_weights":[0,0.0]})",
         "villain_range_weights gives every villain_range combo a weight of 0; at least one needs a weight above 0"},
        {"solve", kRiver, R"({"hero_range_weights":[0,0,0,0]})",
         "hero_range_weights gives every hero_range combo a weight of 0; at least one needs a weight above 0"},
        // Deals that cannot be made.
        {"solve", kRiver, R"({"hero_range":["AsKh"],"villain_range":["AsQd","QdKh"]})", no_deal},
        {"solve_flop", kFlop, R"({"villain_range":["AhTh","AdKd"],"hero_range_weights":[1,0,0,0]})", no_deal},
        {"solve_turn", kTurn, R"({"hero_range":["AsJh","KhJh"],"hero_range_weights":[],"fixed_river_cards":["Jh"]})",
         "every hero_range combo holds the only river card (Jh), so no deal can be played"},
        {"solve_turn", kTurn, R"({"villain_range":["3sAh","3s8h"],"fixed_river_cards":["3s"]})",
         "every villain_range combo holds the only river card (3s), so no deal can be played"},
        {"solve_turn", kTurn,
         R"({"hero_range":["3sQh","JhQd"],"hero_range_weights":[],"villain_range":["JhTh","3sTd"]})",
         no_deal + " or leaves no river card (3s, Jh) to come"},
        {"solve_turn", kTurn, R"({"log_every":0})", "log_every must be at least 1"},
        // Equity requests without a deal to count.
        {"compute_range_equity", kEquity, R"({"hero_range":[]})", "hero_range is empty; give at least one hand such as AsKd"},
        {"compute_range_equity", kEquity, R"({"hero_range":["2c2d","3d4h"]})", "every hero_range combo holds a board card"},
        {"compute_range_equity", kEquity, R"({"villain_ranges":[]})",
         "villain_ranges is empty; give at least one villain range"},
        {"compute_range_equity", kEquity, R"({"villain_ranges":[["QsQh"],[]]})",
         "villain_ranges[1] is empty; give at least one hand such as AsKd"},
        {"compute_range_equity", kEquity, R"({"villain_ranges":[["2cKd"]]})",
         "every villain_ranges[0] combo holds a board card"},
        {"compute_range_equity", kEquity, R"({"villain_ranges":[["QsQh"],["QsQh"]]})", equity_no_deal},
        {"compute_range_equity", kEquity, R"({"hero_range":["AsKh"],"villain_ranges":[["AsQd"],["KhQd"]]})",
         equity_no_deal},
        // A hero hand that is not a live combo of the hero range.
        {"compute_range_equity", kEquity, R"({"hero_hand":["As"]})", "hero_hand must hold two cards, got 1"},
        {"compute_range_equity", kEquity, R"({"hero_hand":["As","Xx"]})", "invalid hero_hand card at index 1: \"Xx\""},
        {"compute_range_equity", kEquity, R"({"hero_hand":["As","As"]})", "hero_hand card \"As\" appears twice"},
        {"compute_range_equity", kEquity, R"({"hero_hand":["2c","As"]})", "hero_hand card \"2c\" is a board card"},
        {"compute_range_equity", kEquity, R"({"hero_hand":["Qs","Qh"]})", "hero_hand QsQh is not a combo of hero_range"},
        {"compute_range_equity", kEquity, R"({"villain_ranges":[["AsQs","AhQh"]],"hero_hand":["As","Ah"]})",
         "no deal can be played with hero_hand AsAh: every deal of villain_ranges holds one of its cards"},
    };
    for (const Case& c : cases) expect_refused(c.command, args_of(c.base, c.changes), regex_escaped(c.error));

    // A situation is stored only as a JSON object; nothing is written otherwise.
    set_situation_folders(SituationFolders{dir_ / "saved", std::nullopt});
    const std::pair<const char*, std::string> saves[] = {
        {R"({"id":"a","payload":""})", "Not saved: the situation is empty; it must be a JSON object"},
        {R"({"id":"a","payload":"not json"})",
         "Not saved: the situation is not valid JSON: expected ident at line 1 column 2"},
        {R"({"id":"a","payload":"[1,2]"})", "Not saved: the situation must be a JSON object, not an array"},
    };
    for (const auto& [args, error] : saves) expect_refused("save_situation", args, regex_escaped(error));
    set_situation_folders(std::nullopt);
    EXPECT_FALSE(fs::exists(dir_ / "saved"));
}

TEST(SolveCheckRules, RepeatedPartlyBlockedAndPartlyWeightedRangesPass) {
    const auto read = [](const char* base, const std::string& changes, auto reader, auto& out) {
        const JsonValue v = parsed(args_of(base, changes));
        ASSERT_FALSE(reader(v["input"], out));
    };
    // A combo listed twice keeps both places (and weights); a board-blocked
    // entry is left out; one combo with a weight is enough.
    SolveTurnInput turn;
    read(kTurn, R"({"hero_range":["AsAd","AsAd","KsQh","6s5s"],"hero_range_weights":[0,0,1]})",
         read_solve_turn_input, turn);
    EXPECT_EQ(check_turn_input(turn), std::nullopt);
    SolveFlopInput flop;
    read(kFlop, R"({"hero_range":)" + long_range(1326) + R"(,"hero_range_weights":[]})", read_solve_flop_input, flop);
    ASSERT_EQ(flop.hero_range.size(), 1326u);
    EXPECT_EQ(check_flop_input(flop), std::nullopt);
    // The only river card left free by some hero combo is enough.
    read(kTurn, R"({"hero_range":["AsJh","KhQh"],"hero_range_weights":[],"fixed_river_cards":["Jh"]})",
         read_solve_turn_input, turn);
    EXPECT_EQ(check_turn_input(turn), std::nullopt);

    RangeEquityInput equity;
    read(kEquity, R"({"hero_range":["AsAh","2c2d"," KsKh "],"hero_hand":[" Ks","kh"]})", read_range_equity_input,
         equity);
    // A lower-case rank is no card: the hand is refused, not read as another.
    EXPECT_EQ(check_range_equity_input(equity), "invalid hero_hand card at index 1: \"kh\"");
    read(kEquity, R"({"hero_range":["AsAh","2c2d"," KsKh "],"hero_hand":[" Ks","Kh"]})", read_range_equity_input,
         equity);
    EXPECT_EQ(check_range_equity_input(equity), std::nullopt);
    EXPECT_EQ(equity.hero_hand, (std::vector<std::string>{"Ks", "Kh"})) << "plain card texts go on";
}

TEST(SolveCheckRules, SpotsThePageSendsAndEdgeValuesPass) {
    auto input = [](const char* base, const std::string& changes, auto read, auto& out) {
        const JsonValue v = parsed(args_of(base, changes));
        ASSERT_FALSE(read(v["input"], out));
    };
    for (const std::string& changes : {std::string("{}"), std::string(R"({"stack":0})"),
                                       std::string(R"({"board":[" 2C","5h","8d","Ks","3S"]})")}) {
        SolveInput river;
        input(kRiver, changes, read_solve_input, river);
        EXPECT_EQ(check_river_input(river), std::nullopt) << changes;
        EXPECT_EQ(river.board[0], "2c") << "plain card texts go on to the solver";
        SolveTurnInput turn;
        input(kTurn, changes == "{}" ? R"({"turn_bet_sizes":[],"iterations":null})" : R"({"stack":0})", read_solve_turn_input,
              turn);
        EXPECT_EQ(check_turn_input(turn), std::nullopt) << changes;
        SolveFlopInput flop;
        input(kFlop, changes == "{}" ? R"({"hero_range_weights":[0,1,0.25,1e6]})" : R"({"stack":0})",
              read_solve_flop_input, flop);
        EXPECT_EQ(check_flop_input(flop), std::nullopt) << changes;
    }
    // A river range longer than every combo once is refused before anything else is read.
    SolveInput river;
    const JsonValue v = parsed(args_of(kRiver, "{}"));
    ASSERT_FALSE(read_solve_input(v["input"], river));
    river.hero_range.assign(kMaxRangeEntries + 1, "AsKd");
    EXPECT_EQ(check_river_input(river), "hero_range has 1327 entries; at most 1326 are allowed");
}

TEST(SolveCheckRules, IterationCountsGoUpToWhatTheProgressCounterHolds) {
    // The flop's progress counter is 32 bits wide; the river's and the
    // turn's hold any count the input reader takes.
    const std::string flop_most = "iterations must be at most 4294967295 for a flop solve, got ";
    struct Case {
        char street;  // r, t or f
        const char* iterations;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {'f', "1", std::nullopt},
        {'f', "4294967295", std::nullopt},
        {'f', "4294967296", flop_most + "4294967296"},
        {'f', "4294967297", flop_most + "4294967297"},
        {'f', "18446744073709551615", flop_most + "18446744073709551615"},
        {'t', "4294967297", std::nullopt},
        {'t', "18446744073709551615", std::nullopt},
        {'r', "4294967297", std::nullopt},
        {'r', "18446744073709551615", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.street) + " " + c.iterations);
        const std::string changes = std::string(R"({"iterations":)") + c.iterations + "}";
        std::optional<std::string> got;
        if (c.street == 'f') {
            SolveFlopInput in;
            ASSERT_FALSE(read_solve_flop_input(parsed(args_of(kFlop, changes))["input"], in));
            got = check_flop_input(in);
        } else if (c.street == 't') {
            SolveTurnInput in;
            ASSERT_FALSE(read_solve_turn_input(parsed(args_of(kTurn, changes))["input"], in));
            got = check_turn_input(in);
        } else {
            SolveInput in;
            ASSERT_FALSE(read_solve_input(parsed(args_of(kRiver, changes))["input"], in));
            got = check_river_input(in);
        }
        EXPECT_EQ(got, c.refusal);
    }
}

// The base input without the keys `extra` gives, then `extra` as written: it
// need not parse, and a key it gives twice stands twice.
std::string args_raw(const char* base, const std::string& extra) {
    JsonValue input = parsed(base);
    // Each "name": of lower-case letters and underscores.
    for (std::size_t open = extra.find('"'); open != std::string::npos; open = extra.find('"', open + 1)) {
        std::size_t end = open + 1;
        while (end < extra.size() && ((extra[end] >= 'a' && extra[end] <= 'z') || extra[end] == '_')) ++end;
        if (end > open + 1 && extra.compare(end, 2, "\":") == 0) input.erase(extra.substr(open + 1, end - open - 1));
    }
    std::string text = input.dump();
    text.pop_back();  // the closing brace
    return R"({"input":)" + text + "," + extra + "}}";
}

// Every refusal of a solve input says which key it refuses, whether the
// fault is found as the text is read (numbers beyond the double range, a bare
// NaN), as the record is read or as it is checked; a refusal quotes at most
// the start of a huge value, with its length.
TEST(SolveRefusals, NameTheKeyAndQuoteAHugeValueShort) {
    const std::string mib(std::size_t{1} << 20, 'x');
    const std::string cut = "\"" + std::string(kQuotedMost, 'x') + "\"… (1048576 bytes)";
    struct Case {
        const char* command;
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"solve_flop", args_raw(kFlop, R"("iterations":-1)"), "`iterations`: invalid value: integer `-1`, expected usize"},
        {"solve_turn", args_raw(kTurn, R"("method":"discounted","iterations":1.5)"),
         "`iterations`: invalid type: floating point `1.5`, expected usize"},
        {"solve", args_raw(kRiver, R"("iterations":"10")"), "`iterations`: invalid type: string \"10\", expected usize"},
        {"solve_flop", args_raw(kFlop, R"("method":"discounted","iterations":1e20)"),
         "`iterations`: invalid type: floating point `1e20`, expected usize"},
        {"solve_turn", args_raw(kTurn, R"("method":"discounted","iterations":100000000000000000000)"),
         "`iterations`: invalid type: floating point `1e20`, expected usize"},
        {"solve_flop", args_raw(kFlop, R"("method":"discounted","target_exploitability":1e309)"),
         "invalid arguments for command `solve_flop`: `input.target_exploitability`: number out of range at line 1 "
         "column "},
        {"solve_turn", args_raw(kTurn, R"("method":"discounted","target_exploitability":-1e400)"),
         "`input.target_exploitability`: number out of range"},
        {"solve_turn", args_raw(kTurn, R"("method":"discounted","target_exploitability":NaN)"),
         "`input.target_exploitability`: expected value at line 1 column "},
        {"solve_flop", args_raw(kFlop, R"("method":"discounted","target_exploitability":0)"),
         "`target_exploitability` must be a number above 0 (percent of the pot), got 0.0"},
        {"solve", args_raw(kRiver, R"("pot":1e309)"), "`input.pot`: number out of range"},
        {"solve_flop", args_raw(kFlop, R"("hero_range_weights":[1,1,1e999,1])"),
         "`input.hero_range_weights[2]`: number out of range"},
        // The river has one method.
        {"solve", args_raw(kRiver, R"("method":"discounted")"),
         "`method` is for flop and turn solves: the river solve has one method (CFR+); leave the key out"},
        {"solve", args_raw(kRiver, R"("method":"cfr_plus","target_exploitability":0.3)"), "`method` is for"},
        {"solve", args_raw(kRiver, R"("storage":"compact")"),
         "`storage` is for flop and turn solves: the river solve has one method (CFR+) and one storage; leave the key "
         "out"},
        {"get_strategy_results", args_raw(kRiver, R"("target_exploitability":0.3)"),
         "`target_exploitability` is for flop and turn solves: the river solve has one method (CFR+) and no target; "
         "leave the key out"},
        // Values of 1 MiB.
        {"solve_flop", args_raw(kFlop, "\"method\":\"" + mib + "\""),
         "`method` must be \"cfr_plus\" or \"discounted\", got string " + cut},
        {"solve_turn", args_raw(kTurn, "\"method\":\"discounted\",\"target_exploitability\":\"" + mib + "\""),
         "`target_exploitability` must be a number above 0 (percent of the pot), got string " + cut},
        {"solve", args_raw(kRiver, "\"iterations\":\"" + mib + "\""),
         "`iterations`: invalid type: string " + cut + ", expected usize"},
        {"solve", args_raw(kRiver, "\"method\":\"" + mib + "\""), "`method` is for flop and turn solves"},
        {"solve_flop", args_of(kFlop, R"({"board":["9s","8s",")" + mib + "\"]}"), "invalid board card at index 2: " + cut},
        {"solve_turn", args_of(kTurn, R"({"fixed_river_cards":[")" + mib + "\"]}"),
         "invalid fixed river card at index 0: " + cut},
        {"solve_flop", args_of(kFlop, R"({"villain_range":["JhTh",")" + mib + "\"]}"),
         "villain_range holds an entry that is not a hand of two different cards such as AsKd: " + cut},
        {"solve_turn", args_raw(kTurn, "\"" + mib + "\":[1e999]"),
         "`input.\"" + std::string(kQuotedMost, 'x') + "\"… (1048576 bytes)[0]`: number out of range"},
        {"compute_range_equity",
         R"({"input":{"hero_range":["AsAh"],"villain_ranges":[[")" + mib + R"("]],"board":[]}})",
         "villain_ranges[0] holds an entry that is not a hand of two different cards such as AsKd: " + cut},
        {"save_situation", R"({"id":"/)" + mib + R"(","payload":"{}"})",
         "Invalid situation id (it must be a plain file name): \"/" + std::string(kQuotedMost - 1, 'x') +
             "\"… (1048577 bytes)"},
    };
    for (const Case& c : cases) {
        const CommandReply r = test_calls::call(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.command << " " << c.args.substr(0, 300);
        EXPECT_NE(r.body.find(c.says), std::string::npos) << c.command << ": " << r.body.substr(0, 2000);
        EXPECT_LT(r.body.size(), 1024u) << c.command << ": " << r.body.substr(0, 300);
    }
}

TEST(SolveCheckRules, MemoryRefusalNamesBothFigures) {
    const SolveEstimate e{3u << 20, 0.5};
    EXPECT_EQ(memory_refusal("turn", e, std::nullopt), std::nullopt) << "unknown counts as fitting";
    EXPECT_EQ(memory_refusal("turn", e, 3u << 20), std::nullopt);
    EXPECT_EQ(memory_refusal("turn", e, 1u << 20),
              "this turn spot needs about 3.0 MiB of memory but only 1.0 MiB are available; use smaller ranges or "
              "fewer bet sizes");
}

// The estimate's line says it is beyond what the program holds already (what
// `top` shows is the two together), and names both figures.
TEST(SolveCheckRules, EstimateLineSaysWhatItIsBeyond) {
    const SolveEstimate e{3u << 20, 0.5};
    ::testing::internal::CaptureStdout();
    print_estimate("turn", e, 5u << 20);
    const std::string line = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(
        line, std::regex(R"(^\[ESTIMATE\] turn solve: about 3\.0 MiB of memory beyond the program's own [0-9]+\.[0-9] MiB )"
                         R"(\(5\.0 MiB available\), about 0\.5 s per iteration\n$)")))
        << line;
}

}  // namespace
}  // namespace tevlo
