// The event backlog and the server-sent-event text.
#include <gtest/gtest.h>

#include <thread>

#include "platform/event_hub.h"

namespace tevlo {
namespace {

using std::chrono::milliseconds;

// Each event's payload is dereferenced, so every event passed in must carry one.
std::vector<std::string> payloads(const std::vector<HubEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(*e.payload);
    return out;
}

// Events published while no one listens are kept and handed, in publish order, to the first cursor
// opened later.
TEST(EventHub, UndeliveredEventsWaitForTheNextListener) {
    EventHub hub;
    publish_event(hub, "solve-flop-result", "1");
    publish_event(hub, "solve-turn-result", "2");

    EventCursor first = open_event_cursor(hub);
    // A zero timeout returns at once with whatever is pending.
    auto got = wait_events(hub, first, milliseconds(0));
    ASSERT_TRUE(got);
    EXPECT_EQ(payloads(*got), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ((*got)[1].name, "solve-turn-result");

    // Delivered events are not replayed to a listener that comes later.
    EventCursor second = open_event_cursor(hub);
    auto none = wait_events(hub, second, milliseconds(0));
    ASSERT_TRUE(none);
    // An empty vector means the hub is open with nothing new, which differs from the empty
    // optional returned once the hub is closed.
    EXPECT_TRUE(none->empty());

    publish_event(hub, "solve-flop-result", "3");
    auto third = wait_events(hub, second, milliseconds(0));
    ASSERT_TRUE(third);
    EXPECT_EQ(payloads(*third), (std::vector<std::string>{"3"}));
}

// A listener that took events but failed to write some hands back only those through
// mark_undelivered, so the next cursor sees "lost-connection" and not "sent".
TEST(EventHub, EventsTakenButNotSentStayForTheNextListener) {
    EventHub hub;
    EventCursor dropped = open_event_cursor(hub);
    publish_event(hub, "e", "sent");
    publish_event(hub, "e", "lost-connection");
    auto taken = wait_events(hub, dropped, milliseconds(0));
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->size(), 2u);
    mark_undelivered(hub, {(*taken)[1]});  // the second write failed

    EventCursor next = open_event_cursor(hub);
    auto got = wait_events(hub, next, milliseconds(0));
    ASSERT_TRUE(got);
    EXPECT_EQ(payloads(*got), (std::vector<std::string>{"lost-connection"}));
}

TEST(EventHub, BacklogKeepsOnlyTheMostRecentEvents) {
    EventHub hub;
    // Publishing kEventBacklog + 3 events drops the oldest three: with a backlog of N, payloads
    // run 0 to N+2 and the cursor gets 3 to N+2, N in all.
    for (std::size_t i = 0; i < kEventBacklog + 3; ++i) publish_event(hub, "e", std::to_string(i));
    EventCursor c = open_event_cursor(hub);
    auto got = wait_events(hub, c, milliseconds(0));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), kEventBacklog);
    EXPECT_EQ(*got->front().payload, "3");
    EXPECT_EQ(*got->back().payload, std::to_string(kEventBacklog + 2));
}

TEST(EventHub, WaitingListenerWakesForAnEventAndForClosing) {
    EventHub hub;
    EventCursor c = open_event_cursor(hub);
    std::thread publisher([&] { publish_event(hub, "e", "x"); });
    // The 60 s timeout is only an upper bound; the wait returns as soon as the other thread
    // publishes.
    auto got = wait_events(hub, c, milliseconds(60000));
    publisher.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(payloads(*got), (std::vector<std::string>{"x"}));

    std::thread closer([&] { close_event_hub(hub); });
    // Closing the hub wakes the blocked waiter with an empty optional.
    EXPECT_FALSE(wait_events(hub, c, milliseconds(60000)));
    closer.join();
}

TEST(EventHub, SseText) {
    struct Case {
        const char* payload;
        const char* text;
    };
    // One data line is written per payload line, LF and CRLF both split lines, and a blank line
    // ends the event; an empty payload still gets one empty data line.
    const Case cases[] = {
        {R"({"a":1})", "event: solve-flop-result\ndata: {\"a\":1}\n\n"},
        {"", "event: solve-flop-result\ndata: \n\n"},
        {"{\n\"a\": 1\n}", "event: solve-flop-result\ndata: {\ndata: \"a\": 1\ndata: }\n\n"},
        {"[1,\r\n2]", "event: solve-flop-result\ndata: [1,\ndata: 2]\n\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_sse_event("solve-flop-result", c.payload), c.text) << c.payload;
}

}  // namespace
}  // namespace tevlo
