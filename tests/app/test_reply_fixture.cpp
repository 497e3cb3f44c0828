// The replies of a flop and a turn solve without a `method` key, and of the
// queries on what they retained, byte for byte as recorded in
// tests/fixtures/cfr_plus_replies.json. The CFR+ iteration is the default a
// saved spot and every caller rely on: any change to its arithmetic, its
// schedule or the forms of its results shows here.
//
// TEVLO_WRITE_REPLY_FIXTURE=1 rewrites the fixture from this build (only
// when a change to the default's replies is meant).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/handler.h"
#include "command_calls.h"

namespace tevlo {
namespace {

using ordered = nlohmann::ordered_json;

using test_calls::call;
using test_calls::solve;

// Long replies are kept as their length and an FNV-1a hash.
std::string digest(const std::string& text) {
    if (text.size() <= 24000) return text;
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    std::ostringstream out;
    out << "fnv1a64:" << std::hex << h << std::dec << " bytes:" << text.size();
    return out.str();
}

const char* kFlopSpot = R"({"input":{"hero_range":["AhKd","AdKh","AcKh","AsKd","QcQd","QhQs","JcJd","AsKs","Tc9c"],)"
                        R"("villain_range":["JhTh","JdTd","7c7d","7h7c","Tc9d","Td9d","AcQc"],)"
                        R"("hero_range_weights":[1,0.5,0.75,1,0.25,1,0.5,1,0.8],)"
                        R"("villain_range_weights":[1,0.7,0.5,1,0.9,0.4,1],)"
                        R"("board":["9s","8s","2s"],"pot":10,"stack":20,"flop_bet_sizes":[0.5],)"
                        R"("turn_bet_sizes":[0.5],"river_bet_sizes":[1.0],"iterations":300}})";

const char* kTurnSpot = R"({"input":{"hero_range":["AsAd","KhQh","6s5s","QcJc","Th9h","AcAh","8d8c"],)"
                        R"("villain_range":["KdQd","8s8h","AhTh","9c9d","JsTs","7c6c"],)"
                        R"("hero_range_weights":[1,0.5,0.75,1,0.25,1,0.6],)"
                        R"("villain_range_weights":[1,0.7,0.5,1,0.9,0.4],)"
                        R"("board":["Ks","7d","2c","4h"],"pot":10,"stack":40,"turn_bet_sizes":[0.75],)"
                        R"("river_bet_sizes":[0.75],"iterations":400,"log_every":100}})";

struct Step {
    const char* command;
    const char* args;
};

// The queries asked of the retained flop solve, then of the turn solve.
const Step kFlopQueries[] = {
    {"get_flop_path_bundle", R"({"pathIndex":0})"},
    {"get_flop_river_bundle", R"({"pathKeys":["bet_0","call"],"turnCard":"Ad"})"},
    {"get_flop_river_card_bundle",
     R"({"pathKeys":["check","check"],"turnCard":"2c","turnSubPathKeys":["check","check"],"riverCard":"3c"})"},
    {"get_flop_river_card_bundle",
     R"({"pathKeys":["bet_0","call"],"turnCard":"Kd","turnSubPathKeys":["bet_0","call"],"riverCard":"4h"})"},
    {"get_local_node_ev", R"({"pathKeys":["check","check"],"turnCard":"2c","turnSubPathKeys":[]})"},
    {"get_local_node_ev",
     R"({"pathKeys":["check","check"],"turnCard":"Kd","riverCard":"3c","turnSubPathKeys":["bet_0","call"]})"},
    {"export_flop_bundles", "{}"},
};
const Step kTurnQueries[] = {
    {"get_turn_river_bundle", R"({"turnSubPathKeys":["check","check"],"riverCard":"Jh"})"},
    {"get_turn_river_bundle", R"({"turnSubPathKeys":["bet_0","call"],"riverCard":"3s"})"},
    {"get_local_node_ev_turn", R"({"riverCard":"Ac","turnSubPathKeys":["bet_0","call"]})"},
};

ordered run_all() {
    ordered out = ordered::array();
    auto record = [&](const std::string& command, const std::string& args, const std::string& reply) {
        out.push_back(ordered{{"command", command}, {"args", args}, {"reply", digest(reply)}});
    };
    record("solve_flop", kFlopSpot, solve("solve_flop", kFlopSpot));
    for (const Step& s : kFlopQueries) record(s.command, s.args, call(s.command, s.args).body);
    record("solve_turn", kTurnSpot, solve("solve_turn", kTurnSpot));
    for (const Step& s : kTurnQueries) record(s.command, s.args, call(s.command, s.args).body);
    return out;
}

std::string fixture_path() { return std::string(TEVLO_SOURCE_DIR) + "/tests/fixtures/cfr_plus_replies.json"; }

TEST(ReplyFixture, SolvesWithoutAMethodAnswerAsRecorded) {
    const ordered now = run_all();
    const char* write = std::getenv("TEVLO_WRITE_REPLY_FIXTURE");
    if (write != nullptr && std::string(write) == "1") {
        std::ofstream(fixture_path()) << now.dump(1) << "\n";
        GTEST_SKIP() << "fixture written";
    }
    std::ifstream in(fixture_path());
    ASSERT_TRUE(in) << fixture_path();
    const ordered recorded = ordered::parse(in);
    ASSERT_EQ(recorded.size(), now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(now[i]["command"], recorded[i]["command"]);
        const std::string a = now[i]["reply"].get<std::string>(), b = recorded[i]["reply"].get<std::string>();
        if (a == b) continue;
        std::size_t k = 0;
        while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
        const std::size_t from = k > 80 ? k - 80 : 0;
        ADD_FAILURE() << now[i]["command"].get<std::string>() << " " << now[i]["args"].get<std::string>()
                      << "\n differs at byte " << k << "\n now:      " << a.substr(from, 200)
                      << "\n recorded: " << b.substr(from, 200);
    }
}

// "cfr_plus" named, or the method given as null, is the default.
TEST(ReplyFixture, NamingTheDefaultMethodChangesNothing) {
    std::ifstream in(fixture_path());
    ASSERT_TRUE(in) << fixture_path();
    const ordered recorded = ordered::parse(in);
    const std::string flop = recorded[0]["reply"].get<std::string>();
    const std::string spot = kFlopSpot;
    for (const char* method : {R"("method":"cfr_plus",)", R"("method":null,)"}) {
        const std::string args = std::string(R"({"input":{)") + method + spot.substr(std::string(R"({"input":{)").size());
        EXPECT_EQ(digest(solve("solve_flop", args)), flop) << method;
    }
}

}  // namespace
}  // namespace tevlo
