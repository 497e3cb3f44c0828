// The bridge's connections: each one served by a thread of its own (up to a
// cap), read and written under deadlines, so that event streams and slow or
// stalled clients only ever hold their own thread and never keep a command
// waiting.
//
// A request's headers must arrive within a total deadline, counted from its
// first byte; the body and every write may each pause only so long; and no
// more body is read than the bridge's limit allows.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

namespace tevlo {

struct ConnectionLimits {
    std::chrono::milliseconds header_deadline{10'000};  // whole request line and headers
    std::chrono::milliseconds read_pause{10'000};       // longest wait for more of a body
    std::chrono::milliseconds write_pause{10'000};      // longest wait to send more
    std::chrono::milliseconds idle{5'000};              // between requests on one connection
    std::size_t requests_per_connection = 100;
    std::uint64_t max_body_bytes = 0;  // read past this (plus chunk framing) ends the connection
    std::size_t max_connections = 256;  // threads serving connections at once
};

// An httplib server whose connections follow ConnectionLimits.
class BridgeHttpServer : public httplib::Server {
public:
    explicit BridgeHttpServer(const ConnectionLimits& limits);

    // The connection the calling handler runs on will be closed once its
    // response is sent (a refused request whose body was never read).
    static void close_after_response();

    // Ends every open connection's waits at once; for stopping.
    void abort_connections();

    // After binding: lets a burst of connections queue up for acceptance
    // rather than wait out connect retries.
    void widen_backlog();

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits limits_;
    std::mutex mutex_;
    std::set<socket_t> open_;
};

// Runs each accepted connection on a new thread, at most `max` at once (a
// further one waits for a free place). shutdown() aborts the open
// connections of `server` and waits for their threads.
class ConnectionThreads : public httplib::TaskQueue {
public:
    ConnectionThreads(BridgeHttpServer& server, std::size_t max) : server_(server), max_(max) {}

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    BridgeHttpServer& server_;
    std::size_t max_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t active_ = 0;
};

}  // namespace tevlo
