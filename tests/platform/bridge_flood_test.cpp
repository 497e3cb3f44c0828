// The bridge under a crowd of clients without the token that dawdle over
// their heads and come back as soon as they are put out, far more than may
// wait at once: the page's commands, each on a fresh connection, are still
// answered, and every connection put out is answered before it is closed.
#include <chrono>
#include <string>
#include <thread>

#include "bridge_fixture.h"
#include "slow_clients.h"

namespace tevlo::test {
namespace {

using namespace std::chrono_literals;

TEST_F(BridgeTest, ReconnectingSlowClientsWithoutTheTokenLeaveThePageAnswered) {
    // 300 clients for 8 places: every newcomer pushes one out, the page's
    // connections among them unless the bridge reads and keeps them first.
    start(std::size_t{64} << 20, 10s, 8);
    SlowClients crowd(bridge_.port, 300, 500ms);
    // Until the crowd is being put out in earnest (bounded: the test goes on
    // either way, and the counts below tell).
    for (int i = 0; i < 200 && crowd.counts().answered_503 < 1000; ++i) std::this_thread::sleep_for(50ms);

    int answered = 0;
    const int requests = 40;
    for (int i = 0; i < requests; ++i) {
        auto cl = client();  // a connection of its own for every request
        cl.set_connection_timeout(30, 0);
        cl.set_read_timeout(30, 0);
        const std::string body = R"({"n":)" + std::to_string(i) + "}";
        auto res = i % 4 == 3 ? cl.Get("/", authorised()) : cl.Post("/invoke/echo", authorised(), body, "application/json");
        const bool ok = res && res->status == 200 && (i % 4 == 3 || res->body == body);
        answered += ok;
        EXPECT_TRUE(ok) << "request " << i << ": " << (res ? std::to_string(res->status) + " " + res->body : "no answer");
    }
    crowd.stop();
    EXPECT_EQ(answered, requests);

    const SlowClients::Counts c = crowd.counts();
    EXPECT_GE(c.answered_503, 1000u) << "the crowd was not put out: the test tested nothing";
    EXPECT_EQ(c.unanswered, 0u) << "connections closed without an answer, of " << c.connections;
    EXPECT_EQ(c.answered_other, 0u);
    EXPECT_EQ(c.failed_connects, 0u);
}

}  // namespace
}  // namespace tevlo::test
