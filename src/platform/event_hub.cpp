/*
 * Events get increasing sequence numbers and wait, a bounded number at a time, in a backlog under
 * the hub's mutex. Publishing wakes listeners through the hub's condition variable. Each
 * listener's cursor takes batches at or past it and flags them delivered. Events a listener could
 * not send are unflagged so that the next cursor opened starts at them.
 */
#include "platform/event_hub.h"

#include <algorithm>

namespace tevlo {

void publish_event(EventHub& hub, std::string_view name, std::string payload_json) {
    {
        std::lock_guard lock(hub.mutex);
        HubEvent ev;
        ev.seq = hub.next_seq++;
        ev.name = std::string(name);
        ev.payload = std::make_shared<const std::string>(std::move(payload_json));
        // Once past kEventBacklog, the oldest event is dropped whether it was delivered or not.
        hub.recent.push_back(std::move(ev));
        while (hub.recent.size() > kEventBacklog) hub.recent.pop_front();
    }
    // Notified after the lock is released, so woken listeners do not block on it at once.
    hub.changed.notify_all();
}

EventCursor open_event_cursor(EventHub& hub) {
    std::lock_guard lock(hub.mutex);
    // With nothing pending, the cursor starts at next_seq, so only later events reach it.
    EventCursor cursor{hub.next_seq};
    for (const HubEvent& ev : hub.recent) {
        if (!ev.delivered) {
            cursor.next = ev.seq;
            break;
        }
    }
    return cursor;
}

std::optional<std::vector<HubEvent>> wait_events(EventHub& hub, EventCursor& cursor,
                                                  std::chrono::milliseconds timeout) {
    std::unique_lock lock(hub.mutex);
    // A cursor left on an undelivered backlog event already meets the predicate and returns at
    // once. A timeout with nothing new yields an empty batch.
    hub.changed.wait_for(lock, timeout, [&] { return hub.closed || hub.next_seq > cursor.next; });
    if (hub.closed) return std::nullopt;
    std::vector<HubEvent> out;
    for (HubEvent& ev : hub.recent) {
        if (ev.seq >= cursor.next) {
            ev.delivered = true;
            out.push_back(ev);
        }
    }
    cursor.next = hub.next_seq;
    return out;
}

void mark_undelivered(EventHub& hub, const std::vector<HubEvent>& unsent) {
    std::lock_guard lock(hub.mutex);
    for (HubEvent& ev : hub.recent) {
        if (std::any_of(unsent.begin(), unsent.end(), [&](const HubEvent& u) { return u.seq == ev.seq; }))
            ev.delivered = false;
    }
}

void close_event_hub(EventHub& hub) {
    {
        std::lock_guard lock(hub.mutex);
        hub.closed = true;
    }
    hub.changed.notify_all();
}

std::string format_sse_event(std::string_view name, std::string_view payload_json) {
    std::string out;
    out.reserve(payload_json.size() + name.size() + 16);
    out += "event: ";
    out += name;
    out += '\n';
    std::size_t start = 0;
    while (true) {
        // Each \r, \n or \r\n ends one data line: "a\r\nb" gives "data: a" and "data: b", and a
        // payload without breaks gives one line.
        std::size_t end = payload_json.find_first_of("\r\n", start);
        out += "data: ";
        out += payload_json.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        out += '\n';
        if (end == std::string_view::npos) break;
        if (payload_json[end] == '\r' && end + 1 < payload_json.size() && payload_json[end + 1] == '\n') ++end;
        start = end + 1;
    }
    out += '\n';
    return out;
}

}  // namespace tevlo
