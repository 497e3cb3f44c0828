// Where a solve loop's thread time goes, by concern, for the benchmarks. Each
// thread charges the processor's time-stamp ticks between two switches to the
// concern it was in, so concerns never overlap and a scope nested in another
// takes its time out of the outer one. Off (the default) a scope costs one
// relaxed load and a branch; a benchmark switches it on.
#pragma once

#include <x86intrin.h>

#include <atomic>
#include <cstdint>

#include "common/concern_seconds.h"

namespace tevlo {
namespace concern_detail {

inline std::atomic<bool> on{false};
// While set (an exploitability check runs), every scope charges Checks.
inline std::atomic<bool> checking{false};

inline constexpr std::uint8_t kNone = 0xff;

struct ThreadState {
    std::uint8_t current = kNone;
    std::uint64_t since = 0;
    std::atomic<std::uint64_t>* ticks = nullptr;  // this thread's slot
};

ThreadState& thread_state();
void charge(ThreadState& t, std::uint64_t now);

}  // namespace concern_detail

// Switches the calling thread to concern c for the scope's life.
class ConcernScope {
public:
    explicit ConcernScope(Concern c) {
        if (!concern_detail::on.load(std::memory_order_relaxed)) return;
        state_ = &concern_detail::thread_state();
        previous_ = state_->current;
        enter(c);
    }
    ~ConcernScope() {
        if (state_ == nullptr) return;
        const std::uint64_t now = __rdtsc();
        concern_detail::charge(*state_, now);
        state_->current = previous_;
        state_->since = now;
    }
    ConcernScope(const ConcernScope&) = delete;
    ConcernScope& operator=(const ConcernScope&) = delete;

    // The time so far to the scope's concern; from here on, to c.
    void switch_to(Concern c) {
        if (state_ != nullptr) enter(c);
    }

private:
    void enter(Concern c) {
        const std::uint64_t now = __rdtsc();
        concern_detail::charge(*state_, now);
        state_->current = static_cast<std::uint8_t>(
            concern_detail::checking.load(std::memory_order_relaxed) ? Concern::Checks : c);
        state_->since = now;
    }

    concern_detail::ThreadState* state_ = nullptr;
    std::uint8_t previous_ = concern_detail::kNone;
};

// Marks an exploitability check for its life (see concern_detail::checking).
class CheckingScope {
public:
    CheckingScope() : scope_(Concern::Checks) { concern_detail::checking.store(true, std::memory_order_relaxed); }
    ~CheckingScope() { concern_detail::checking.store(false, std::memory_order_relaxed); }
    CheckingScope(const CheckingScope&) = delete;
    CheckingScope& operator=(const CheckingScope&) = delete;

private:
    ConcernScope scope_;
};

// Switched on or off for the solves that follow (a benchmark's choice).
void set_concern_timing(bool on);
bool concern_timing_on();

// Zeroes every thread's figures and starts the clock they are read against.
// Call between parallel loops, never while one runs.
void reset_concern_timing();

// The figures since the last reset, in seconds.
ConcernSeconds read_concern_timing();

}  // namespace tevlo
