/*
 * Appends text to the debug report file when the debug switch is on, and announces a failed open
 * once per process.
 */
#include "river/river_report_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/console.h"
#include "river/debug_switch.h"

namespace tevlo {

std::filesystem::path debug_report_path() { return debug_report_dir() / "solver_debug_report.txt"; }

void append_debug_report(std::string text) {
    if (!debug_enabled()) return;
    const std::filesystem::path path = debug_report_path();
    text += '\n';
    // errno is cleared so that the value read after a failed open belongs to that open; a value of
    // 0 leads to the generic message.
    errno = 0;
    std::ofstream out(path, std::ios::out | std::ios::app | std::ios::binary);
    if (!out.is_open()) {
        // Every report line would fail the same way; saying so once is enough.
        static std::atomic<bool> announced{false};
        const int e = errno;
        if (!announced.exchange(true))
            console_errf("[REPORT] Cannot append to {}: {}", path.string(),
                         e != 0 ? std::strerror(e) : "cannot open file");
        return;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace tevlo
