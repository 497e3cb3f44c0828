// The running report of a river solve, "solver_debug_report.txt" in the
// report folder: the solve starts it afresh and appends line by line.
#pragma once

#include <filesystem>
#include <string>

namespace tevlo {

// debug_report_dir() / "solver_debug_report.txt".
std::filesystem::path debug_report_path();

// With the debug switch on, appends the text and a line feed to the report
// (creating it when missing, never truncating); with it off, does nothing.
// A report that cannot be opened is announced once per process on standard
// error; the caller goes on either way.
void append_debug_report(std::string text);

}  // namespace tevlo
