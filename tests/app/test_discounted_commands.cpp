// The discounted method through the commands: its two input keys and their
// refusals (nothing runs), a discounted solve's reply with the method, its
// target and the exploitability reached, and the convergence a page polls.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "app/handler.h"
#include "command_calls.h"
#include "app/json_parse.h"
#include "app/solve_jobs.h"
#include "common/memory_info.h"
#include "common/solve_control.h"
#include "flop/results/flop_solve_state.h"
#include "turn/retained_turn_solve.h"

#include <fmt/format.h>

namespace tevlo {
namespace {

using test_calls::call;
using test_calls::solve;

const std::string kTurnFields =
    R"("hero_range":["AsAd","KhQh","6s5s","QcJc","Th9h"],"villain_range":["KdQd","8s8h","AhTh","9c9d","JsTs"],)"
    R"("board":["Ks","7d","2c","4h"],"pot":10,"stack":40,"turn_bet_sizes":[0.75],"river_bet_sizes":[0.75])";
// A turn spot whose tables are large enough (a few MiB) that single and
// compact storage differ in the estimate's printed tenths on any core count:
// on kTurnFields the tables are a tenth of a MiB and the thread scratch,
// counted alike in both, hides the difference.
const std::string kTurnStorageFields =
    R"("hero_range":["AcAd","AcAh","AcAs","AdAh","AdAs","AhAs","QcQd","QcQh","QcQs","QdQh","QdQs","QhQs","JcJd",)"
    R"("JcJh","JcJs","JdJh","JdJs","JhJs","AcKc","AdKd","AhKh","AcQc","AdQd","AhQh","AsQs","TcTd","TcTh","TcTs",)"
    R"("TdTh","TdTs"],"villain_range":["KcKd","KcKh","KdKh","7c7h","7c7s","7h7s","9c9d","9c9h","9c9s","9d9h",)"
    R"("9d9s","9h9s","8c8d","8c8h","8c8s","8d8h","8d8s","8h8s","KcQc","KdQd","KhQh","KcJc","KdJd","KhJh","JsTs",)"
    R"("9s8s","6s5s","6c5c","6d5d","6h5h"],"board":["Ks","7d","2c","4h"],"pot":10,"stack":40,)"
    R"("turn_bet_sizes":[0.5,1.0],"river_bet_sizes":[0.5,1.0])";
const std::string kFlopFields =
    R"("hero_range":["AhKd","AdKh","QcQd","AsKs"],"villain_range":["JhTh","7c7d"],"board":["9s","8s","2s"],)"
    R"("pot":10,"stack":20,"flop_bet_sizes":[0.5],"turn_bet_sizes":[0.5],"river_bet_sizes":[1.0])";

std::string input(const std::string& fields, const std::string& extra) {
    return R"({"input":{)" + fields + (extra.empty() ? "" : "," + extra) + "}}";
}

TEST(DiscountedCommands, BadMethodKeysAreRefusedAndNothingRuns) {
    struct Case {
        const char* extra;
        const char* error;
    };
    const std::string prefix = "invalid args `input` for command `";
    const Case cases[] = {
        {R"("method":"fast")", "`method` must be \"cfr_plus\" or \"discounted\", got string \"fast\""},
        {R"("method":2)", "`method` must be \"cfr_plus\" or \"discounted\", got integer `2`"},
        {R"("method":"discounted","target_exploitability":"0.3")",
         "`target_exploitability` must be a number above 0 (percent of the pot), got string \"0.3\""},
        {R"("method":"discounted","target_exploitability":0)",
         "`target_exploitability` must be a number above 0 (percent of the pot), got 0.0"},
        {R"("method":"discounted","target_exploitability":-0.5)",
         "`target_exploitability` must be a number above 0 (percent of the pot), got -0.5"},
        {R"("target_exploitability":0.3)",
         "`target_exploitability` is for the \"discounted\" method only; give `method`: \"discounted\" or leave the "
         "target out"},
        {R"("method":"cfr_plus","target_exploitability":0.3)",
         "`target_exploitability` is for the \"discounted\" method only; give `method`: \"discounted\" or leave the "
         "target out"},
        {R"("method":"discounted","storage":"double")", "`storage` must be \"single\" or \"compact\", got string \"double\""},
        {R"("method":"discounted","storage":16)", "`storage` must be \"single\" or \"compact\", got integer `16`"},
        {R"("storage":"compact")",
         "`storage` is for the \"discounted\" method only; give `method`: \"discounted\" or leave the storage out"},
        {R"("method":"cfr_plus","storage":"single")",
         "`storage` is for the \"discounted\" method only; give `method`: \"discounted\" or leave the storage out"},
    };
    for (const char* command : {"solve_turn", "solve_flop"}) {
        const std::string fields = std::string(command) == "solve_turn" ? kTurnFields : kFlopFields;
        for (const Case& c : cases) {
            const std::uint64_t before = solver_progress_total.load();
            const CommandReply r = call(command, input(fields, c.extra));
            EXPECT_FALSE(r.ok) << command << " " << c.extra;
            // Faults of the value's type are reading errors; the others are
            // checks made once the input is read.
            const std::string error = c.error;
            EXPECT_TRUE(r.body == error || r.body == prefix + command + "`: " + error) << r.body;
            EXPECT_FALSE(background_solve_running());
            EXPECT_EQ(solver_progress_total.load(), before);
        }
    }
}

// A discounted solve says what it reached after the fields a caller reads,
// and the convergence poll tells the same figures; a CFR+ solve's reply has
// none of them and the poll then answers null.
TEST(DiscountedCommands, ReplyAndConvergenceSayTheMethodTargetAndExploitability) {
    struct Case {
        const char* command;
        std::string fields;
    };
    const Case cases[] = {{"solve_turn", kTurnFields}, {"solve_flop", kFlopFields}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string reply =
            solve(c.command, input(c.fields, R"("method":"discounted","target_exploitability":0.5,"iterations":3000)"));
        const auto parsed = parse_json(reply);
        ASSERT_TRUE(parsed.ok()) << reply.substr(0, 200);
        const JsonValue& r = *parsed.value;
        const std::size_t last_field = reply.find("\"turn_node_strategies\"");
        ASSERT_NE(last_field, std::string::npos);
        EXPECT_GT(reply.find(",\"method\":\"discounted\",\"target_exploitability\":0.5,\"exploitability_pct\":"),
                  last_field);
        EXPECT_EQ(r["method"], "discounted");
        EXPECT_EQ(r["target_exploitability"], 0.5);
        ASSERT_TRUE(r["exploitability_pct"].is_number());
        EXPECT_LE(r["exploitability_pct"].get<double>(), 0.5);
        EXPECT_GT(r["turn_hero"].size(), 0u);

        const auto convergence = parse_json(call("get_solve_convergence", "{}").body);
        ASSERT_TRUE(convergence.ok());
        const JsonValue& v = *convergence.value;
        EXPECT_EQ(v["method"], "discounted");
        EXPECT_EQ(v["target_exploitability"], 0.5);
        EXPECT_EQ(v["exploitability_pct"], r["exploitability_pct"]);
        EXPECT_GT(v["checked_at"].get<std::uint64_t>(), 0u);

        const std::string plain = solve(c.command, input(c.fields, R"("iterations":30)"));
        EXPECT_EQ(plain.find("\"method\""), std::string::npos);
        EXPECT_EQ(call("get_solve_convergence", "{}").body, "null");
    }
}

// The storage a discounted solve's tables took: the one asked for, else
// single precision, or compact when single-precision tables would not fit
// the memory available (the console says why); the reply names it last.
TEST(DiscountedCommands, TheReplyNamesTheStorageCompactWhereSingleWouldNotFit) {
    const auto estimated = [](const std::string& command, const std::string& extra) {
        // The estimate the console prints before the solve.
        testing::internal::CaptureStdout();
        solve(command, input(command == "solve_flop" ? kFlopFields : kTurnStorageFields, extra + R"(,"iterations":20)"));
        const std::string out = testing::internal::GetCapturedStdout();
        const std::size_t at = out.find("solve: about ");
        return at == std::string::npos ? 0.0 : std::stod(out.substr(at + 13));
    };
    for (const char* command : {"solve_flop", "solve_turn"}) {
        SCOPED_TRACE(command);
        const std::string fields = std::string(command) == "solve_flop" ? kFlopFields : kTurnStorageFields;
        const auto storage_of = [&](const std::string& extra) {
            const auto r = parse_json(solve(command, input(fields, R"("method":"discounted","iterations":20)" + extra)));
            return r.ok() ? (*r.value)["storage"].get<std::string>() : std::string("no reply");
        };
        EXPECT_EQ(storage_of(""), "single");
        EXPECT_EQ(storage_of(R"(,"storage":"compact")"), "compact");
        EXPECT_EQ(storage_of(R"(,"storage":null)"), "single");
        const double single = estimated(command, R"("method":"discounted")");
        const double compact = estimated(command, R"("method":"discounted","storage":"compact")");
        ASSERT_GT(single, compact);
        // Room for compact tables and not for single ones: compact, said so.
        // No kept result counts as room here (it would be let go of, which a
        // test limit does not see).
        const auto limit = [](double mib) {
            test_calls::let_kept_results_go();
            set_memory_limit_for_tests(static_cast<std::uint64_t>(mib * 1048576.0));
        };
        limit((single + compact) / 2);
        testing::internal::CaptureStdout();
        const std::string chosen = storage_of("");
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(chosen, "compact");
        EXPECT_NE(console.find("runs on compact (16-bit) tables, as single-precision ones (about"), std::string::npos)
            << console;
        // Asked for single, it is refused; with room for neither, the refusal
        // names the smaller need.
        limit((single + compact) / 2);
        const CommandReply asked = call(command, input(fields, R"("method":"discounted","storage":"single")"));
        EXPECT_FALSE(asked.ok);
        EXPECT_NE(asked.body.find("needs about"), std::string::npos) << asked.body;
        limit(compact / 2);
        const CommandReply neither = call(command, input(fields, R"("method":"discounted")"));
        EXPECT_FALSE(neither.ok);
        EXPECT_NE(neither.body.find(fmt::format("needs about {:.1f} MiB", compact)), std::string::npos) << neither.body;
        set_memory_limit_for_tests(std::nullopt);
    }
}

// A Stop that lands in a solve's set-up, before its first iteration: the
// cancel is raised before the job starts (a solve counted as running holds
// it), so the solver meets it in its set-up. The reply says it stopped at
// iteration 0 and carries the keys of the method its request asked for, a
// discounted one's exploitability not measured; a CFR+ reply has none, as
// ever.
TEST(DiscountedCommands, AStopInTheSetUpKeepsTheMethodKeys) {
    struct Case {
        const char* command;
        std::string fields;
        const char* status;
        std::string method;
    };
    const std::string discounted = R"("method":"discounted","target_exploitability":0.7,"iterations":100000)";
    const Case cases[] = {
        {"solve_flop", kFlopFields, "get_flop_solve_status", discounted},
        {"solve_turn", kTurnFields, "get_turn_solve_status", discounted},
        {"solve_flop", kFlopFields, "get_flop_solve_status", R"("iterations":100000)"},
        {"solve_turn", kTurnFields, "get_turn_solve_status", R"("method":"cfr_plus","iterations":100000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.method);
        begin_solve(1);
        request_cancel();
        const std::string reply = solve(c.command, input(c.fields, c.method));
        end_solve();
        const auto parsed = parse_json(reply);
        ASSERT_TRUE(parsed.ok()) << reply.substr(0, 200);
        const JsonValue& r = *parsed.value;
        const JsonValue status = *parse_json(call(c.status, "{}").body).value;
        EXPECT_EQ(status["stopped"], true) << status.dump().substr(0, 200);
        EXPECT_EQ(status["iteration"], 0);
        if (c.method == discounted) {
            const std::size_t last_field = reply.find("\"turn_node_strategies\"");
            const std::size_t keys = reply.find(
                R"(,"method":"discounted","target_exploitability":0.7,"exploitability_pct":null,"storage":"single"})");
            ASSERT_NE(keys, std::string::npos) << reply.substr(0, 300);
            EXPECT_GT(keys, last_field);
            EXPECT_EQ(status["result"]["method"], "discounted");
            EXPECT_EQ(status["result"]["target_exploitability"], 0.7);
            EXPECT_TRUE(status["result"]["exploitability_pct"].is_null());
        } else {
            EXPECT_FALSE(r.contains("method")) << reply.substr(0, 300);
            EXPECT_FALSE(status["result"].contains("method"));
        }
    }
    EXPECT_FALSE(solve_cancel_requested.load());
}

}  // namespace
}  // namespace tevlo
