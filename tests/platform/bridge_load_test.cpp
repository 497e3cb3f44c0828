// The bridge under load and oversized bodies: open event streams and clients
// that never finish their headers do not keep commands waiting; a chunked
// body over the limit is refused without reading it to its end; a body that
// drips in below its floor rate, or stops, loses its thread with a 408.
#include <string>
#include <vector>

#include "bridge_fixture.h"

namespace tevlo::test {
namespace {

TEST_F(BridgeTest, OpenStreamsAndStalledHeadersLeaveCommandsAnswered) {
    start();
    const std::string request_start = "GET /events HTTP/1.1\r\nHost: " + host() + "\r\n";
    std::vector<RawSocket> streams, stalled;
    for (int i = 0; i < 60; ++i) {
        streams.emplace_back(bridge_.port);
        ASSERT_TRUE(streams.back().connected());
        streams.back().send(request_start + "Cookie: tevlo_token=" + kTestToken + "\r\n\r\n");
    }
    for (int i = 0; i < 60; ++i) {
        stalled.emplace_back(bridge_.port);
        ASSERT_TRUE(stalled.back().connected());
        stalled.back().send("POST /invoke/echo HTTP/1.1\r\nHo");  // and nothing more
    }
    // Every stream is answered: a few are kept open, the rest refused.
    int open = 0, refused = 0;
    for (const RawSocket& s : streams) {
        const std::string head = s.receive_until("\r\n", 30'000);
        open += head.rfind("HTTP/1.1 200", 0) == 0;
        refused += head.rfind("HTTP/1.1 429", 0) == 0;
    }
    EXPECT_EQ(open, 8);
    EXPECT_EQ(refused, 52);

    // Generous bound: only a command stuck behind the others comes near it.
    auto cl = client();
    cl.set_read_timeout(5, 0);
    auto res = cl.Post("/invoke/echo", authorised(), R"({"still":"answered"})", "application/json");
    ASSERT_TRUE(res) << "no answer while streams and stalled clients are open";
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"still":"answered"})");
}

TEST_F(BridgeTest, HeadersTrickledInOneByteAtATimeMeetTheirDeadline) {
    start(std::size_t{64} << 20, std::chrono::milliseconds(200));
    RawSocket s(bridge_.port);
    ASSERT_TRUE(s.connected());
    // Each byte comes well within any pause a read allows; the whole request
    // would take six seconds. The connection ends long before.
    const std::string request = "GET /events HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: " + std::string(20, 'x');
    bool cut = false;
    for (char c : request) {
        if (::send(s.fd(), &c, 1, MSG_NOSIGNAL) != 1) {
            cut = true;
            break;
        }
        if (s.receive_until("\n", 100).size() > 0 || s.closed()) {
            cut = true;
            break;
        }
    }
    EXPECT_TRUE(cut) << "the server waited for the whole trickle";
}

TEST_F(BridgeTest, ChunkedBodiesCountAgainstTheLimit) {
    start(1024);
    const std::string head = "POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\nCookie: tevlo_token=" +
                             kTestToken + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    {
        RawSocket s(bridge_.port);
        s.send(head + "5\r\n{\"a\":\r\n3\r\n12}\r\n0\r\n\r\n");
        const std::string reply = s.receive_until("{\"a\":12}", 30'000);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
        EXPECT_NE(reply.find("{\"a\":12}"), std::string::npos) << reply;
    }
    {
        // One chunk announced at 1 MiB, of which only 2 KiB ever come: the
        // answer must not wait for the rest.
        RawSocket s(bridge_.port);
        s.send(head + "100000\r\n" + std::string(2048, 'x'));
        const std::string reply = s.receive_until("\r\n\r\n", 30'000);
        EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
    }
    ASSERT_EQ(calls().size(), 1u) << "the refused body ran nothing";
    EXPECT_EQ(calls()[0].args, R"({"a":12})");
}

TEST_F(BridgeTest, ABodyBelowItsFloorRateIsCutWith408AndRunsNothing) {
    body_grace = std::chrono::milliseconds(300);
    body_floor = 64 * 1024;
    start();
    const std::string head = "POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\nCookie: tevlo_token=" +
                             kTestToken + "\r\nContent-Type: application/json\r\n";
    for (const bool chunked : {false, true}) {
        RawSocket s(bridge_.port);
        ASSERT_TRUE(s.connected());
        s.send(head + (chunked ? "Transfer-Encoding: chunked\r\n\r\n400\r\n" : "Content-Length: 1024\r\n\r\n"));
        // A byte every 20 ms: each well within the pause a read allows, the
        // whole body 20 s. The answer comes long before.
        std::string reply;
        for (int i = 0; i < 1024 && reply.empty(); ++i) {
            if (::send(s.fd(), "x", 1, MSG_NOSIGNAL) != 1) break;
            reply = s.receive_until("\r\n\r\n", 20);
        }
        if (reply.empty()) reply = s.receive_until("\r\n\r\n", 5'000);
        EXPECT_EQ(reply.rfind("HTTP/1.1 408", 0), 0u) << (chunked ? "chunked: " : "") << reply;
        EXPECT_TRUE(s.closes_within(5'000)) << (chunked ? "chunked" : "with a length");
    }
    EXPECT_TRUE(calls().empty()) << "the cut bodies ran nothing";

    // A large body sent at once is far above the floor, under the same rule.
    const std::string big = "{\"pad\":\"" + std::string(std::size_t{8} << 20, 'p') + "\"}";
    auto res = client().Post("/invoke/echo", authorised(), big, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.size(), big.size());
}

TEST_F(BridgeTest, AStalledBodyIsAnswered408OnlyOnceItsEarnedTimeIsOut) {
    // The rule as it ships: 10 s after the head, and 1 s more for every MiB
    // that came (a real wait of some 12 s; the stalls run side by side).
    start();
    const std::string head = "POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\nCookie: tevlo_token=" +
                             kTestToken + "\r\nContent-Type: application/json\r\n";
    struct Stall {
        const char* what;
        std::string sent;  // head and the body's start; then nothing more
        double earned;     // seconds past the head's end the body has by then
    };
    const std::string mib(std::size_t{1} << 20, ' ');
    const std::vector<Stall> stalls = {
        {"after no body byte", head + "Content-Length: 52428800\r\n\r\n", 10.0},
        {"after 2 MiB", head + "Content-Length: 52428800\r\n\r\n" + mib + mib, 12.0},
        {"chunked, after 1 MiB", head + "Transfer-Encoding: chunked\r\n\r\n3200000\r\n" + mib, 11.0},
    };
    std::vector<RawSocket> sockets;
    std::vector<std::chrono::steady_clock::time_point> sent_at;
    for (const Stall& st : stalls) {
        sockets.emplace_back(bridge_.port);
        ASSERT_TRUE(sockets.back().connected());
        sockets.back().send(st.sent);
        sent_at.push_back(std::chrono::steady_clock::now());
    }
    for (std::size_t i = 0; i < stalls.size(); ++i) {
        SCOPED_TRACE(stalls[i].what);
        const std::string reply = sockets[i].receive_until("\r\n\r\n", 30'000);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent_at[i]).count();
        EXPECT_EQ(reply.rfind("HTTP/1.1 408", 0), 0u) << reply;
        // Not cut before the time its bytes earned it (a bound from below:
        // no machine is too slow for it).
        EXPECT_GE(waited, stalls[i].earned - 0.5);
        EXPECT_TRUE(sockets[i].closes_within(5'000));
    }
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace tevlo::test
