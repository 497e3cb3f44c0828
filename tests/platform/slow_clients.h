// A crowd of clients without the token that dawdle over their request heads:
// each connects, sends a request line, then one header line every
// `line_every`, and connects again as soon as the server ends its
// connection. One thread drives them all. Counts how the server ended each
// connection: with which answer, or with none. Loopback only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tevlo::test {

// Counters are atomic because counts() and stop() are called from the test thread, while clients_
// and epoll_ are used only by the worker thread.
class SlowClients {
public:
    struct Counts {
        std::uint64_t connections = 0;  // made, all told
        std::uint64_t answered_503 = 0;
        std::uint64_t answered_408 = 0;
        std::uint64_t answered_other = 0;
        std::uint64_t unanswered = 0;  // ended by the server without a byte of answer
        std::uint64_t failed_connects = 0;
    };

    // The worker thread starts inside the constructor and at once opens `count` loopback
    // connections to `port`.
    SlowClients(int port, int count, std::chrono::milliseconds line_every)
        : port_(port), count_(count), line_every_(line_every), thread_([this] { run(); }) {}

    ~SlowClients() { stop(); }

    // The worker sees the flag within one 20 ms poll and exits; a second call finds the thread no
    // longer joinable and returns.
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Each counter is loaded on its own, so the snapshot is not taken as one atomic whole.
    Counts counts() const {
        Counts c;
        c.connections = connections_.load();
        c.answered_503 = answered_503_.load();
        c.answered_408 = answered_408_.load();
        c.answered_other = answered_other_.load();
        c.unanswered = unanswered_.load();
        c.failed_connects = failed_connects_.load();
        return c;
    }

private:
    using Clock = std::chrono::steady_clock;

    // next_line is when the next header line is due, and lines numbers the header names sent on
    // this connection.
    struct Client {
        std::string seen;  // the first bytes of the answer
        Clock::time_point next_line;
        int lines = 0;
    };

    // Each round waits up to 20 ms for readable sockets, drains them, replaces any that ended,
    // then sends every header line that is due.
    void run() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; i < count_ && !stopping_; ++i) connect_one();
        std::vector<epoll_event> events(1024);
        char buf[4096];
        while (!stopping_) {
            const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 20);
            for (int i = 0; i < n; ++i) {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                auto it = clients_.find(fd);
                // An fd no longer in the map has already been ended and is skipped.
                if (it == clients_.end()) continue;
                for (;;) {
                    const ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (got > 0) {
                        // Only the first bytes are kept, enough to tell a "HTTP/1.1 503" or
                        // "HTTP/1.1 408" answer from any other.
                        if (it->second.seen.size() < 16)
                            it->second.seen.append(buf, std::min<std::size_t>(static_cast<std::size_t>(got), 16));
                        continue;
                    }
                    if (got < 0 && errno == EINTR) continue;
                    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                    // A zero read or any error other than EINTR or EAGAIN ends the connection; a
                    // new one replaces it, keeping the crowd at its size unless a connect fails.
                    ended(fd);  // end of stream or a reset
                    connect_one();
                    break;
                }
            }
            const auto now = Clock::now();
            for (auto& [fd, c] : clients_) {
                if (now < c.next_line) continue;
                // The send result is ignored, so a line the socket cannot take now is not retried;
                // the next line still comes one interval later.
                const std::string line = "X-Slow-" + std::to_string(c.lines++) + ": 1\r\n";
                [[maybe_unused]] const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                c.next_line = now + line_every_;
            }
        }
        // On stop, every open connection is closed and forgotten before the epoll descriptor is
        // closed.
        for (auto& [fd, c] : clients_) ::close(fd);
        clients_.clear();
        ::close(epoll_);
    }

    // connect blocks until the connection is made; only then is the socket made non-blocking. The
    // request line is sent without a closing blank line, so the head never ends. A failed connect
    // is counted and not retried.
    void connect_one() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (fd >= 0) ::close(fd);
            ++failed_connects_;
            return;
        }
        ++connections_;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        static constexpr char kLine[] = "GET / HTTP/1.1\r\n";
        [[maybe_unused]] const ssize_t sent = ::send(fd, kLine, sizeof kLine - 1, MSG_NOSIGNAL);
        epoll_event ev{};
        // EPOLLRDHUP wakes the loop when the server closes its side, even with nothing left to
        // read.
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
        // The first header line is due one interval after connecting.
        clients_[fd] = Client{{}, Clock::now() + line_every_, 0};
    }

    // An answer is classed by its first bytes: a 503 or 408 status line, any other bytes, or none
    // at all.
    void ended(int fd) {
        const std::string& seen = clients_[fd].seen;
        if (seen.rfind("HTTP/1.1 503", 0) == 0) ++answered_503_;
        else if (seen.rfind("HTTP/1.1 408", 0) == 0) ++answered_408_;
        else if (!seen.empty()) ++answered_other_;
        else ++unanswered_;
        ::close(fd);
        clients_.erase(fd);
    }

    int port_;
    int count_;
    std::chrono::milliseconds line_every_;
    int epoll_ = -1;
    std::unordered_map<int, Client> clients_;
    // Atomic because stop() sets it from another thread while run() reads it.
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> connections_{0}, answered_503_{0}, answered_408_{0}, answered_other_{0},
        unanswered_{0}, failed_connects_{0};
    std::thread thread_;  // last: starts once the rest is made
};

}  // namespace tevlo::test
