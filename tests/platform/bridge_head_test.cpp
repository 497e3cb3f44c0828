// Request heads on the bridge: clients without the token, however many and
// however slow, never keep the token holder's commands waiting; heads over
// their caps or with ambiguous framing are refused; every refusal ends its
// connection; a claimed body length is not taken on trust.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bridge_fixture.h"

namespace tevlo::test {
namespace {

using namespace std::chrono_literals;

// Pages of the process: (virtual size, resident size) in bytes.
std::pair<std::size_t, std::size_t> process_memory() {
    std::size_t size = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu %zu", &size, &resident) != 2) size = resident = 0;
        std::fclose(f);
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return {size * page, resident * page};
}

std::string status_of(const std::string& reply) { return reply.substr(0, std::min<std::size_t>(reply.size(), 12)); }

TEST_F(BridgeTest, SlowTokenlessConnectionsLeaveTheTokenHolderAnswered) {
    start();
    // Each sends its request line, then one header line a second, and never
    // shows the token: a head that could take ten seconds to fail.
    std::vector<RawSocket> slow;
    slow.reserve(256);
    for (int i = 0; i < 256; ++i) {
        slow.emplace_back(bridge_.port);
        ASSERT_TRUE(slow.back().connected());
        slow.back().send("GET /events HTTP/1.1\r\n");
    }
    for (int round = 0; round < 3; ++round) {
        const auto began = std::chrono::steady_clock::now();
        for (const RawSocket& s : slow) s.send("X-Slow-" + std::to_string(round) + ": 1\r\n");
        // The bound is the one the page can live with, far above a normal answer.
        auto cl = client();
        cl.set_connection_timeout(2, 0);
        cl.set_read_timeout(2, 0);
        cl.set_write_timeout(2, 0);
        auto res = cl.Post("/invoke/echo", authorised(), R"({"round":)" + std::to_string(round) + "}", "application/json");
        ASSERT_TRUE(res) << "round " << round << ": no answer within 2 s beside 256 slow clients";
        EXPECT_EQ(res->status, 200);
        std::this_thread::sleep_until(began + 1s);
    }
    // They were all still there, in the middle of their heads.
    int open = 0;
    for (const RawSocket& s : slow) open += !s.closed();
    EXPECT_EQ(open, 256);
    EXPECT_EQ(calls().size(), 3u);
}

TEST_F(BridgeTest, BeyondTheWaitingCapTheLongestWaitingGoAnsweredButNeverThePage) {
    start(std::size_t{64} << 20, 10s, 16);
    // The page's connection, half its head sent, the token among it: the
    // oldest of all, it is still never put out for those without it.
    RawSocket page(bridge_.port);
    ASSERT_TRUE(page.connected());
    page.send("POST /invoke/echo HTTP/1.1\r\nCookie: tevlo_token=" + std::string(kTestToken) + "\r\n");
    std::this_thread::sleep_for(50ms);
    std::vector<RawSocket> idle;
    for (int i = 0; i < 40; ++i) {
        idle.emplace_back(bridge_.port);
        ASSERT_TRUE(idle.back().connected());
        idle.back().send("GET / HTTP/1.1\r\n");
    }
    auto cl = client();
    cl.set_connection_timeout(5, 0);
    cl.set_read_timeout(5, 0);
    auto res = cl.Post("/invoke/echo", authorised(), "{}", "application/json");
    ASSERT_TRUE(res) << "the newcomer was not read";
    EXPECT_EQ(res->status, 200);
    for (int i = 0; i < 24; ++i) {
        // Put out with an answer, not just closed.
        const std::string reply = idle[i].receive_until("\r\n\r\n", 5'000);
        EXPECT_EQ(status_of(reply), "HTTP/1.1 503") << "connection " << i << ": " << reply;
        EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
        EXPECT_TRUE(idle[i].closes_within(5'000)) << "connection " << i << " kept";
    }
    for (int i = 30; i < 40; ++i) EXPECT_FALSE(idle[i].closed()) << "connection " << i << " closed";
    ASSERT_FALSE(page.closed());
    page.send("Host: " + host() + "\r\nContent-Length: 7\r\n\r\n{\"p\":1}");
    const std::string reply = page.receive_until("{\"p\":1}", 10'000);
    EXPECT_EQ(status_of(reply), "HTTP/1.1 200") << reply;
}

TEST_F(BridgeTest, AHeaderFloodIsCutWith431AndKeepsNothing) {
    start();
    RawSocket s(bridge_.port);
    ASSERT_TRUE(s.connected());
    s.send("GET / HTTP/1.1\r\nHost: " + host() + "\r\n");
    const std::size_t resident_before = process_memory().second;

    std::string lines;
    for (int i = 0; i < 4096; ++i) lines += "a: b\r\n";
    // Streams lines until the bridge answers or closes, 64 MiB at most.
    std::size_t sent = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (sent < (std::size_t{64} << 20) && std::chrono::steady_clock::now() < until) {
        pollfd p{s.fd(), POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) break;
        const ssize_t n = ::send(s.fd(), lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    const std::string reply = s.receive_until("\r\n\r\n", 10'000);
    EXPECT_EQ(status_of(reply), "HTTP/1.1 431") << reply;
    EXPECT_TRUE(s.closes_within(10'000));
    EXPECT_LT(sent, std::size_t{64} << 20) << "the flood was read to its end";
    const std::size_t resident_after = process_memory().second;
    EXPECT_LT(resident_after, resident_before + (std::size_t{16} << 20))
        << "resident size grew from " << resident_before << " to " << resident_after;
}

TEST_F(BridgeTest, AmbiguousBodyFramingIsRefusedAndClosed) {
    start();
    const std::string head = "POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\nCookie: tevlo_token=" +
                             kTestToken + "\r\n";
    struct Case {
        const char* what;
        std::string framing;
    };
    const std::vector<Case> cases = {
        {"two Content-Length", "Content-Length: 2\r\nContent-Length: 2\r\n"},
        {"two different Content-Length", "Content-Length: 2\r\nContent-Length: 5\r\n"},
        {"Content-Length then chunked", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n"},
        {"chunked then Content-Length", "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n"},
        {"Content-Length: abc", "Content-Length: abc\r\n"},
        {"signed Content-Length", "Content-Length: +2\r\n"},
        {"Content-Length past 64 bits", "Content-Length: 99999999999999999999\r\n"},
        {"empty Content-Length", "Content-Length:\r\n"},
        {"a coding other than chunked", "Transfer-Encoding: gzip, chunked\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawSocket s(bridge_.port);
        ASSERT_TRUE(s.connected());
        s.send(head + c.framing + "\r\n{}");
        const std::string reply = s.receive_until("\r\n\r\n", 10'000);
        EXPECT_EQ(status_of(reply), "HTTP/1.1 400") << reply;
        EXPECT_TRUE(s.closes_within(10'000)) << "the connection was kept";
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(BridgeTest, EveryRefusalEndsItsConnection) {
    start(1024);
    const std::string host_line = "Host: " + host() + "\r\n";
    const std::string cookie = std::string("Cookie: tevlo_token=") + kTestToken + "\r\n";
    const std::string port_cookie = "tevlo_token_" + std::to_string(bridge_.port);
    struct Case {
        const char* what;
        std::string request;  // sent as it is; a head may be left unfinished
        const char* status;
    };
    const std::vector<Case> cases = {
        {"no token", "GET / HTTP/1.1\r\n" + host_line + "\r\n", "HTTP/1.1 403"},
        // Refused while the head is still coming: nothing more is waited for.
        {"foreign Host, head unfinished", "GET / HTTP/1.1\r\nHost: evil.example\r\nX-More: ", "HTTP/1.1 403"},
        {"wrong query token, head unfinished", "GET /?token=nope HTTP/1.1\r\nX-More: ", "HTTP/1.1 403"},
        {"wrong port cookie, head unfinished", "GET / HTTP/1.1\r\nCookie: " + port_cookie + "=nope\r\nX-More: ",
         "HTTP/1.1 403"},
        {"wrong port cookie after a good plain one, head unfinished",
         "GET / HTTP/1.1\r\n" + cookie + "Cookie: " + port_cookie + "=nope\r\nX-More: ", "HTTP/1.1 403"},
        // Our port's cookie may still come in a later Cookie header: refused at the end.
        {"wrong plain cookie", "GET / HTTP/1.1\r\n" + host_line + "Cookie: tevlo_token=nope\r\n\r\n", "HTTP/1.1 403"},
        {"second Host", "GET / HTTP/1.1\r\n" + host_line + host_line + cookie + "\r\n", "HTTP/1.1 403"},
        {"malformed request line", "GET /\r\n" + host_line + cookie + "\r\n", "HTTP/1.1 400"},
        {"lines ended by LF alone", "GET / HTTP/1.1\n" + host_line + cookie + "\n", "HTTP/1.1 400"},
        {"header without a colon", "GET / HTTP/1.1\r\n" + host_line + cookie + "Garbage\r\n\r\n", "HTTP/1.1 400"},
        {"folded header", "GET / HTTP/1.1\r\n" + host_line + cookie + " folded: x\r\n\r\n", "HTTP/1.1 400"},
        {"address too long", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n", "HTTP/1.1 414"},
        {"header line too long", "GET / HTTP/1.1\r\nX-Long: " + std::string(9000, 'a'), "HTTP/1.1 431"},
        {"body over the limit", "POST /invoke/echo HTTP/1.1\r\n" + host_line + cookie + "Content-Length: 5000\r\n\r\n{",
         "HTTP/1.1 413"},
        {"body chunks over the limit",
         "POST /invoke/echo HTTP/1.1\r\n" + host_line + cookie + "Transfer-Encoding: chunked\r\n\r\n800\r\n" +
             std::string(2048, 'x'),
         "HTTP/1.1 413"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawSocket s(bridge_.port);
        ASSERT_TRUE(s.connected());
        s.send(c.request);
        const std::string reply = s.receive_until("\r\n\r\n", 10'000);
        EXPECT_EQ(status_of(reply), c.status) << reply;
        EXPECT_TRUE(s.closes_within(10'000)) << "the connection was kept";
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(BridgeTest, AHeadPastItsDeadlineIsAnswered408AndClosed) {
    start(std::size_t{64} << 20, 300ms);
    RawSocket s(bridge_.port);
    ASSERT_TRUE(s.connected());
    s.send("GET / HTTP/1.1\r\nHost: " + host() + "\r\n");
    // A line now and then keeps no head alive: the deadline is the head's.
    std::string reply;
    for (int i = 0; i < 50 && reply.empty(); ++i) {
        if (::send(s.fd(), "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) != 11) break;
        reply = s.receive_until("\r\n\r\n", 100);
    }
    if (reply.empty()) reply = s.receive_until("\r\n\r\n", 10'000);
    EXPECT_EQ(status_of(reply), "HTTP/1.1 408") << reply;
    EXPECT_TRUE(s.closes_within(10'000));
}

TEST_F(BridgeTest, AKeptConnectionServesRequestAfterRequest) {
    start();
    RawSocket s(bridge_.port);
    ASSERT_TRUE(s.connected());
    const std::string head = "POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\nCookie: tevlo_token=" +
                             kTestToken + "\r\nContent-Length: 7\r\n\r\n";
    // Two requests in one write, then a third after the answers.
    s.send(head + R"({"a":1})" + head + R"({"a":2})");
    std::string replies = s.receive_until(R"({"a":2})", 10'000);
    s.send(head + R"({"a":3})");
    replies += s.receive_until(R"({"a":3})", 10'000);
    for (const char* body : {R"({"a":1})", R"({"a":2})", R"({"a":3})"})
        EXPECT_NE(replies.find(body), std::string::npos) << replies;
    EXPECT_EQ(calls().size(), 3u);
}

TEST_F(BridgeTest, AClaimedBodyLengthIsNotReservedAhead) {
    start(std::size_t{3} << 30);
    RawSocket s(bridge_.port);
    ASSERT_TRUE(s.connected());
    const std::size_t size_before = process_memory().first;
    // Claims 2.5 GB, sends a few bytes and waits.
    s.send("POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\nCookie: tevlo_token=" + kTestToken +
           "\r\nContent-Length: 2500000000\r\n\r\n{\"a\":");
    std::size_t largest = size_before;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(50ms);
        largest = std::max(largest, process_memory().first);
    }
    EXPECT_LT(largest, size_before + (std::size_t{1} << 30)) << "address space grew by the claimed length";
}

}  // namespace
}  // namespace tevlo::test
