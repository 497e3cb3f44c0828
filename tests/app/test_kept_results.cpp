// The results kept for node queries, as a solve's memory check weighs them:
// the kept result of the solve's own street is room for it (the solve
// replaces it, and lets it go first when it needs that room), while the kept
// results of other streets stay and are named when letting them go would
// make room. The available memory is capped by the test hook.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cstdint>
#include <string>

#include "app/bundle_store.h"
#include "app/inputs_json.h"
#include "app/json_parse.h"
#include "app/solve_checks.h"
#include "command_calls.h"
#include "common/memory_info.h"
#include "flop/results/flop_solve_state.h"
#include "flop/tables/cfr_tables.h"
#include "flop/tables/held_bytes.h"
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

// What the flop's later-street stores hold: letting the flop result go
// empties them, so they count in its room.
std::uint64_t stores(const std::string& street) { return street == "flop" ? flop_bundle_store_bytes() : 0; }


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
        test_calls::let_kept_results_go();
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
        if (s.name == "flop") {
            ASSERT_GT(stores(s.name), 0u) << "a flop result's later streets are kept";
        }
        ASSERT_LT(stores(s.name), kept);
        kept_bytes(s.name) = kept - stores(s.name);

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
        EXPECT_EQ(kept_bytes(s.name).load(), kept - stores(s.name));
        // A refused solve lets nothing go: the result is not named as let go for room.
        EXPECT_NE(kept_identities()["released"][s.name], first);

        // Room only with the kept result's memory, its stores included:
        // solved, replacing it. It was let go for room, and is named so (the
        // other street's is not touched).
        set_memory_limit_for_tests(needs - kept);
        const JsonValue other_released = kept_identities()["released"][s.other];
        const std::string reply = solve(s.command, args(s.input));
        EXPECT_NE(reply.find(R"("turn_hero":[{)"), std::string::npos) << reply.substr(0, 300);
        const JsonValue after = kept_identities();
        const JsonValue second = after[s.name];
        ASSERT_TRUE(second.is_string());
        EXPECT_NE(second, first);
        EXPECT_EQ(after["released"][s.name], first);
        EXPECT_EQ(after["released"][s.other], other_released);
        // Every identity of this run begins with the run's own text.
        ASSERT_TRUE(after["run"].is_string());
        EXPECT_EQ(first.get<std::string>().rfind(after["run"].get<std::string>() + "-", 0), 0u) << first.dump();
        EXPECT_EQ(second.get<std::string>().rfind(after["run"].get<std::string>() + "-", 0), 0u) << second.dump();
        set_memory_limit_for_tests(std::nullopt);

        // The other street's kept result is not this solve's to replace: the
        // refusal names it when letting it go would make room.
        solve(s.other_command, args(s.other_input));
        ASSERT_GT(kept_bytes(s.other).load(), 0u);
        kept_bytes(s.name) = kept - stores(s.name);
        kept_bytes(s.other) = kept - stores(s.other);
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

// Where a solve goes beside a kept result of its street, by the room it has
// beside it and once it is let go: a discounted solve naming no storage takes
// single tables beside it, else compact ones beside it, and lets it go only
// when neither fits; a solve naming its storage (or a CFR+ solve) goes beside
// it or in its place. The input names compact storage when that was chosen.
TEST(KeptResults, ASolveTakesCompactTablesBesideTheKeptResultBeforeLettingItGo) {
    const LimitLifted lifted;
    struct Need {
        std::uint64_t single, compact, setup;
    };
    const auto needs = [](const std::string& input) {
        SolveFlopInput in;
        EXPECT_FALSE(read_solve_flop_input(parsed(input), in));
        EXPECT_FALSE(check_flop_input(in));
        Need n{estimate_flop_solve(in).bytes, 0, estimate_flop_solve(in).setup_bytes};
        in.storage = SolveStorage::Compact;
        n.compact = estimate_flop_solve(in).bytes;
        return n;
    };
    const std::string open = kFlop.substr(0, kFlop.size() - 1) + R"(,"method":"discounted"})";
    const std::string named = kFlop.substr(0, kFlop.size() - 1) + R"(,"method":"discounted","storage":"single"})";
    const Need d = needs(open);
    const std::uint64_t plain = estimate("flop");
    ASSERT_GT(d.single, d.compact);
    const std::uint64_t gap = d.single - d.compact;

    ASSERT_LT(d.setup, d.compact);
    // The kept result goes before the set-up only where the set-up does not
    // fit beside it either; else once the set-up is done.
    enum class Goes { Beside, InItsPlace, InItsPlaceFirst, Refused };
    struct Case {
        const char* what;
        const std::string& input;
        std::uint64_t available, kept;
        Goes goes;
        bool compact;
    };
    const Case cases[] = {
        {"single tables fit beside", open, d.single, d.single, Goes::Beside, false},
        {"compact tables fit beside, single ones only in its place", open, d.compact, d.single, Goes::Beside, true},
        {"neither beside, single tables in its place", open, d.compact - 1, gap + 1, Goes::InItsPlace, false},
        {"neither beside, compact tables in its place", open, d.compact - 1, gap / 2, Goes::InItsPlace, true},
        {"no room either way", open, d.compact - 2, 1, Goes::Refused, false},
        {"named single storage fits only in its place", named, d.compact, d.single, Goes::InItsPlace, false},
        {"named single storage fits beside", named, d.single, d.single, Goes::Beside, false},
        {"named single storage fits neither way", named, d.compact, gap - 1, Goes::Refused, false},
        {"not even the set-up fits beside", named, d.setup - 1, d.single, Goes::InItsPlaceFirst, false},
        {"only the set-up fits beside", named, d.setup, d.single, Goes::InItsPlace, false},
        {"CFR+ fits only in its place", kFlop, plain - 1, 1, Goes::InItsPlace, false},
        {"CFR+ fits neither way", kFlop, plain - 2, 1, Goes::Refused, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_calls::let_kept_results_go();
        kept_bytes("flop") = c.kept;
        set_memory_limit_for_tests(c.available);
        SolveFlopInput in;
        ASSERT_FALSE(read_solve_flop_input(parsed(c.input), in));
        const std::optional<SolveStorage> given = in.storage;
        JobMemory memory;
        const std::optional<std::string> why = refuse_flop_solve(in, &memory);
        set_memory_limit_for_tests(std::nullopt);
        if (c.goes == Goes::Refused) {
            ASSERT_TRUE(why);
            EXPECT_NE(why->find("MiB of them held by the kept flop result, which this solve replaces"),
                      std::string::npos)
                << *why;
            continue;
        }
        ASSERT_FALSE(why) << *why;
        EXPECT_EQ(memory.release_kept, c.goes != Goes::Beside);
        EXPECT_EQ(memory.release_first, c.goes == Goes::InItsPlaceFirst);
        const bool compact = in.storage == SolveStorage::Compact;
        EXPECT_EQ(compact, c.compact);
        const std::uint64_t want = in.method != SolveMethod::Discounted ? plain : compact ? d.compact : d.single;
        EXPECT_EQ(memory.estimate, want) << "the estimate handed to the job is that of the storage chosen";
        // Single tables chosen for an input that named no storage may still
        // turn compact when the job comes to allocate them.
        const bool open = in.method == SolveMethod::Discounted && !given;
        EXPECT_EQ(memory.compact_estimate, open && !compact ? d.compact : 0u);
    }
    kept_bytes("flop") = 0;
}

// A kept result is counted with at least what its tables hold, in either
// discounted storage: compact tables too, where nothing else may be read (no
// memory figure of the program).
TEST(KeptResults, AKeptResultCountsTheTablesOfItsStorage) {
    for (const char* storage : {"single", "compact"}) {
        SCOPED_TRACE(storage);
        const std::string input = kFlop.substr(0, kFlop.size() - 1) + R"(,"method":"discounted","storage":")" +
                                  storage + R"("})";
        solve("solve_flop", args(input));
        RetainedFlopSolve& slot = retained_flop_solve();
        std::lock_guard lock(slot.mutex);
        ASSERT_TRUE(slot.state);
        const FlopSolveState& s = *slot.state;
        const std::uint64_t tables = cfr_table_bytes(s.shapes, s.deals, s.tables.storage);
        ASSERT_GT(tables, 0u);
        // The river's regrets are let go of once the loop ends; the strategy
        // sums, half of each storage's entry, stay.
        EXPECT_GE(held_bytes(s.tables), tables / 2);
        EXPECT_GE(slot.bytes.load(), held_bytes(s));
    }
}

}  // namespace
}  // namespace tevlo
