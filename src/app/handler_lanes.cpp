#include "app/handler_lanes.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace tevlo {
namespace {

// A queue served by a fixed number of detached threads. Lanes live for the
// whole process (never destroyed), so no thread outlives its queue.
class TaskQueue {
public:
    explicit TaskQueue(int threads) {
        for (int i = 0; i < threads; ++i) std::thread([this] { serve(); }).detach();
    }

    void push(LaneTask task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

private:
    void serve() {
        for (;;) {
            LaneTask task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Tasks answer their own failures; this only keeps the lane alive.
            try {
                task();
            } catch (...) {
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<LaneTask> tasks_;
};

TaskQueue& main_lane() {
    static TaskQueue* lane = new TaskQueue(1);
    return *lane;
}

TaskQueue& blocking_pool() {
    static TaskQueue* pool = new TaskQueue(kBlockingPoolThreads);
    return *pool;
}

}  // namespace

void run_on_main_lane(LaneTask task) { main_lane().push(std::move(task)); }

void run_on_blocking_pool(LaneTask task) { blocking_pool().push(std::move(task)); }

bool start_job_thread(LaneTask task) {
    try {
        std::thread(std::move(task)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace tevlo
