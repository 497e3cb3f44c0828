// Where commands run: the serial main lane (one command at a time, in the
// order they arrive, like a desktop main thread), the blocking pool (a few
// threads for commands that must not hold up the main lane), and job threads
// for background solves. Each lane comes into being on first use.
#pragma once

#include <functional>

namespace tevlo {

using LaneTask = std::function<void()>;

// Queues `task` behind every task queued before it; one runs at a time.
void run_on_main_lane(LaneTask task);

// Queues `task` on the blocking pool; several may run at once.
void run_on_blocking_pool(LaneTask task);

// Number of threads of the blocking pool.
inline constexpr int kBlockingPoolThreads = 4;

// Starts `task` on a detached thread of its own. False when no thread could
// be created.
bool start_job_thread(LaneTask task);

}  // namespace tevlo
