// The results kept for node queries, as a solve's memory check weighs them:
// the kept result of the solve's own street is room for it (the solve
// replaces it, and lets it go first when it needs that room), while the kept
// results of other streets stay and are named when letting them go would
// make room. The available memory is capped by the test hook.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "app/inputs_json.h"
#include "app/json_parse.h"
#include "app/solve_checks.h"
#include "command_calls.h"
#include "common/memory_info.h"
#include "flop/results/flop_solve_state.h"
#include "flop/solve/solve_estimate.h"
#include "turn/retained_turn_solve.h"

namespace tevlo {
namespace {

using test_calls::call;
using test_calls::solve;

const std::string kFlop =
    R"({"hero_range":["AhKd","AdKh","QcQd","AsKs"],"villain_range":["JhTh","7c7d"],"board":["9s","8s","2s"],)"
    R"("pot":10,"stack":20,"flop_bet_sizes":[0.5],"turn_bet_sizes":[0.5],"river_bet_sizes":[1.0],"iterations":3})";
const std::string kTurn =
    R"({"hero_range":["AsAd","KhQh","6s5s"],"villain_range":["KdQd","8s8h","AhTh"],"board":["Ks","7d","2c","4h"],)"
    R"("pot":10,"stack":40,"turn_bet_sizes":[0.75],"river_bet_sizes":[0.75],"iterations":3})";
const std::string kRiver =
    R"({"hero_range":["AsKd","QhQd"],"villain_range":["JcJd","Th9h"],"board":["2c","5h","8d","Ks","3s"],)"
    R"("pot":22,"stack":100,"bet_sizes":[0.5],"iterations":5})";

JsonValue parsed(const std::string& text) {
    auto r = parse_json(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? *r.value : JsonValue();
}

std::string args(const std::string& input) { return R"({"input":)" + input + "}"; }

std::uint64_t estimate(const std::string& street) {
    if (street == "flop") {
        SolveFlopInput in;
        EXPECT_FALSE(read_solve_flop_input(parsed(kFlop), in));
        EXPECT_FALSE(check_flop_input(in));
        return estimate_flop_solve(in).bytes;
    }
    if (street == "turn") {
        SolveTurnInput in;
        EXPECT_FALSE(read_solve_turn_input(parsed(kTurn), in));
        EXPECT_FALSE(check_turn_input(in));
        return estimate_turn_solve(in).bytes;
    }
    SolveInput in;
    EXPECT_FALSE(read_solve_input(parsed(kRiver), in));
    EXPECT_FALSE(check_river_input(in));
    return estimate_river_solve(in).bytes;
}

std::atomic<std::uint64_t>& kept_bytes(const std::string& street) {
    return street == "flop" ? retained_flop_solve().bytes : retained_turn_solve().bytes;
}

JsonValue kept_identities() { return parsed(call("get_retained_solves", "{}").body); }

// Ends every test without a cap, whatever it asserted.
struct LimitLifted {
    ~LimitLifted() { set_memory_limit_for_tests(std::nullopt); }
};

TEST(KeptResults, AKeptResultIsRoomForItsStreetsNextSolveAndNamedForTheOthers) {
    const LimitLifted lifted;
    struct Street {
        std::string name, other, input, command, other_input, other_command;
    };
    const Street streets[] = {{"flop", "turn", kFlop, "solve_flop", kTurn, "solve_turn"},
                              {"turn", "flop", kTurn, "solve_turn", kFlop, "solve_flop"}};
    for (const Street& s : streets) {
        SCOPED_TRACE(s.name);
        release_retained_flop_solve();
        release_retained_turn_solve();
        ASSERT_EQ(kept_bytes(s.name), 0u);
        ASSERT_TRUE(kept_identities()[s.name].is_null());

        // A first solve keeps its result, with the memory it holds: at least
        // its tables, at most what the solve was estimated to take (what it
        // took beside them depends on the allocator). The checks below count
        // it as half of that.
        solve(s.command, args(s.input));
        const std::uint64_t needs = estimate(s.name);
        ASSERT_GT(kept_bytes(s.name).load(), 0u);
        ASSERT_LE(kept_bytes(s.name).load(), needs);
        const JsonValue first = kept_identities()[s.name];
        ASSERT_TRUE(first.is_string());
        const std::uint64_t kept = needs / 2;
        kept_bytes(s.name) = kept;

        // Short even with the kept result's memory: refused, saying what it
        // counted, and the kept result stays for the queries.
        set_memory_limit_for_tests(needs - kept - 1);
        const CommandReply short_of_room = call(s.command, args(s.input));
        EXPECT_FALSE(short_of_room.ok);
        EXPECT_NE(short_of_room.body.find("held by the kept " + s.name + " result, which this solve replaces; use "
                                          "smaller ranges or fewer bet sizes"),
                  std::string::npos)
            << short_of_room.body;
        EXPECT_EQ(short_of_room.body.find("restart"), std::string::npos) << "no other kept result to let go";
        EXPECT_EQ(kept_identities()[s.name], first);
        EXPECT_EQ(kept_bytes(s.name).load(), kept);

        // Room only with the kept result's memory: solved, replacing it.
        set_memory_limit_for_tests(needs - 1);
        const std::string reply = solve(s.command, args(s.input));
        EXPECT_NE(reply.find(R"("turn_hero":[{)"), std::string::npos) << reply.substr(0, 300);
        const JsonValue second = kept_identities()[s.name];
        ASSERT_TRUE(second.is_string());
        EXPECT_NE(second, first);
        set_memory_limit_for_tests(std::nullopt);

        // The other street's kept result is not this solve's to replace: the
        // refusal names it when letting it go would make room.
        solve(s.other_command, args(s.other_input));
        ASSERT_GT(kept_bytes(s.other).load(), 0u);
        kept_bytes(s.name) = kept;
        kept_bytes(s.other) = kept;
        set_memory_limit_for_tests(needs - kept - 1);
        const CommandReply named = call(s.command, args(s.input));
        EXPECT_FALSE(named.ok);
        EXPECT_NE(named.body.find("; the kept " + s.other + " result holds "), std::string::npos) << named.body;
        EXPECT_NE(named.body.find(" until the next " + s.other + " solve: restart the app to free it, or use smaller "
                                  "ranges or fewer bet sizes"),
                  std::string::npos)
            << named.body;
        EXPECT_EQ(kept_identities()[s.name], second);
        set_memory_limit_for_tests(std::nullopt);
    }

    // A river solve replaces neither: both are named.
    const std::uint64_t river = estimate("river");
    kept_bytes("flop") = river;
    kept_bytes("turn") = river;
    set_memory_limit_for_tests(river - 1);
    const CommandReply both = call("solve", args(kRiver));
    EXPECT_FALSE(both.ok);
    EXPECT_NE(both.body.find("; the kept flop result holds "), std::string::npos) << both.body;
    EXPECT_NE(both.body.find(" and the kept turn result "), std::string::npos) << both.body;
    EXPECT_NE(both.body.find(" until the next solve of its street: restart the app to free them, or use smaller "
                             "ranges or fewer bet sizes"),
              std::string::npos)
        << both.body;
}

}  // namespace
}  // namespace tevlo
