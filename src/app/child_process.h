// Runs another program to its end and captures what it writes.
#pragma once

#include <filesystem>
#include <string>

namespace tevlo {

struct ChildRun {
    bool ran = false;          // false: `error` says why it could not be run or waited for
    std::string error;         // the system's error text when it did not run
    bool exited = false;       // ended by exit (else by a signal)
    int exit_code = 0;         // when exited
    int signal = 0;            // when ended by a signal
    std::string out;           // captured standard output (raw bytes)
    std::string err;           // captured standard error (raw bytes)
    bool out_cut = false;      // standard output ran past the capture limit
    bool err_cut = false;      // standard error ran past the capture limit
};

inline constexpr std::size_t kChildCaptureLimit = std::size_t{256} << 20;

// Starts `program` (an absolute path, no shell, no PATH search) without
// arguments, with standard input empty and this process's working directory
// and environment; reads its standard output and error together until both
// close, then waits for it. Each stream keeps at most `capture_limit` bytes;
// anything beyond is read and dropped so the child never blocks, and the
// stream is marked as cut.
ChildRun run_child(const std::filesystem::path& program, std::size_t capture_limit = kChildCaptureLimit);

}  // namespace tevlo
