// Process-wide cancel flag and progress pair, shared by the command handler and
// every solver. Atomics, no lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace tevlo {

inline std::atomic<bool> solve_cancel_requested{false};
inline std::atomic<std::uint64_t> solver_progress_current{0};
inline std::atomic<std::uint64_t> solver_progress_total{0};

}  // namespace tevlo
