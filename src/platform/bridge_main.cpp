// The program's bridge road: `tevlo_solver serve`, or no display at all.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>

#include "app/handler.h"
#include "app/handler_lanes.h"
#include "platform/http_bridge.h"
#include "platform/launch_token.h"

namespace tevlo {

int run_http_bridge(int port) {
    // A page that goes away mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    auto token = make_launch_token();
    if (!token) {
        std::fprintf(stderr, "cannot read the operating system's random source for the access token\n");
        return 1;
    }
    BridgeOptions options;
    options.port = port;
    options.token = *token;
    // The bridge sends a long reply on as it is written.
    options.run_command = [](const std::string& name, std::string args, const EventSink& events, ReplyFn reply) {
        handle_command(name, std::move(args), events, std::move(reply), ReplyForm::Streamed);
    };
    // The command thread starts with the bridge, with a heap of its own:
    // where memory is too short for it, serving would answer nothing.
    try {
        start_main_lane();
    } catch (const std::exception&) {
        std::fprintf(stderr, "Tevlo Solver: cannot start: not enough memory for the command thread\n");
        return 1;
    }
    std::string error;
    auto bridge = start_http_bridge(std::move(options), error);
    if (!bridge) {
        std::fprintf(stderr, "Tevlo Solver: %s\n", error.c_str());
        return 1;
    }
    std::printf("Tevlo Solver is serving on %s\n", bridge_address(*bridge).c_str());
    std::fflush(stdout);
    // Serves until the process is ended (Ctrl+C or a signal).
    for (;;) pause();
}

}  // namespace tevlo
