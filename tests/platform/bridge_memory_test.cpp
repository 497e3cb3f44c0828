// The bridge when memory runs short: the request is answered with a text that
// says so, and the server goes on serving.
#include <atomic>
#include <new>
#include <string>

#include "bridge_fixture.h"
#include "common/memory_info.h"

namespace tevlo::test {
namespace {

// The handler stands for a command that throws std::bad_alloc while building its answer; the test
// checks the bridge's 503 text, then clears the flag and checks the same server still echoes.
TEST_F(BridgeTest, ACommandWithoutMemoryForItsAnswerGets503AndTheServerGoesOn) {
    // Atomic because the test flips it while the handler that reads it is called by the bridge.
    std::atomic<bool> fail{true};
    on_command = [&fail](const std::string&, const std::string& args, const EventSink&, ReplyFn reply) {
        if (fail) throw std::bad_alloc();
        reply(CommandReply{true, args});
    };
    start();
    auto cl = client();
    auto res = cl.Post("/invoke/x", authorised(), "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->body, "The server ran out of memory for this request; free some memory and try again");
    fail = false;
    auto again = client().Post("/invoke/y", authorised(), "{\"a\":1}", "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->body, "{\"a\":1}");
}

// The 3 MiB body meets a 1 MiB limit, so it is refused with 503 before any command runs.
TEST_F(BridgeTest, ABodyThatWouldNotFitInMemoryIsRefusedAsItGrows) {
    start();
    // The guard clears the limit even when an ASSERT leaves the test early.
    struct LimitReset {
        ~LimitReset() { set_memory_limit_for_tests(std::nullopt); }
    } reset;
    set_memory_limit_for_tests(std::uint64_t{1} << 20);
    auto cl = client();
    auto res = cl.Post("/invoke/echo", authorised(), std::string(std::size_t{3} << 20, 'b'), "application/json");
    // Cleared at once, before any assertion, so the later small request runs without the limit.
    set_memory_limit_for_tests(std::nullopt);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->body.rfind("The request ran out of memory; it needs about 2.0 MiB but only 1.0 MiB are available", 0),
              0u)
        << res->body;
    EXPECT_TRUE(calls().empty()) << "nothing ran";
    auto small = client().Post("/invoke/echo", authorised(), "{}", "application/json");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);
}

}  // namespace
}  // namespace tevlo::test
