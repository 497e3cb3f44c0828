#include "common/memory_info.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include "common/console.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

// A limit this large means "no limit" (cgroup v1 writes a page-rounded
// 2^63 - 1, v2 writes "max", which does not read as a number).
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;

std::atomic<std::uint64_t> test_limit{0};  // 0: none

std::optional<std::uint64_t> read_number(const fs::path& path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

// The value of `key` in a file of "key value" lines, times `unit`.
std::optional<std::uint64_t> read_keyed(const fs::path& path, std::string_view key, std::uint64_t unit) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string k;
        std::uint64_t v = 0;
        if (fields >> k >> v && k == key) return v * unit;
    }
    return std::nullopt;
}

// Room under a control group's limit: the limit less what the group uses,
// not counting file cache that can be dropped.
std::optional<std::uint64_t> cgroup_room(const fs::path& limit_file, const fs::path& usage_file,
                                         const fs::path& stat_file, std::string_view cache_key) {
    const auto limit = read_number(limit_file);
    const auto used = read_number(usage_file);
    if (!limit || !used || *limit >= kNoLimit) return std::nullopt;
    const std::uint64_t cache = read_keyed(stat_file, cache_key, 1).value_or(0);
    const std::uint64_t held = *used > cache ? *used - cache : 0;
    return *limit > held ? *limit - held : 0;
}

std::optional<std::uint64_t> smaller(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
}

}  // namespace

std::optional<std::uint64_t> available_memory_bytes_below(const fs::path& root) {
    std::optional<std::uint64_t> available = read_keyed(root / "proc/meminfo", "MemAvailable:", 1024);
    const fs::path cg = root / "sys/fs/cgroup";
    available = smaller(available, cgroup_room(cg / "memory.max", cg / "memory.current", cg / "memory.stat",
                                               "inactive_file"));
    const fs::path v1 = cg / "memory";
    available = smaller(available, cgroup_room(v1 / "memory.limit_in_bytes", v1 / "memory.usage_in_bytes",
                                               v1 / "memory.stat", "total_inactive_file"));
    return available;
}

std::optional<std::uint64_t> available_memory_bytes() {
    std::optional<std::uint64_t> available = available_memory_bytes_below("/");
    if (const std::uint64_t cap = test_limit.load()) available = smaller(available, cap);
    return available;
}

void set_memory_limit_for_tests(std::optional<std::uint64_t> limit) { test_limit.store(limit.value_or(0)); }

bool memory_fits(std::string_view who, std::string_view what, std::uint64_t bytes) {
    const auto available = available_memory_bytes();
    if (!available || bytes <= *available) return true;
    console_errf("[{}] Not enough memory for the {}: needs {:.1f} MB, {:.1f} MB available", who, what,
                 static_cast<double>(bytes) / 1048576.0, static_cast<double>(*available) / 1048576.0);
    return false;
}

}  // namespace tevlo
