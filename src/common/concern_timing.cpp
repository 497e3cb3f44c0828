/*
 * Keeps the per-thread tick counters that ConcernScope charges into, and turns them into seconds.
 * On first use each thread takes a slot in a fixed array and adds ticks to it with relaxed
 * atomics. reset_concern_timing zeroes every slot and, under one mutex, records the time-stamp
 * counter, the steady clock and the process's processor time. read_concern_timing converts the
 * ticks since then to seconds, using the tick rate measured over that same span.
 */
#include "common/concern_timing.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include <sys/resource.h>

namespace tevlo {
namespace concern_detail {
namespace {

// One slot of ticks per thread, on cache lines of its own; threads beyond
// the slots share the last ones (their additions are atomic).
constexpr std::size_t kSlots = 512;

// With 128-byte alignment each slot sits on cache lines of its own, so threads adding to
// neighbouring slots do not contend.
struct alignas(128) Slot {
    std::array<std::atomic<std::uint64_t>, kConcerns> ticks{};
};

Slot slots[kSlots];
std::atomic<std::size_t> next_slot{0};

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return s(u.ru_utime) + s(u.ru_stime);
}

struct Clock {
    std::mutex m;
    std::uint64_t tsc = 0;
    double cpu = 0.0;
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
};

Clock& clock_start() {
    static Clock c;
    return c;
}

}  // namespace

ThreadState& thread_state() {
    thread_local ThreadState t;
    // A thread takes its slot once; the 513th thread wraps back to slot 0 and shares it, while
    // next_slot keeps counting.
    if (t.ticks == nullptr) t.ticks = slots[next_slot.fetch_add(1, std::memory_order_relaxed) % kSlots].ticks.data();
    return t;
}

void charge(ThreadState& t, std::uint64_t now) {
    // Nothing is charged outside any concern, or when the counter has not moved forward since the
    // last switch.
    if (t.current == kNone || now <= t.since) return;
    t.ticks[t.current].fetch_add(now - t.since, std::memory_order_relaxed);
}

}  // namespace concern_detail

void set_concern_timing(bool on) { concern_detail::on.store(on); }

bool concern_timing_on() { return concern_detail::on.load(); }

void reset_concern_timing() {
    using namespace concern_detail;
    Clock& c = clock_start();
    const std::lock_guard lock(c.m);
    for (Slot& s : slots)
        for (auto& x : s.ticks) x.store(0, std::memory_order_relaxed);
    // The three start marks are taken under the lock, so a read never sees some of them from
    // before the reset and some from after.
    c.tsc = __rdtsc();
    c.at = std::chrono::steady_clock::now();
    c.cpu = process_cpu_seconds();
}

ConcernSeconds read_concern_timing() {
    using namespace concern_detail;
    Clock& c = clock_start();
    const std::lock_guard lock(c.m);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.at).count();
    const std::uint64_t ticks = __rdtsc() - c.tsc;
    // Ticks run at a constant rate: this reset-to-read span gives it.
    const double per_second = wall > 0.0 && ticks > 0 ? static_cast<double>(ticks) / wall : 1.0;
    ConcernSeconds out;
    out.wall_seconds = wall;
    out.cpu_seconds = process_cpu_seconds() - c.cpu;
    // Only slots that were handed out are read; once threads have wrapped around, that is all 512.
    const std::size_t used = std::min(next_slot.load(), kSlots);
    for (std::size_t i = 0; i < used; ++i) {
        bool any = false;
        for (std::size_t k = 0; k < kConcerns; ++k) {
            const std::uint64_t x = slots[i].ticks[k].load(std::memory_order_relaxed);
            out.seconds[k] += static_cast<double>(x) / per_second;
            any = any || x > 0;
        }
        // The count is of slots with any ticks, so threads sharing a wrapped slot are counted
        // once.
        out.threads += any ? 1 : 0;
    }
    return out;
}

}  // namespace tevlo
