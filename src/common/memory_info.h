// How much memory the program can still take, read one way for the whole
// program: the least of the system's available memory (MemAvailable, which
// counts reclaimable cache), the room left under the memory limits of the
// program's own control group and of each group above it (cgroup v2 or v1,
// the group read from /proc/self/cgroup), and the room left under the
// address-space limit (RLIMIT_AS, `ulimit -v`) beside what the program
// already maps and what the worker pool's threads will reserve when they
// start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tevlo {

// Bytes still available, or nothing when no source can be read.
std::optional<std::uint64_t> available_memory_bytes();

// The same reading from files below `root` (root/proc/meminfo,
// root/proc/self/{cgroup,limits,status}, root/sys/fs/cgroup/...), for tests;
// without the worker threads' share.
std::optional<std::uint64_t> available_memory_bytes_below(const std::filesystem::path& root);

// The program's resident size (from /proc/self/statm), or nothing.
std::optional<std::uint64_t> resident_memory_bytes();

// Test hook: available memory is never more than `limit` bytes while set.
void set_memory_limit_for_tests(std::optional<std::uint64_t> limit);

// True when `bytes` more fit in available memory (unknown counts as fitting);
// otherwise writes "[<who>] Not enough memory for the <what>: needs … MB, … MB
// available" on standard error.
bool memory_fits(std::string_view who, std::string_view what, std::uint64_t bytes);

// The text of the last memory_fits refusal on the calling thread ("not
// enough memory for the <what>: needs … MB, … MB available"), taken out, or
// nothing: how a solve's caller tells a refusal from other empty results.
std::optional<std::string> take_memory_refusal();

}  // namespace tevlo
