/*
 * Reads the debug environment switch once per process and builds the report folder paths: one
 * under the user data folder, created only while the switch is on, and one relative to an
 * executable. create_report_file opens a report for writing and turns a failed open into an error
 * code.
 */
#include "river/debug_switch.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "common/paths.h"
#include "common/text.h"

namespace tevlo {
namespace {

bool read_switch() {
    const char* v = std::getenv("TEVLO_DEBUG");
    if (v == nullptr) return false;
    const std::string_view s(v);
    // A value that is not valid UTF-8 leaves the switch off, like an empty value or "0".
    return is_valid_utf8(s) && !s.empty() && s != "0";
}

}  // namespace

bool debug_enabled() {
    // A function-local static is initialised exactly once; concurrent first
    // callers wait for it.
    static const bool on = read_switch();
    return on;
}

std::filesystem::path debug_report_dir() {
    // Without a known data folder the path starts at the current directory.
    std::filesystem::path dir = user_data_dir().value_or(std::filesystem::path("."));
    dir /= "TevloSolver";
    dir /= "debug_reports";
    if (debug_enabled()) {
        std::error_code ignored;
        // A creation failure is dropped here and only shows later, when opening a report in this
        // folder fails.
        std::filesystem::create_directories(dir, ignored);
    }
    return dir;
}

std::optional<std::filesystem::path> exe_relative_report_dir(const std::filesystem::path& exe) {
    if (!exe.has_parent_path()) return std::nullopt;
    // The path is joined, not resolved; canonical_dir resolves it and yields nothing when the
    // folder does not exist.
    return exe.parent_path() / ".." / ".." / ".." / "debug_reports";
}

std::optional<std::filesystem::path> canonical_dir(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    return p;
}

std::ofstream create_report_file(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    // errno is cleared first so a stale value is never reported; an open that fails without
    // setting errno reports EIO.
    errno = 0;
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) {
        const int e = errno;
        error = std::error_code(e != 0 ? e : EIO, std::generic_category());
    }
    return out;
}

}  // namespace tevlo
