// How much memory the program can still take, read one way for the whole
// program: the smaller of the system's available memory (MemAvailable, which
// counts reclaimable cache) and the room left under the memory limit of the
// control group the program runs in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tevlo {

// Bytes still available, or nothing when no source can be read.
std::optional<std::uint64_t> available_memory_bytes();

// The same reading from files below `root` (root/proc/meminfo,
// root/sys/fs/cgroup/...), for tests.
std::optional<std::uint64_t> available_memory_bytes_below(const std::filesystem::path& root);

// Test hook: available memory is never more than `limit` bytes while set.
void set_memory_limit_for_tests(std::optional<std::uint64_t> limit);

// True when `bytes` more fit in available memory (unknown counts as fitting);
// otherwise writes "[<who>] Not enough memory for the <what>: needs … MB, … MB
// available" on standard error.
bool memory_fits(std::string_view who, std::string_view what, std::uint64_t bytes);

}  // namespace tevlo
