// The bridge's connections. A connection waiting for a request head costs no
// thread: one reader thread takes every head apart as it arrives, under one
// deadline for the whole head and caps on its size, and hands each request
// whose head is complete and admitted to a thread of its own (up to a cap).
// A request without the token is answered by the reader itself, so however
// many clients connect and dawdle, the page's requests find a thread at once.
//
// Waiting connections are capped too; beyond the cap room is made for a
// newcomer (the page), whose head is read as soon as it is taken in: a
// refused connection (answered already) is closed first, else the one that
// has sent part of a head without the token for longest, else a silent one,
// answered 503; a connection that showed the token only ever gives way to
// another that did. A body that trickles in below a floor rate, or stops, is
// cut off, so that no request keeps its thread by dripping. Every refusal
// (400, 403, 408, 413, 414, 429, 431, 503) ends its connection; its unread
// input is drained first, so that the answer is not lost to a reset.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/request_head.h"

namespace tevlo {

// The answer (status 503) to a request that memory ran out for.
inline constexpr std::string_view kOutOfMemoryText =
    "The server ran out of memory for this request; free some memory and try again";

// Judges a request by its head, line by line as the lines arrive. Each call
// answers 0 to go on (at the end: to admit the request) or the status to
// refuse it with.
class HeadJudge {
public:
    virtual ~HeadJudge() = default;
    virtual int request_line(std::string_view method, std::string_view target) = 0;
    virtual int header(std::string_view name, std::string_view value) = 0;
    virtual int end() = 0;
    // Whether the lines so far showed the token: such a connection is the
    // page's and is never pushed out for one that did not.
    virtual bool vouched() const { return false; }
};

struct ConnectionLimits {
    std::chrono::milliseconds header_deadline{10'000};  // from a head's first byte to its blank line
    std::chrono::milliseconds idle{5'000};              // before a head's first byte
    // A body has body_grace from the end of its head, plus a second for every
    // body_floor bytes that have come: however it trickles, it keeps up an
    // average of body_floor per second past the grace or is cut off.
    std::chrono::milliseconds body_grace{10'000};
    std::uint64_t body_floor = std::uint64_t{1} << 20;  // bytes a second
    std::chrono::milliseconds write_pause{10'000};      // longest wait to send more
    std::chrono::milliseconds linger{1'000};            // draining a refused connection's input
    std::size_t linger_bytes = std::size_t{1} << 20;
    std::size_t requests_per_connection = 100;
    std::uint64_t max_body_bytes = 0;  // read past this (plus chunk framing) ends the connection
    std::size_t max_connections = 256;  // requests being served at once, a thread each
    std::size_t max_waiting = 512;      // connections without a complete, admitted head
    HeadCaps head;
};

// An httplib server whose connections follow ConnectionLimits. Accepting and
// the answer to each admitted request stay httplib's.
class BridgeHttpServer : public httplib::Server {
public:
    explicit BridgeHttpServer(const ConnectionLimits& limits);
    ~BridgeHttpServer() override;

    // Before serving: makes the judge of each request head.
    void set_head_judge(std::function<std::unique_ptr<HeadJudge>()> make);

    // The connection the calling handler runs on will be closed once its
    // response is sent (a refused request whose body was never read).
    static void close_after_response();

    // Whether the calling handler's request body fell behind its floor rate
    // (its read then failed).
    static bool body_fell_behind();

    // After binding: lets a burst of connections queue up for acceptance
    // rather than wait out connect retries.
    void widen_backlog();

    struct Engine;  // the head reader and the request threads

private:
    bool process_and_close_socket(socket_t sock) override;
    friend struct Engine;

    std::unique_ptr<Engine> engine_;
};

}  // namespace tevlo
