#include "platform/http_bridge.h"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "common/memory_info.h"
#include "platform/bridge_access.h"
#include "platform/bridge_connections.h"
#include "platform/embedded_files.h"
#include "platform/event_hub.h"
#include "platform/launch_token.h"
#include "platform/page_policy.h"

namespace tevlo {

struct BridgeServer {
    explicit BridgeServer(const BridgeOptions& o) : options(o), http(limits_of(o)) {}

    static ConnectionLimits limits_of(const BridgeOptions& o) {
        ConnectionLimits limits;
        limits.max_body_bytes = o.max_body_bytes;
        limits.header_deadline = o.header_deadline;
        limits.body_grace = o.body_grace;
        limits.body_floor = o.body_floor;
        limits.max_connections = kMaxConnections;
        limits.max_waiting = o.max_waiting_connections;
        return limits;
    }

    BridgeOptions options;
    BridgeHttpServer http;
    std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
    EventSink events;
    int port = 0;
    std::atomic<int> event_streams{0};
    std::atomic<bool> listener_ended{false};
    // Commands are taken up one at a time, as on the desktop's main thread; a
    // background or pooled command only holds it while it is handed over.
    std::mutex main_lane;
    std::thread thread;

    // Requests served at once, a thread each; only admitted requests (with
    // the token) get one.
    static constexpr std::size_t kMaxConnections = 256;

    ~BridgeServer() { shutdown(); }

    // Idempotent: ends event streams, stops accepting, waits for the thread.
    void shutdown() {
        close_event_hub(*hub);
        http.stop();
        if (thread.joinable()) thread.join();
    }
};

namespace {

constexpr auto kHeartbeat = std::chrono::seconds(15);
// Request bodies from this size on are weighed against the available memory
// as they grow (saved situations, bundle documents).
constexpr std::size_t kWeighedBody = std::size_t{1} << 20;
// The page keeps one event stream open; a few more cover reloads whose old
// stream has not been noticed as gone yet.
constexpr int kMaxEventStreams = 8;

void set_text(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

bool request_host_allowed(const httplib::Request& req, int port) {
    return req.get_header_value_count("Host") == 1 && host_allowed(req.get_header_value("Host"), port);
}

bool request_origin_allowed(const httplib::Request& req, int port) {
    const auto n = req.get_header_value_count("Origin");
    return n == 0 || (n == 1 && origin_allowed(req.get_header_value("Origin"), port));
}

// Whether the request's cookies show the token, by the rule the head was judged by.
bool cookies_show_token(const BridgeServer& s, const httplib::Request& req) {
    TokenCookies cookies(s.options.token, s.port);
    const auto n = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < n; ++i)
        if (!cookies.add(req.get_header_value("Cookie", i))) return false;
    return cookies.shown();
}

// The path a token visit is sent on to; never a foreign place ("//host").
std::string redirect_target(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.rfind("//", 0) == 0 || path.find('\\') != std::string::npos ||
        path.find_first_of("\r\n") != std::string::npos)
        return "/";
    return path;
}

bool has_body(const httplib::Request& req) {
    return req.has_header("Transfer-Encoding") || req.get_header_value<std::uint64_t>("Content-Length") > 0;
}

httplib::Server::HandlerResponse check_token(const BridgeServer& s, const httplib::Request& req,
                                             httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    if (!request_host_allowed(req, s.port) || !request_origin_allowed(req, s.port)) {
        set_text(res, 403, "Forbidden");
        return R::Handled;
    }
    if (req.has_param("token")) {
        if (req.get_param_value_count("token") != 1 || !tokens_equal(req.get_param_value("token"), s.options.token)) {
            set_text(res, 403, "Forbidden");
            return R::Handled;
        }
        if (req.method == "GET" || req.method == "HEAD") {
            // Trade the address's token for our port's cookie and drop it from the address bar.
            res.set_header("Set-Cookie", port_token_cookie(s.port) + "=" + s.options.token +
                                             "; HttpOnly; SameSite=Strict; Path=/");
            res.set_header("Cache-Control", "no-store");
            res.set_header("Referrer-Policy", "no-referrer");
            res.set_redirect(redirect_target(req.path), 303);
            return R::Handled;
        }
        return R::Unhandled;
    }
    if (!cookies_show_token(s, req)) {
        set_text(res, 403, "Forbidden");
        return R::Handled;
    }
    return R::Unhandled;
}

httplib::Server::HandlerResponse check_access(const BridgeServer& s, const httplib::Request& req,
                                              httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    const R handled = check_token(s, req, res);
    if (handled == R::Unhandled && req.get_header_value<std::uint64_t>("Content-Length") > s.options.max_body_bytes)
        set_text(res, 413, "Request body too large");
    else if (handled == R::Unhandled)
        return R::Unhandled;
    // Whatever body the refused request carries is never read: the
    // connection ends after the answer.
    if (has_body(req)) BridgeHttpServer::close_after_response();
    return R::Handled;
}

// The access rules on a head as it arrives: a request without the token is
// answered by the head reader and never takes a request thread.
class AccessJudge final : public HeadJudge {
public:
    AccessJudge(std::string_view token, int port) : gate_(token, port) {}
    int request_line(std::string_view, std::string_view target) override { return gate_.request_line(target); }
    int header(std::string_view name, std::string_view value) override { return gate_.header(name, value); }
    int end() override { return gate_.end(); }
    bool vouched() const override { return gate_.token_shown(); }

private:
    AccessGate gate_;
};

// Statuses that refuse a request: its connection ends with the answer.
bool is_refusal(int status) {
    switch (status) {
        case 400: case 403: case 408: case 413: case 414: case 429: case 431:
            return true;
        default:
            return false;
    }
}

void serve_file(const httplib::Request& req, httplib::Response& res) {
    const EmbeddedFile* file = resolve_page_file(req.path);
    if (!file) {
        set_text(res, 404, "Not found");
        return;
    }
    auto bytes = inflate_embedded_file(*file);
    if (!bytes) {
        set_text(res, 500, "The embedded file " + std::string(file->path) + " is damaged");
        return;
    }
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(*bytes), file->mime_type);
}

// A reply written as it is sent, in chunks. Never compressed either: the
// server compresses chunked bodies of the bare type "application/json", so
// this one names its character set. A reply that cannot be written whole
// (memory ran out, the page went away) ends its connection without the
// chunked body's end, so that it is never taken for a whole reply. What
// writing it took on this thread is handed back to the system after it.
void send_as_written(httplib::Response& res, PieceWriter stream) {
    res.set_chunked_content_provider(
        "application/json; charset=utf-8", [stream = std::move(stream)](std::size_t, httplib::DataSink& sink) {
            bool whole = false;
            try {
                whole = stream([&](std::string_view piece) { return piece.empty() || sink.write(piece.data(), piece.size()); });
            } catch (...) {
                whole = false;
            }
            return_freed_memory();
            if (!whole) return false;
            sink.done();
            return true;
        });
}

// Reads the body up to the bridge's limit. A body over it, one that falls
// behind its floor rate or one that stops coming, is refused and its
// connection ended, having read no further.
void serve_invoke(BridgeServer& s, const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& content) {
    std::string body;
    bool too_large = false;
    std::optional<std::string> no_room;
    const std::uint64_t limit = s.options.max_body_bytes;
    // The buffer grows with what arrives, never ahead of it to a length
    // merely claimed; doubling, but not past a claimed length once it is met.
    const std::uint64_t claimed = req.get_header_value<std::uint64_t>("Content-Length");
    const bool read = content([&](const char* data, std::size_t n) {
        if (n > limit - body.size()) {
            too_large = true;
            return false;
        }
        const std::size_t needed = body.size() + n;
        if (needed > body.capacity()) {
            std::size_t grown = std::max(needed, 2 * body.capacity());
            if (claimed >= needed) grown = static_cast<std::size_t>(std::min<std::uint64_t>(grown, claimed));
            // A large body is weighed against the memory left before it grows.
            if (grown >= kWeighedBody && (no_room = memory_shortfall("The request", grown))) return false;
            body.reserve(grown);
        }
        body.append(data, n);
        return true;
    });
    if (!read) {
        BridgeHttpServer::close_after_response();
        if (too_large) set_text(res, 413, "Request body too large");
        else if (no_room) set_text(res, 503, *no_room);
        else if (BridgeHttpServer::body_fell_behind()) set_text(res, 408, "The request body came too slowly");
        else set_text(res, 400, "The request body could not be read");
        return;
    }
    const std::string name = req.matches[1];
    if (body.empty()) body = "{}";

    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto answered = std::make_shared<std::once_flag>();
    std::future<CommandReply> reply = promise->get_future();
    ReplyFn reply_fn = [promise, answered](CommandReply r) {
        std::call_once(*answered, [&] { promise->set_value(std::move(r)); });
    };
    {
        std::lock_guard lane(s.main_lane);
        try {
            s.options.run_command(name, std::move(body), s.events, reply_fn);
        } catch (const std::bad_alloc&) {
            throw;  // answered as the server's own want of memory
        } catch (const std::exception& e) {
            reply_fn(CommandReply{false, std::string("internal error: ") + e.what()});
        } catch (...) {
            reply_fn(CommandReply{false, "internal error"});
        }
    }
    CommandReply r = reply.get();
    res.set_header("Cache-Control", "no-store");
    if (r.ok && r.stream) {
        res.status = 200;
        send_as_written(res, std::move(r.stream));
    } else if (r.ok) {
        res.status = 200;
        // Sent as it is, never compressed: over the loopback compression gains
        // nothing, and compressing a flop's replies of hundreds of MB took
        // minutes. The server compresses bodies, not bodies of known length
        // given by a provider.
        auto body = std::make_shared<std::string>(std::move(r.body));
        res.set_content_provider(body->size(), "application/json",
                                 [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     return sink.write(body->data() + offset, length);
                                 });
    } else {
        set_text(res, 422, r.body);
    }
}

void serve_events(BridgeServer& s, httplib::Response& res) {
    if (s.event_streams.fetch_add(1) >= kMaxEventStreams) {
        s.event_streams.fetch_sub(1);
        set_text(res, 429, "Too many event streams are open");
        return;
    }
    struct Listener {
        std::shared_ptr<EventHub> hub;
        EventCursor cursor;
        bool started = false;
    };
    auto listener = std::make_shared<Listener>();
    listener->hub = s.hub;
    listener->cursor = open_event_cursor(*s.hub);
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider("text/event-stream", [listener](std::size_t, httplib::DataSink& sink) {
        if (!listener->started) {
            listener->started = true;
            // Sends the headers at once so the page sees the stream open.
            static constexpr char kHello[] = ": connected\n\n";
            return sink.write(kHello, sizeof kHello - 1);
        }
        auto batch = wait_events(*listener->hub, listener->cursor,
                                 std::chrono::duration_cast<std::chrono::milliseconds>(kHeartbeat));
        if (!batch) {
            sink.done();
            return true;
        }
        if (batch->empty()) {
            static constexpr char kPing[] = ": ping\n\n";
            return sink.write(kPing, sizeof kPing - 1);
        }
        for (std::size_t i = 0; i < batch->size(); ++i) {
            const HubEvent& ev = (*batch)[i];
            const std::string text = format_sse_event(ev.name, *ev.payload);
            if (!sink.write(text.data(), text.size())) {
                // The page went away: keep the rest for the next listener.
                mark_undelivered(*listener->hub, std::vector<HubEvent>(batch->begin() + i, batch->end()));
                return false;
            }
        }
        return true;
    }, [&count = s.event_streams](bool) { count.fetch_sub(1); });
}

}  // namespace

std::optional<BridgeHandle> start_http_bridge(BridgeOptions options, std::string& error) {
    if (options.token.empty()) {
        error = "the bridge needs a token";
        return std::nullopt;
    }
    if (!options.run_command) {
        error = "the bridge needs a command handler";
        return std::nullopt;
    }
    std::shared_ptr<BridgeServer> s;
    try {
        s = std::make_shared<BridgeServer>(options);
    } catch (const std::exception& e) {
        error = std::string("cannot start the bridge: ") + e.what();
        return std::nullopt;
    }
    std::weak_ptr<EventHub> weak_hub = s->hub;
    s->events.emit = [weak_hub](std::string_view name, std::string payload) {
        if (auto hub = weak_hub.lock()) publish_event(*hub, name, std::move(payload));
    };

    BridgeServer* raw = s.get();
    auto& http = s->http;
    http.set_head_judge([raw] { return std::make_unique<AccessJudge>(raw->options.token, raw->port); });
    http.set_payload_max_length(s->options.max_body_bytes);
    // Address reuse only: no second server may share our port (no SO_REUSEPORT).
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_pre_routing_handler(
        [raw](const httplib::Request& req, httplib::Response& res) { return check_access(*raw, req, res); });
    http.Get("/events", [raw](const httplib::Request&, httplib::Response& res) { serve_events(*raw, res); });
    http.Post(R"(/invoke/([^/]+))",
              [raw](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
                  serve_invoke(*raw, req, res, content);
              });
    http.Get(".*", [](const httplib::Request& req, httplib::Response& res) { serve_file(req, res); });
    // A request that runs out of memory is answered so; whatever part of its
    // body was not read ends the connection.
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        BridgeHttpServer::close_after_response();
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
            set_text(res, 503, std::string(kOutOfMemoryText));
        } catch (...) {
            set_text(res, 500, "The request could not be served");
        }
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (is_refusal(res.status)) BridgeHttpServer::close_after_response();
        if (!res.body.empty()) return;
        if (res.status == 404) set_text(res, 404, "Not found");
        else if (res.status == 413) set_text(res, 413, "Request body too large");
        else if (res.status == 403) set_text(res, 403, "Forbidden");
    });

    int port = 0;
    if (s->options.port == 0) {
        port = http.bind_to_any_port("127.0.0.1");
    } else if (http.bind_to_port("127.0.0.1", s->options.port)) {
        port = s->options.port;
    }
    if (port <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(s->options.port);
        return std::nullopt;
    }
    s->port = port;
    http.widen_backlog();
    try {
        s->thread = std::thread([raw] {
            // The accepting thread takes a connection in with an allocation
            // of its own: without a heap of its own, start-up fails.
            const ThreadHeapHold heap;
            try {
                if (heap.held()) raw->http.listen_after_bind();
            } catch (...) {
            }
            raw->listener_ended = true;
        });
    } catch (const std::exception& e) {
        error = std::string("cannot start the bridge: no thread to accept connections (") + e.what() + ")";
        return std::nullopt;
    }
    // stop() only works on a running server; wait until it accepts.
    while (!http.is_running() && !s->listener_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (s->listener_ended) {
        error = "cannot start the bridge: not enough memory to accept connections";
        return std::nullopt;
    }

    BridgeHandle handle;
    handle.server = s;
    handle.port = port;
    handle.token = s->options.token;
    return handle;
}

void stop_http_bridge(BridgeHandle& bridge) {
    if (bridge.server) bridge.server->shutdown();
    bridge.server.reset();
}

std::string bridge_address(const BridgeHandle& bridge) {
    return "http://127.0.0.1:" + std::to_string(bridge.port) + "/?token=" + bridge.token;
}

}  // namespace tevlo
