#!/usr/bin/env bash
# Opens the desktop window on a virtual display and lets it check itself: the
# page renders, a command makes the round trip through the window's message
# handler, the security policy holds and the window keeps its sizes. Exit 0 on
# success. Usage: scripts/window-smoke.sh [path/to/tevlo_solver]
set -euo pipefail
exe=${1:-build/tevlo_solver}
export TEVLO_WINDOW_SMOKE=1
export TEVLO_WINDOW_SMOKE_TIMEOUT=${TEVLO_WINDOW_SMOKE_TIMEOUT:-90}
# No accessibility bus in a bare virtual display.
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$exe"
