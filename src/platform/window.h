// The desktop window: GTK 3 + WebKitGTK showing the embedded page.
#pragma once

namespace tevlo {

// Opens the main window and runs the GTK main loop until it closes.
int run_window(int argc, char** argv);

}  // namespace tevlo
