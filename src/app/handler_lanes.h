// Where commands run: the serial main lane (one command at a time, in the
// order they arrive, like a desktop main thread), the blocking pool (a few
// threads for commands that must not hold up the main lane), and the thread
// of the background solves. Each lane comes into being on first use; its
// threads start as tasks come, as far as memory allows, and never end.
#pragma once

#include <functional>

namespace tevlo {

using LaneTask = std::function<void()>;

// Queues `task` behind every task queued before it; one runs at a time.
// Throws (std::bad_alloc, std::system_error) when the task could not be
// queued or no thread could be started to run it; the task is then dropped.
void run_on_main_lane(LaneTask task);

// Starts the main lane's thread now and waits until it runs, with a heap of
// its own; throws std::bad_alloc or std::system_error when it cannot.
void start_main_lane();

// Queues `task` on the blocking pool; several may run at once. Throws as
// run_on_main_lane.
void run_on_blocking_pool(LaneTask task);

// Number of threads of the blocking pool.
inline constexpr int kBlockingPoolThreads = 4;

// Runs `task` on the solves' own thread, started by the first task and kept;
// a task given while another runs follows it. False when the thread could
// not be created (or the task not queued).
bool start_job_thread(LaneTask task);

}  // namespace tevlo
