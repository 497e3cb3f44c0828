#include "common/memory_info.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "common/console.h"
#include "common/worker_pool.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

// A limit this large means "no limit" (cgroup v1 writes a page-rounded
// 2^63 - 1, v2 writes "max", which does not read as a number).
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;

std::atomic<std::uint64_t> test_limit{0};  // 0: none

// The last refusal's text, held without a destructor: a thread_local that
// has one takes an allocation to register it on the thread's first use, and
// the C library ends the process when that fails.
constexpr std::size_t kRefusalCapacity = 256;
thread_local char last_refusal[kRefusalCapacity];
thread_local std::size_t last_refusal_size = 0;  // 0: none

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

// The group path /proc/self/cgroup gives for the v2 hierarchy ("0::/path")
// or for the v1 memory controller ("N:...memory...:/path").
std::optional<std::string> cgroup_path(const fs::path& proc_cgroup, bool v2) {
    std::ifstream in(proc_cgroup);
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        bool match = v2 ? line.compare(0, first, "0") == 0 && controllers.empty() : false;
        if (!v2) {
            std::string_view rest = controllers;
            while (!match && !rest.empty()) {
                const auto comma = rest.find(',');
                match = rest.substr(0, comma) == "memory";
                rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            }
        }
        if (match) return line.substr(second + 1);
    }
    return std::nullopt;
}

// The least room under the limits of the program's group and every group
// above it, up to `mount`. When the group cannot be found below the mount
// (no /proc/self/cgroup, or a container whose mount is its own group), the
// mount's own files are read.
std::optional<std::uint64_t> cgroup_tree_room(const fs::path& mount, std::optional<std::string> own,
                                              const char* limit, const char* usage, std::string_view cache_key) {
    fs::path dir = mount;
    if (own) {
        const fs::path rel = fs::path(*own).relative_path().lexically_normal();
        const bool inside = rel.empty() || rel == "." || *rel.begin() != "..";
        std::error_code ec;
        if (inside && !rel.empty() && rel != "." && fs::is_directory(mount / rel, ec)) dir = mount / rel;
    }
    std::optional<std::uint64_t> room;
    for (;;) {
        room = smaller(room, cgroup_room(dir / limit, dir / usage, dir / "memory.stat", cache_key));
        if (dir == mount || !dir.has_parent_path() || dir.parent_path() == dir) break;
        dir = dir.parent_path();
    }
    return room;
}

// A soft limit from a /proc/<pid>/limits file; nothing when unlimited.
std::optional<std::uint64_t> soft_limit(const fs::path& limits_file, std::string_view key) {
    std::ifstream in(limits_file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::istringstream fields(line.substr(key.size()));
        std::uint64_t soft = 0;
        if (fields >> soft) return soft;
        return std::nullopt;  // "unlimited"
    }
    return std::nullopt;
}

std::optional<std::uint64_t> limit_room(const fs::path& proc_self, std::string_view limit_key,
                                        std::string_view used_key) {
    const auto limit = soft_limit(proc_self / "limits", limit_key);
    if (!limit) return std::nullopt;
    const std::uint64_t used = read_keyed(proc_self / "status", used_key, 1024).value_or(0);
    return *limit > used ? *limit - used : 0;
}

// The least room under the address-space limit (RLIMIT_AS, against all that
// is mapped) and the data limit (RLIMIT_DATA, against the private writable
// mappings: the heap, thread stacks, the allocator's segments).
std::optional<std::uint64_t> mapping_room(const fs::path& proc_self) {
    return smaller(limit_room(proc_self, "Max address space", "VmSize:"),
                   limit_room(proc_self, "Max data size", "VmData:"));
}

std::optional<std::uint64_t> system_and_cgroup_room(const fs::path& root) {
    std::optional<std::uint64_t> available = read_keyed(root / "proc/meminfo", "MemAvailable:", 1024);
    const fs::path proc_self = root / "proc/self";
    const fs::path cg = root / "sys/fs/cgroup";
    available = smaller(available, cgroup_tree_room(cg, cgroup_path(proc_self / "cgroup", true), "memory.max",
                                                    "memory.current", "inactive_file"));
    available = smaller(available, cgroup_tree_room(cg / "memory", cgroup_path(proc_self / "cgroup", false),
                                                    "memory.limit_in_bytes", "memory.usage_in_bytes",
                                                    "total_inactive_file"));
    return available;
}

// Address space a thread takes when it starts: its stack (8 MiB) and the
// allocator's first segment for it (32 MiB), both reserved whole.
constexpr std::uint64_t kThreadAddressSpace = 40ull << 20;

// The worker pool's threads take less stack (4 MiB each), and the thread
// library maps an allocator of its own as the pool starts (6.6 MiB in
// /proc/self/maps, whatever the pool's size).
constexpr std::uint64_t kWorkerAddressSpace = 36ull << 20;
constexpr std::uint64_t kPoolStartAddressSpace = 8ull << 20;

// The address space the worker pool's threads will reserve when they start:
// under an address-space limit it is gone before any table is allocated.
std::uint64_t unstarted_workers_address_space() {
    return worker_pool_started() ? 0 : worker_pool_size() * kWorkerAddressSpace + kPoolStartAddressSpace;
}

std::atomic<bool> solve_thread{false};

}  // namespace

bool solve_thread_started() { return solve_thread.load(std::memory_order_acquire); }
void note_solve_thread_started() { solve_thread.store(true, std::memory_order_release); }

bool any_mapping_limit() {
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit r{};
        if (::getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY) return true;
    }
    return false;
}

std::optional<std::uint64_t> available_memory_bytes_below(const fs::path& root) {
    return smaller(system_and_cgroup_room(root), mapping_room(root / "proc/self"));
}

std::optional<std::uint64_t> resident_memory_bytes() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident)) return std::nullopt;
    const long page = ::sysconf(_SC_PAGESIZE);
    return resident * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

std::optional<PeakMemory> peak_memory_bytes() {
    const auto resident = read_keyed("/proc/self/status", "VmHWM:", 1024);
    const auto mapped = read_keyed("/proc/self/status", "VmPeak:", 1024);
    if (!resident || !mapped) return std::nullopt;
    return PeakMemory{*resident, *mapped};
}

// The available memory, with or without the share of the worker pool's
// threads not yet started.
std::optional<std::uint64_t> available_bytes(bool less_unstarted_workers) {
    std::optional<std::uint64_t> available = system_and_cgroup_room("/");
    if (const auto room = mapping_room("/proc/self")) {
        const std::uint64_t threads = less_unstarted_workers ? unstarted_workers_address_space() : 0;
        available = smaller(available, *room > threads ? *room - threads : 0);
    }
    if (const std::uint64_t cap = test_limit.load()) available = smaller(available, cap);
    return available;
}

std::optional<std::uint64_t> available_memory_bytes() { return available_bytes(true); }

std::optional<std::uint64_t> memory_in_use() {
    const auto limited = [](int resource) {
        rlimit r{};
        return ::getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY;
    };
    // Under a limit the worker pool's threads count from the start, as the
    // available memory counts them: their starting moves neither.
    const auto mapped = [](std::string_view key) -> std::optional<std::uint64_t> {
        const auto size = read_keyed("/proc/self/status", key, 1024);
        if (!size) return std::nullopt;
        return *size + unstarted_workers_address_space();
    };
    if (limited(RLIMIT_AS)) return mapped("VmSize:");
    if (limited(RLIMIT_DATA)) return mapped("VmData:");
    return resident_memory_bytes();
}

bool threads_fit(std::size_t count) {
    if (!any_mapping_limit()) return true;
    const auto room = mapping_room("/proc/self");
    return !room || *room >= unstarted_workers_address_space() + 2 * count * kThreadAddressSpace;
}

ThreadHeapHold::ThreadHeapHold() noexcept : block_(::operator new(16, std::nothrow)) {}

ThreadHeapHold::~ThreadHeapHold() { ::operator delete(block_); }

void set_memory_limit_for_tests(std::optional<std::uint64_t> limit) { test_limit.store(limit.value_or(0)); }

bool memory_fits(std::string_view who, std::string_view what, std::uint64_t bytes) {
    const auto available = available_memory_bytes();
    if (!available || bytes <= *available) return true;
    const double need = static_cast<double>(bytes) / 1048576.0;
    const double have = static_cast<double>(*available) / 1048576.0;
    console_errf("[{}] Not enough memory for the {}: needs {:.1f} MB, {:.1f} MB available", who, what, need, have);
    const auto written = fmt::format_to_n(last_refusal, kRefusalCapacity,
                                          "not enough memory for the {}: needs {:.1f} MB, {:.1f} MB available", what,
                                          need, have);
    last_refusal_size = std::min(written.size, kRefusalCapacity);
    return false;
}

void note_memory_refusal(std::string_view text) noexcept {
    last_refusal_size = std::min(text.size(), kRefusalCapacity);
    std::copy_n(text.data(), last_refusal_size, last_refusal);
}

std::optional<std::string> take_memory_refusal() {
    const std::size_t size = std::exchange(last_refusal_size, 0);
    if (size == 0) return std::nullopt;
    return std::string(last_refusal, size);
}

// Documents need no worker thread: weighed against the room as it is.
std::optional<std::uint64_t> available_memory_bytes_for_documents() { return available_bytes(false); }

std::optional<std::string> memory_shortfall(std::string_view what, std::uint64_t bytes) {
    const auto available = available_bytes(false);
    if (!available || bytes <= *available) return std::nullopt;
    return fmt::format("{} ran out of memory; it needs about {:.1f} MiB but only {:.1f} MiB are available", what,
                       static_cast<double>(bytes) / 1048576.0, static_cast<double>(*available) / 1048576.0);
}

}  // namespace tevlo
