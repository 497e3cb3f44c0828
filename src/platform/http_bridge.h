// The loopback HTTP bridge: the embedded page and the command handler over HTTP.
//
//   GET  /, /help, /assets/...   the page's files
//   POST /invoke/<name>          body: the argument object; 200 JSON reply,
//                                422 error text, 413 body too large (also a
//                                chunked one; nothing past the limit is read),
//                                408 body too slow (below its floor rate)
//   GET  /events                 server-sent events of the back end; 429 when
//                                8 streams are open already
//
// Only 127.0.0.1 is bound. Every request needs the per-launch token (the
// `token` query parameter, which a GET turns into an HttpOnly cookie named
// after the port and a redirect, or that cookie, or the plain `tevlo_token`
// cookie when there is none of the port's), a Host of 127.0.0.1:PORT or
// localhost:PORT and no foreign Origin; anything else gets 403 and runs
// nothing, as soon as the head shows it. A request head has one deadline, a
// cap on its headers and size (431) and strict framing (one Content-Length,
// or chunked: else 400); connections waiting for a head hold no thread, and
// only admitted requests get one, so neither open event streams nor slow or
// token-less clients keep a command waiting. Every refusal ends its connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/handler.h"

namespace tevlo {

// Serves on 127.0.0.1:port (0: any free port), prints the address with its
// per-launch token, and blocks until the process ends.
int run_http_bridge(int port);

using CommandRunner =
    std::function<void(const std::string& name, std::string args_json, const EventSink& events, ReplyFn reply)>;

struct BridgeOptions {
    int port = 0;  // 0: any free port
    std::string token;
    std::size_t max_body_bytes = std::size_t{1} << 30;  // saved flop situations run to hundreds of MB
    std::chrono::milliseconds header_deadline{10'000};  // for a request's whole request line and headers
    // A body may take body_grace plus a second for every body_floor bytes:
    // one that falls behind is answered 408 and its connection ended.
    std::chrono::milliseconds body_grace{10'000};
    std::uint64_t body_floor = std::uint64_t{1} << 20;  // bytes a second
    std::size_t max_waiting_connections = 512;          // connections yet to show a whole, admitted head
    CommandRunner run_command;                           // handle_command in the program
};

struct BridgeServer;  // the running server; owned through BridgeHandle

struct BridgeHandle {
    std::shared_ptr<BridgeServer> server;
    int port = 0;
    std::string token;
};

// Binds and starts serving on a thread of its own. On failure returns nullopt
// and sets `error`.
std::optional<BridgeHandle> start_http_bridge(BridgeOptions options, std::string& error);

// Stops serving, ends open event streams and waits for the server thread.
void stop_http_bridge(BridgeHandle& bridge);

// "http://127.0.0.1:PORT/?token=TOKEN"
std::string bridge_address(const BridgeHandle& bridge);

}  // namespace tevlo
