// How much memory the program can still take, read one way for the whole
// program: the least of the system's available memory (MemAvailable, which
// counts reclaimable cache), the room left under the memory limits of the
// program's own control group and of each group above it (cgroup v2 or v1,
// the group read from /proc/self/cgroup), and the room left under the
// address-space limit (RLIMIT_AS, `ulimit -v`) beside what the program
// already maps and under the data limit (RLIMIT_DATA) beside its private
// writable mappings, each less what the worker pool's threads will reserve
// when they start.
#pragma once

#include <cstddef>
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

// The program's peak resident size and peak mapped size so far (VmHWM and
// VmPeak of /proc/self/status), or nothing where they cannot be read.
struct PeakMemory {
    std::uint64_t resident = 0;
    std::uint64_t mapped = 0;
};
std::optional<PeakMemory> peak_memory_bytes();

// The program's use of memory as its tightest kind of limit counts it: its
// mapped size under an address-space limit, its private writable size under
// a data limit (either with what the worker pool's threads not yet started
// will take), else its resident size. Unlike the available memory, other
// programs do not move it. Nothing when it cannot be read.
std::optional<std::uint64_t> memory_in_use();

// Whether an address-space or data limit is set: what the program maps, not
// only what it fills, then counts.
bool any_mapping_limit();

// Whether the solves' own thread has started (it is kept from then on, like
// the worker pool's threads): its stack and its heap's first segment are
// then mapped already, and a solve's estimate leaves them out.
bool solve_thread_started();
void note_solve_thread_started();

// Whether `count` more threads fit under the address-space and data limits:
// each reserves its stack and its allocator's first segment as it starts,
// and is left as much again for its work, beside what the worker pool's
// threads not yet started will take. Always true when neither limit is set.
bool threads_fit(std::size_t count);

// A small block the calling thread holds while this lives. The allocator
// keeps a thread's segment while a block of it is in use, so a thread that
// holds one goes on finding room for small allocations when the address
// space runs short. `held` is false when not even the block could be had.
class ThreadHeapHold {
public:
    ThreadHeapHold() noexcept;
    ~ThreadHeapHold();
    ThreadHeapHold(const ThreadHeapHold&) = delete;
    ThreadHeapHold& operator=(const ThreadHeapHold&) = delete;
    bool held() const { return block_ != nullptr; }

private:
    void* block_;
};

// Hands the memory the allocator keeps free for later back to the system, so
// that the room under a limit grows by what was let go (a kept solve's
// tables). Defined beside the program's operator new (main/throwing_new.cpp),
// which every executable links.
void return_freed_memory() noexcept;

// Test hook: available memory is never more than `limit` bytes while set.
void set_memory_limit_for_tests(std::optional<std::uint64_t> limit);

// True when `bytes` more fit in available memory (unknown counts as fitting);
// otherwise writes "[<who>] Not enough memory for the <what>: needs … MB, … MB
// available" on standard error.
bool memory_fits(std::string_view who, std::string_view what, std::uint64_t bytes);

// The text of the last memory_fits refusal on the calling thread ("not
// enough memory for the <what>: needs … MB, … MB available"), taken out, or
// nothing: how a solve's caller tells a refusal from other empty results.
// Holding and clearing it allocates nothing.
std::optional<std::string> take_memory_refusal();

// Notes `text` as the calling thread's memory refusal, as memory_fits notes
// its own (cut to the room kept for it); for a refusal memory_fits cannot
// word.
void note_memory_refusal(std::string_view text) noexcept;

// The two below weigh work that starts no worker thread (documents, request
// bodies): against the available memory without the share of the worker
// pool's threads not yet started.

// That memory, or nothing when no source can be read.
std::optional<std::uint64_t> available_memory_bytes_for_documents();

// When `bytes` more do not fit in the available memory: "<what> ran out of
// memory; it needs about … MiB but only … MiB are available". Nothing when
// they fit or the available memory is unknown.
std::optional<std::string> memory_shortfall(std::string_view what, std::uint64_t bytes);

}  // namespace tevlo
