// Keeps a Linux desktop awake during long solves: an inhibitor lock from the
// login manager (sleep and idle) and the desktop's screen saver inhibit. Both
// go over D-Bus, and are asked only where a desktop session has its bus
// (never under `serve` without one) and memory is not short; either may be
// missing. A request that cannot be made never ends the solve.
#pragma once

namespace tevlo {

// Installs the Linux request as the process's keep-awake hook.
void install_linux_keep_awake();

// Whether the session has a bus: DBUS_SESSION_BUS_ADDRESS is set, or
// $XDG_RUNTIME_DIR/bus is a socket.
bool session_bus_exists();

}  // namespace tevlo
