// Self-check of the desktop window for the test suite. When TEVLO_WINDOW_SMOKE=1
// the window waits for the page's ready signal, sends get_solver_progress
// through the page's message channel, checks that the security policy blocks a
// foreign image and that no other violation or script error occurred, checks the
// window's start and minimum sizes, prints a verdict and exits: 0 when all
// hold, 1 when one fails, 3 after TEVLO_WINDOW_SMOKE_TIMEOUT seconds (60).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tevlo {

bool window_smoke_requested();

// Before the page loads: watches for policy violations and script errors.
void install_window_smoke_probe(WebKitUserContentManager* content);

// After the window is shown: runs the checks and ends the process.
void start_window_smoke(GtkWindow* window, WebKitWebView* view);

}  // namespace tevlo
