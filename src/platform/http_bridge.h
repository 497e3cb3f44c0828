// The loopback HTTP bridge: the embedded page and the command handler over HTTP.
#pragma once

namespace tevlo {

// Serves on 127.0.0.1:port (0: any free port), prints the address with its
// per-launch token, and blocks until the process ends.
int run_http_bridge(int port);

}  // namespace tevlo
