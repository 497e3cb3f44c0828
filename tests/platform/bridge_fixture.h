// A bridge started in-process on a free port, with a recording stand-in for the
// command handler, and a client aimed at it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http_bridge.h"

namespace tevlo::test {

inline constexpr const char* kTestToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct RecordedCall {
    std::string name;
    std::string args;
};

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

    // Reads and drops what arrives until the peer closes or resets the
    // connection (true) or `wait_ms` pass.
    bool closes_within(int wait_ms) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        char buf[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
        }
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

class BridgeTest : public ::testing::Test {
protected:
    // What the stand-in handler does with a command; by default answers the
    // argument text back as the reply.
    std::function<void(const std::string&, const std::string&, const EventSink&, ReplyFn)> on_command =
        [](const std::string&, const std::string& args, const EventSink&, ReplyFn reply) {
            reply(CommandReply{true, args});
        };

    // The body rate rule start() gives the bridge: a grace, then a floor in
    // bytes a second.
    std::chrono::milliseconds body_grace{10'000};
    std::uint64_t body_floor = std::uint64_t{1} << 20;

    void start(std::size_t max_body = std::size_t{64} << 20,
               std::chrono::milliseconds header_deadline = std::chrono::seconds(10), std::size_t max_waiting = 512) {
        BridgeOptions options;
        options.token = kTestToken;
        options.max_body_bytes = max_body;
        options.header_deadline = header_deadline;
        options.max_waiting_connections = max_waiting;
        options.body_grace = body_grace;
        options.body_floor = body_floor;
        options.run_command = [this](const std::string& name, const std::string& args, const EventSink& events,
                                     ReplyFn reply) {
            {
                std::lock_guard lock(mutex_);
                calls_.push_back({name, args});
            }
            on_command(name, args, events, std::move(reply));
        };
        std::string error;
        auto b = start_http_bridge(std::move(options), error);
        ASSERT_TRUE(b) << error;
        bridge_ = *b;
    }

    void TearDown() override { stop_http_bridge(bridge_); }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", bridge_.port);
        c.set_read_timeout(30, 0);
        return c;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(bridge_.port); }
    httplib::Headers authorised() const { return {{"Cookie", std::string("tevlo_token=") + kTestToken}}; }

    std::vector<RecordedCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    BridgeHandle bridge_;

private:
    std::mutex mutex_;
    std::vector<RecordedCall> calls_;
};

}  // namespace tevlo::test
