// Program start: the desktop window when a display exists, else the loopback
// HTTP bridge; `serve` forces the bridge and `invoke` runs one command.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "app/invoke.h"
#include "platform/http_bridge.h"
#include "platform/keep_awake_linux.h"
#include "platform/window.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tevlo_solver                 open the window (or the HTTP bridge without a display)\n"
                 "       tevlo_solver serve [--port N] serve the page and commands on 127.0.0.1\n"
                 "       tevlo_solver invoke <name> [file.json|-]\n");
    return 2;
}

bool has_display() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

int run(int argc, char** argv) {
    tevlo::install_linux_keep_awake();
    if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0) {
        return tevlo::run_invoke(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
        int port = 0;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
                char* end = nullptr;
                long p = std::strtol(argv[++i], &end, 10);
                if (!end || *end || p < 0 || p > 65535) return usage();
                port = static_cast<int>(p);
            } else {
                return usage();
            }
        }
        return tevlo::run_http_bridge(port);
    }
    if (argc >= 2) return usage();
    if (has_display()) return tevlo::run_window(argc, argv);
    std::printf("No display found; starting the HTTP bridge instead.\n");
    std::fflush(stdout);
    return tevlo::run_http_bridge(0);
}

}  // namespace

int main(int argc, char** argv) {
    // What the command and job threads do not catch themselves: failing to
    // start (no memory, no thread) ends the program with a text, not an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("tevlo_solver: out of memory\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tevlo_solver: %s\n", e.what());
        return 1;
    }
}
