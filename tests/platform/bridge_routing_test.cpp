// What the bridge does with an admitted request: commands, page files, events,
// unknown paths and the body cap.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <thread>

#include "bridge_fixture.h"
#include "platform/embedded_files.h"
#include "platform/page_policy.h"

namespace tevlo::test {
namespace {

TEST_F(BridgeTest, CommandRepliesBecomeStatusAndBody) {
    // The handler answers by name; any other name fails, and the bridge turns that failure into a
    // 422 with a plain-text body.
    on_command = [](const std::string& name, const std::string& args, const EventSink&, ReplyFn reply) {
        if (name == "get_solver_progress") return reply({true, "[0,0]"});
        if (name == "echo") return reply({true, args});
        if (name == "later") {
            // Background lanes answer from another thread after returning.
            std::thread([reply] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                reply({true, "\"done\""});
            }).detach();
            return;
        }
        reply({false, "command " + name + " not found"});
    };
    start();
    struct Case {
        std::string path;
        std::string body;
        int status;
        std::string content_type;
        std::string reply;
    };
    // An empty body reaches the handler as "{}". Names match case-sensitively, so
    // Get_Solver_Progress fails. %20 is decoded before the handler sees the name.
    const std::vector<Case> cases = {
        {"/invoke/get_solver_progress", "{}", 200, "application/json", "[0,0]"},
        {"/invoke/echo", R"({"input":{"pot":10}})", 200, "application/json", R"({"input":{"pot":10}})"},
        {"/invoke/echo", "", 200, "application/json", "{}"},
        {"/invoke/later", "{}", 200, "application/json", "\"done\""},
        {"/invoke/Get_Solver_Progress", "{}", 422, "text/plain; charset=utf-8", "command Get_Solver_Progress not found"},
        {"/invoke/with%20space", "{}", 422, "text/plain; charset=utf-8", "command with space not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.body);
        // Each case uses a fresh client, so a connection left in a bad state by one case cannot
        // affect the next.
        auto cl = client();
        auto res = cl.Post(c.path.c_str(), authorised(), c.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type);
        EXPECT_EQ(res->body, c.reply);
    }
}

// A page's browser asks for compressed replies; a command's reply comes as it
// is all the same (compressing a large flop's replies took minutes).
TEST_F(BridgeTest, CommandRepliesAreNeverCompressed) {
    // The reply is 3,000,002 bytes, large enough that compressing it would matter.
    const std::string big = "[" + std::string(3'000'000, '1') + "]";
    on_command = [big](const std::string&, const std::string&, const EventSink&, ReplyFn reply) { reply({true, big}); };
    start();
    auto cl = client();
    httplib::Headers headers = authorised();
    headers.emplace("Accept-Encoding", "br, gzip, deflate");
    auto res = cl.Post("/invoke/anything", headers, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // An empty value means the header is absent, so the reply was not compressed even though
    // Accept-Encoding offered br, gzip and deflate.
    EXPECT_EQ(res->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    // A Content-Length equal to the raw size shows the body went out neither compressed nor
    // chunked.
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(big.size()));
    // Comparing as a bool keeps a failure from printing both 3 MB strings.
    EXPECT_EQ(res->body == big, true);
}

// A reply written as it is produced (the flop bundles' export) goes out in
// chunks as it is written and arrives whole, never compressed; one that
// cannot be written whole ends its connection without the chunked body's
// end, so that no client takes it for a whole reply, and the server goes on.
TEST_F(BridgeTest, AStreamedReplyArrivesWholeInChunksOrNotAtAll) {
    // Each piece is 100,003 bytes, so whole is 1 + 40 × 100,003 + 2 = 4,000,123 bytes.
    const std::string piece = "\"" + std::string(100'000, 'p') + "\",";
    std::string whole = "[";
    for (int i = 0; i < 40; ++i) whole += piece;
    whole += "0]";
    on_command = [piece](const std::string& name, const std::string&, const EventSink&, ReplyFn reply) {
        CommandReply r{true, ""};
        const bool cut = name == "cut";
        // put returns false once a write fails, and the callback returns false to stop. The empty
        // put("") must not end the chunked body, because a zero-length chunk would end it; the
        // whole body still arrives.
        r.stream = [piece, cut](const PutPiece& put) {
            if (!put("[") || !put("")) return false;
            for (int i = 0; i < 40; ++i) {
                // The "cut" command throws at the 21st piece, after about 2 MB has gone out.
                if (cut && i == 20) throw std::bad_alloc();
                if (!put(piece)) return false;
            }
            return put("0]");
        };
        reply(std::move(r));
    };
    start();
    httplib::Headers headers = authorised();
    headers.emplace("Accept-Encoding", "br, gzip, deflate");
    auto cl = client();
    auto res = cl.Post("/invoke/export", headers, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(res->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res->body.size(), whole.size());
    EXPECT_TRUE(res->body == whole);

    auto cut_client = client();
    auto cut = cut_client.Post("/invoke/cut", headers, "{}", "application/json");
    // The body never gets its terminating chunk, so the client reports no response instead of a
    // partial one.
    EXPECT_FALSE(cut) << "a reply cut short is not a reply";
    // A new request after the cut gets the full export, so the throw ended only that connection.
    auto after = client().Post("/invoke/export", authorised(), "{}", "application/json");
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->body == whole);
}

TEST_F(BridgeTest, AReplyGivenTwiceIsAnsweredOnce) {
    // The second reply is dropped, and the client sees only the first.
    on_command = [](const std::string&, const std::string&, const EventSink&, ReplyFn reply) {
        reply({true, "1"});
        reply({true, "2"});
    };
    start();
    auto cl = client();
    auto res = cl.Post("/invoke/x", authorised(), "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "1");
}

TEST_F(BridgeTest, AThrowingHandlerFailsTheCommandNotTheServer) {
    // The exception's text reaches the client as a 422 body.
    on_command = [](const std::string&, const std::string&, const EventSink&, ReplyFn) {
        throw std::runtime_error("boom");
    };
    start();
    auto cl = client();
    auto res = cl.Post("/invoke/x", authorised(), "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
    EXPECT_NE(res->body.find("boom"), std::string::npos);
    // This reuses the same client, so the connection and the server both survive the throw.
    auto again = cl.Post("/invoke/y", authorised(), "{}", "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 422);
}

TEST_F(BridgeTest, UnknownPathsAndMethodsAre404) {
    start();
    auto cl = client();
    // /invoke without a slash and /helpx, which only starts like /help, match no GET route.
    for (const char* path : {"/nothing.js", "/assets/missing.css", "/invoke", "/helpx"}) {
        SCOPED_TRACE(path);
        auto res = cl.Get(path, authorised());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
    }
    // The root and /events take no POST; /invoke/ has no name and /invoke/a/b is nested, so
    // neither is a command.
    for (const char* path : {"/", "/invoke/", "/invoke/a/b", "/events"}) {
        SCOPED_TRACE(path);
        auto res = cl.Post(path, authorised(), "{}", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
    }
    // No handler call shows each 404 was decided before any command ran.
    EXPECT_TRUE(calls().empty());
}

TEST_F(BridgeTest, BodiesOverTheCapAre413AndRunNothing) {
    // The cap is 1024 bytes: 1025 bytes are refused and exactly 1024 pass, so the limit is
    // inclusive.
    start(1024);
    auto cl = client();
    auto over = cl.Post("/invoke/echo", authorised(), std::string(1025, 'x'), "application/json");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    EXPECT_TRUE(calls().empty());

    auto at_cap = cl.Post("/invoke/echo", authorised(), std::string(1024, 'x'), "application/json");
    ASSERT_TRUE(at_cap);
    EXPECT_EQ(at_cap->status, 200);
    EXPECT_EQ(at_cap->body.size(), 1024u);
}

TEST_F(BridgeTest, DefaultCapTakesBundleSizedBodies) {
    start();
    // The body is 20 MiB (20,971,520 bytes), and the default cap must admit it.
    const std::string big(20u << 20, 'b');
    auto cl = client();
    auto res = cl.Post("/invoke/echo", authorised(), big, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.size(), big.size());
}

TEST_F(BridgeTest, ServesEveryEmbeddedFileWithItsTypeAndThePolicy) {
    if (embedded_files().empty()) GTEST_SKIP() << "no page was packed into this build";
    start();
    auto cl = client();
    for (const EmbeddedFile& f : embedded_files()) {
        SCOPED_TRACE(f.path);
        auto res = cl.Get(f.path, authorised());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), f.mime_type);
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"), kContentSecurityPolicy);
        // Files are stored packed; the served body must equal the inflated content.
        EXPECT_EQ(res->body, inflate_embedded_file(f).value());
    }
}

TEST_F(BridgeTest, PageRoutesServeTheIndexPage) {
    const EmbeddedFile* index = find_embedded_file("/index.html");
    if (!index) GTEST_SKIP() << "no page was packed into this build";
    start();
    auto cl = client();
    // Both page routes return the index page itself.
    for (const char* path : {"/", "/help"}) {
        SCOPED_TRACE(path);
        auto res = cl.Get(path, authorised());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(res->body, inflate_embedded_file(*index).value());
    }
}

// Reads the event stream until `count` events arrived; returns the event text.
std::string read_events(httplib::Client& cl, const httplib::Headers& headers, int count,
                        std::promise<void>* connected = nullptr) {
    // The callback runs once per received piece and appends it to text. Returning false ends the
    // Get, so the call returns once count events have arrived.
    std::string text;
    int seen = 0;
    cl.Get("/events", headers, [&](const char* data, size_t n) {
        text.append(data, n);
        // The promise is set once, on the stream's ": connected" line, then the pointer is cleared
        // so set_value is never called twice.
        if (connected && text.find(": connected") != std::string::npos) {
            connected->set_value();
            connected = nullptr;
        }
        // The count restarts on each piece because text only grows; every "event: " seen so far is
        // counted again.
        seen = 0;
        for (auto at = text.find("event: "); at != std::string::npos; at = text.find("event: ", at + 1)) ++seen;
        return seen < count;
    });
    return text;
}

TEST_F(BridgeTest, EventsReachAListenerAsServerSentEvents) {
    on_command = [&](const std::string&, const std::string& args, const EventSink& events, ReplyFn reply) {
        events.emit("solve-flop-result", args);
        reply({true, "\"started\""});
    };
    start();
    std::promise<void> connected;
    auto connected_future = connected.get_future();
    std::string text;
    std::thread listener([&] {
        auto cl = client();
        text = read_events(cl, authorised(), 1, &connected);
    });
    // Waiting for the listener to be connected ensures the stream is open before the command emits
    // its event.
    connected_future.wait();
    auto cl = client();
    auto res = cl.Post("/invoke/solve_flop", authorised(), R"({"status":"done"})", "application/json");
    ASSERT_TRUE(res);
    // join returns once the listener has seen its one event.
    listener.join();
    EXPECT_NE(text.find("event: solve-flop-result\ndata: {\"status\":\"done\"}\n\n"), std::string::npos) << text;
}

TEST_F(BridgeTest, AnEventSentWithNoListenerGoesToTheNextOneOnly) {
    on_command = [](const std::string& name, const std::string& args, const EventSink& events, ReplyFn reply) {
        events.emit(name, args);
        reply({true, "null"});
    };
    start();
    auto cl = client();
    // The event is emitted while no stream is open, so it stays in a backlog.
    ASSERT_TRUE(cl.Post("/invoke/solve-turn-result", authorised(), R"({"n":1})", "application/json"));

    auto first_client = client();
    // The first listener to connect receives the backlog event.
    const std::string first = read_events(first_client, authorised(), 1);
    EXPECT_NE(first.find("event: solve-turn-result\ndata: {\"n\":1}\n\n"), std::string::npos) << first;

    // The backlog event was delivered; a later listener sees only new events.
    std::promise<void> connected;
    auto connected_future = connected.get_future();
    std::string second;
    std::thread listener([&] {
        auto c = client();
        second = read_events(c, authorised(), 1, &connected);
    });
    connected_future.wait();
    ASSERT_TRUE(cl.Post("/invoke/solve-flop-result", authorised(), R"({"n":2})", "application/json"));
    listener.join();
    // The backlog event went out once; the second listener sees only the event emitted after it
    // connected.
    EXPECT_EQ(second.find("{\"n\":1}"), std::string::npos) << second;
    EXPECT_NE(second.find("event: solve-flop-result\ndata: {\"n\":2}\n\n"), std::string::npos) << second;
}

TEST_F(BridgeTest, StoppingEndsOpenEventStreams) {
    start();
    std::promise<void> connected;
    auto connected_future = connected.get_future();
    std::thread listener([&] {
        auto c = client();
        read_events(c, authorised(), 1, &connected);
    });
    connected_future.wait();
    // join can only return if stopping ends the listener's open Get.
    stop_http_bridge(bridge_);  // must not wait for the listener to hang up
    listener.join();
    // Reaching this point without hanging is the whole check.
    SUCCEED();
}

}  // namespace
}  // namespace tevlo::test
