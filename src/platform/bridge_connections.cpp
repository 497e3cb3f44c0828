#include "platform/bridge_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace tevlo {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on the socket up to `wait` (0 or less: only looks).
bool wait_for(socket_t sock, short events, std::chrono::milliseconds wait) {
    pollfd p{sock, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

void address_of(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int r = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    if (r != 0 || addr.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
}

// One connection's stream. Reads are buffered (the request parser reads its
// lines a byte at a time) and timed: while the headers are read against the
// request's deadline, afterwards against the read pause, and body bytes are
// counted against the limit.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, const ConnectionLimits& limits)
        : sock_(sock), limits_(limits), body_cap_(limits.max_body_bytes + kFramingSlack) {}

    // Waits up to the idle time for the next request; starts its deadline.
    bool next_request() {
        if (!buffered() && !wait_for(sock_, POLLIN, limits_.idle)) return false;
        in_headers_ = true;
        deadline_ = Clock::now() + limits_.header_deadline;
        body_read_ = 0;
        return true;
    }

    void headers_read() { in_headers_ = false; }

    bool is_readable() const override { return buffered() || wait_for(sock_, POLLIN, read_wait()); }

    bool is_writable() const override {
        if (!wait_for(sock_, POLLOUT, limits_.write_pause)) return false;
        // A peer that hung up reads as end of stream.
        char byte = 0;
        return !wait_for(sock_, POLLIN, std::chrono::milliseconds(0)) ||
               ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (!buffered()) {
            const auto wait = read_wait();
            if (wait.count() <= 0 || !wait_for(sock_, POLLIN, wait)) return -1;
            const ssize_t n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, end_ - begin_);
        if (!in_headers_) {
            body_read_ += n;
            if (body_read_ > body_cap_) return -1;
        }
        std::memcpy(ptr, buffer_.data() + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!wait_for(sock_, POLLOUT, limits_.write_pause)) return -1;
        for (;;) {
            const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

    bool close_requested = false;

private:
    // Chunk sizes and line ends around a body's data.
    static constexpr std::uint64_t kFramingSlack = 64 * 1024;

    bool buffered() const { return begin_ < end_; }

    std::chrono::milliseconds read_wait() const {
        if (!in_headers_) return limits_.read_pause;
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    }

    socket_t sock_;
    const ConnectionLimits& limits_;
    std::uint64_t body_cap_;
    std::vector<char> buffer_ = std::vector<char>(16 * 1024);
    std::size_t begin_ = 0, end_ = 0;
    bool in_headers_ = true;
    Clock::time_point deadline_;
    std::uint64_t body_read_ = 0;
};

thread_local ConnectionStream* current_stream = nullptr;

}  // namespace

BridgeHttpServer::BridgeHttpServer(const ConnectionLimits& limits) : limits_(limits) {}

void BridgeHttpServer::close_after_response() {
    if (current_stream) current_stream->close_requested = true;
}

void BridgeHttpServer::abort_connections() {
    std::lock_guard lock(mutex_);
    for (socket_t s : open_) ::shutdown(s, SHUT_RDWR);
}

void BridgeHttpServer::widen_backlog() {
    const socket_t listening = svr_sock_;
    if (listening != INVALID_SOCKET) ::listen(listening, SOMAXCONN);
}

bool BridgeHttpServer::process_and_close_socket(socket_t sock) {
    {
        std::lock_guard lock(mutex_);
        open_.insert(sock);
    }
    bool ok = true;
    {
        ConnectionStream stream(sock, limits_);
        current_stream = &stream;
        for (std::size_t left = limits_.requests_per_connection; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
            if (!stream.next_request()) break;
            bool closed = false;
            ok = process_request(stream, left == 1, closed, [&stream](httplib::Request&) { stream.headers_read(); });
            if (!ok || closed || stream.close_requested) break;
        }
        current_stream = nullptr;
    }
    {
        // Unregistered before it is closed, so an abort never meets a reused number.
        std::lock_guard lock(mutex_);
        open_.erase(sock);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
    return ok;
}

void ConnectionThreads::enqueue(std::function<void()> fn) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return active_ < max_; });
    ++active_;
    lock.unlock();
    auto shared = std::make_shared<std::function<void()>>(std::move(fn));
    try {
        std::thread([this, shared] {
            (*shared)();
            std::lock_guard done(mutex_);
            --active_;
            changed_.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: serve it here, holding up the next accept.
        (*shared)();
        std::lock_guard done(mutex_);
        --active_;
    }
}

void ConnectionThreads::shutdown() {
    server_.abort_connections();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return active_ == 0; });
}

}  // namespace tevlo
