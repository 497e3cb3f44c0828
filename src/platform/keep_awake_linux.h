// Keeps a Linux desktop awake during long solves: an inhibitor lock from the
// login manager (sleep and idle) and, where a desktop session runs, a screen
// saver inhibit. Both go over D-Bus; either may be missing.
#pragma once

namespace tevlo {

// Installs the Linux request as the process's keep-awake hook.
void install_linux_keep_awake();

}  // namespace tevlo
