// Process-wide cancel flag and progress pair, shared by the command handler and
// every solver. Atomics, no lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace tevlo {

inline std::atomic<bool> solve_cancel_requested{false};
inline std::atomic<std::uint64_t> solver_progress_current{0};
inline std::atomic<std::uint64_t> solver_progress_total{0};

// What the last flop or turn solve measured, when it is a discounted one in
// or past its loop (`solver_convergence_active`, lowered as every flop or
// turn solve begins): its target and the last check's exploitability (NaN
// before the first) with the iteration it followed. Kept after the solve, as
// the progress pair is.
inline std::atomic<bool> solver_convergence_active{false};
inline std::atomic<double> solver_convergence_target{0.0};
inline std::atomic<double> solver_convergence_pct{0.0};
inline std::atomic<std::uint64_t> solver_convergence_checked_at{0};

}  // namespace tevlo
