// The process-wide debug switch (TEVLO_DEBUG) and the folder the diagnostic
// reports go to.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace tevlo {

// On when TEVLO_DEBUG is set, not empty and not exactly "0". Read once per
// process, on the first call; thread-safe.
bool debug_enabled();

// <data dir>/TevloSolver/debug_reports ("./TevloSolver/debug_reports" when the
// data dir is unknown). Created, parents included, when the switch is on;
// creation errors are ignored.
std::filesystem::path debug_report_dir();

// The executable's folder joined with "../../../debug_reports" (not resolved),
// or nothing when the path has no parent.
std::optional<std::filesystem::path> exe_relative_report_dir(const std::filesystem::path& exe);

// Absolute canonical form of an existing path, or nothing.
std::optional<std::filesystem::path> canonical_dir(const std::filesystem::path& path);

// Opens the file for writing, created or truncated. On failure the returned
// stream is not open and error holds the cause.
std::ofstream create_report_file(const std::filesystem::path& path, std::error_code& error);

}  // namespace tevlo
