// The bridge under load and oversized bodies: open event streams and clients
// that never finish their headers do not keep commands waiting; a chunked
// body over the limit is refused without reading it to its end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bridge_fixture.h"

namespace tevlo::test {
namespace {

// A raw client socket on the bridge, for requests httplib would not send.
class RawSocket {
public:
    explicit RawSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawSocket(RawSocket&& o) noexcept : fd_(o.fd_), connected_(o.connected_) { o.fd_ = -1; }
    RawSocket(const RawSocket&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // The peer has closed its side (reading gives end of stream).
    bool closed() const {
        char byte = 0;
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    void send(const std::string& text) const { ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }

    // What arrives until `stop` is in it, the peer closes or `wait_ms` pass
    // without anything new.
    std::string receive_until(const std::string& stop, int wait_ms) const {
        std::string got;
        char buf[4096];
        while (got.find(stop) == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, wait_ms) <= 0) break;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int fd_;
    bool connected_ = false;
};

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

}  // namespace
}  // namespace tevlo::test
