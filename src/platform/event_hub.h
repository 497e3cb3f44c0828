// Back-end events (e.g. "solve-flop-result") on their way to the page's
// server-sent-event listeners. An event sent while no page listens waits in a
// small backlog and goes to the next listener, so a page that connects a moment
// later still gets it; once some listener has sent it, it is not repeated.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevlo {

struct HubEvent {
    std::uint64_t seq = 0;
    std::string name;
    std::shared_ptr<const std::string> payload;  // JSON text; shared, results can be large
    bool delivered = false;
};

struct EventHub {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<HubEvent> recent;  // oldest first, at most kEventBacklog
    std::uint64_t next_seq = 1;
    bool closed = false;
};

inline constexpr std::size_t kEventBacklog = 16;

// One listener's position: the next event sequence number it has not sent.
struct EventCursor {
    std::uint64_t next = 0;
};

void publish_event(EventHub& hub, std::string_view name, std::string payload_json);

// A new listener starts at the oldest event no listener has sent yet.
EventCursor open_event_cursor(EventHub& hub);

// Events after the cursor, waiting up to `timeout` for one; empty on timeout,
// nullopt once the hub is closed. Advances the cursor and counts the events as
// delivered, so later listeners skip them.
std::optional<std::vector<HubEvent>> wait_events(EventHub& hub, EventCursor& cursor,
                                                  std::chrono::milliseconds timeout);

// Events a listener took but could not send: the next listener gets them.
void mark_undelivered(EventHub& hub, const std::vector<HubEvent>& unsent);

// Wakes every waiting listener for good.
void close_event_hub(EventHub& hub);

// The event's text on the stream: "event: <name>\ndata: <payload>\n\n"; a
// payload holding line breaks takes one data line per line.
std::string format_sse_event(std::string_view name, std::string_view payload_json);

}  // namespace tevlo
