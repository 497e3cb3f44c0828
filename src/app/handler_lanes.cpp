#include "app/handler_lanes.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "common/memory_info.h"

namespace tevlo {
namespace {

// A queue served by up to a fixed number of detached threads, started as
// tasks come while none is free. Lanes live for the whole process (never
// destroyed), so no thread outlives its queue.
class TaskQueue {
public:
    explicit TaskQueue(int threads) : max_threads_(threads) {}

    void push(LaneTask task) {
        std::unique_lock lock(mutex_);
        tasks_.push_back(std::move(task));
        // A thread costs its stack and its allocator's first segment; with
        // too little room for them the threads already running take the task
        // in turn. With none running it cannot be taken.
        if (idle_ < tasks_.size() && threads_ < max_threads_ && (threads_ == 0 || threads_fit(1))) {
            ++threads_;
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::exception&) {
                --threads_;
                if (threads_ == 0) {
                    const LaneTask lost = std::move(tasks_.back());
                    tasks_.pop_back();
                    lock.unlock();
                    throw;
                }
            }
        }
        lock.unlock();
        ready_.notify_one();
    }

private:
    void serve() {
        // A thread without a heap of its own could run nothing: it ends, and
        // when it was the only one the tasks waiting are dropped, which
        // answers them.
        const ThreadHeapHold heap;
        std::unique_lock lock(mutex_);
        if (!heap.held()) {
            --threads_;
            while (threads_ == 0 && !tasks_.empty()) {
                LaneTask dropped = std::move(tasks_.front());
                tasks_.pop_front();
                lock.unlock();
                dropped = nullptr;
                lock.lock();
            }
            return;
        }
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return !tasks_.empty(); });
            --idle_;
            LaneTask task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            // Tasks answer for themselves, also when they end by throwing
            // (their reply's guard answers as the task is dropped): this only
            // keeps the lane alive.
            try {
                task();
            } catch (...) {
            }
            task = nullptr;
            lock.lock();
        }
    }

    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<LaneTask> tasks_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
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

void start_main_lane() {
    // Whether the task ran, or was dropped unrun (its thread had no heap):
    // said without an allocation, unlike a broken promise.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable changed;
        int state = 0;  // 1 ran, -1 dropped
        void set(int s) {
            std::lock_guard lock(mutex);
            if (state == 0) state = s;
            changed.notify_all();
        }
    };
    struct Reporter {
        explicit Reporter(std::shared_ptr<Outcome> o) : outcome(std::move(o)) {}
        Reporter(const Reporter&) = delete;
        Reporter& operator=(const Reporter&) = delete;
        ~Reporter() { outcome->set(-1); }
        std::shared_ptr<Outcome> outcome;
    };
    auto outcome = std::make_shared<Outcome>();
    auto reporter = std::make_shared<Reporter>(outcome);
    run_on_main_lane([reporter = std::move(reporter)] { reporter->outcome->set(1); });
    std::unique_lock lock(outcome->mutex);
    outcome->changed.wait(lock, [&] { return outcome->state != 0; });
    if (outcome->state < 0) throw std::bad_alloc();
}

void run_on_blocking_pool(LaneTask task) { blocking_pool().push(std::move(task)); }

namespace {

// The solves' own thread: started by the first job and kept, as the worker
// pool's threads are, so that its stack and its heap's first segment are
// mapped once, and counted so (note_solve_thread_started). A thread per job
// left both behind as it ended (the C library keeps a thread's stack for the
// next, the allocator its segments), 40 MiB that read as taken until the
// next job's thread took them again. Jobs come one at a time; one queued
// while the last is finishing runs right after it.
class JobThread {
public:
    bool run(LaneTask task) {
        std::unique_lock lock(mutex_);
        tasks_.push_back(std::move(task));
        if (!started_) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::exception&) {
                tasks_.pop_back();
                return false;
            }
            started_ = true;
            note_solve_thread_started();
        }
        lock.unlock();
        ready_.notify_one();
        return true;
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return !tasks_.empty(); });
            LaneTask task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (...) {
            }
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<LaneTask> tasks_;
    bool started_ = false;
};

}  // namespace

bool start_job_thread(LaneTask task) {
    // Never destroyed: its thread may still run at exit.
    static JobThread* thread = new JobThread;
    try {
        return thread->run(std::move(task));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace tevlo
