#include "common/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <tbb/info.h>

#include "common/memory_info.h"

namespace tevlo {
namespace {

std::atomic<bool> threads_started{false};

tbb::task_arena& arena_object() {
    static tbb::task_arena arena(static_cast<int>(worker_pool_size()));
    return arena;
}

// The block each thread of the pool keeps: the allocator then keeps the
// thread's own segment, so the thread's small allocations need no new room.
thread_local void* kept_block = nullptr;

// Takes the calling thread's kept block, once. A function of its own, never
// inlined and (storing what it took) never a tail call, so that it is a frame
// of that allocation's stack and of no other one: the leak check's
// suppression names it (scripts/lsan-suppressions.txt) and still sees any
// other allocation made while the slots are filled.
[[gnu::noinline]] void keep_thread_block() {
    if (!kept_block) kept_block = ::operator new(16, std::nothrow);
}

tbb::task_arena& every_core_object() {
    static tbb::task_arena arena(static_cast<int>(worker_pool_size()) + 1);
    return arena;
}

// Has every slot of the arena taken by a thread at once, so that the thread
// library starts the threads it needs now.
void fill_slots(tbb::task_arena& arena) {
    const int slots = arena.max_concurrency();
    std::atomic<int> arrived{0};
    // Each slot waits for the others, so that every thread takes one; a
    // thread that does not come within the deadline is not waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    arena.execute([&] {
        tbb::parallel_for(
            0, slots,
            [&](int) {
                keep_thread_block();
                arrived.fetch_add(1);
                while (arrived.load() < slots && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            },
            tbb::simple_partitioner());
    });
}

// Starts every thread of the pool's arena and of the wider one at once (the
// wider arena needs one thread more). Left to the first loops, the thread
// library starts them from one another, and one that cannot be started there
// ends the process; here room for them all is made sure of first, and a want
// of it is a std::bad_alloc for the caller.
void start_threads() {
    if (!threads_fit(0)) throw std::bad_alloc();
    fill_slots(arena_object());
    fill_slots(every_core_object());
    threads_started.store(true, std::memory_order_release);
}

}  // namespace

std::size_t worker_pool_size() {
    static const std::size_t size = [] {
        const int cores = tbb::info::default_concurrency();
        return static_cast<std::size_t>(std::max(1, cores - 1));
    }();
    return size;
}

std::string worker_pool_description(std::size_t threads, int cores) {
    const auto plural = [](std::size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); };
    std::string text = plural(threads, "thread") + " on " + plural(static_cast<std::size_t>(std::max(cores, 1)), "core") +
                       " the process may run on";
    if (cores > static_cast<int>(threads)) return text + " (" + plural(cores - threads, "core") + " left to the system and the window)";
    return text + " (none left to the system and the window)";
}

std::string worker_pool_description() {
    return worker_pool_description(worker_pool_size(), tbb::info::default_concurrency());
}

bool worker_pool_started() { return threads_started.load(std::memory_order_acquire); }

tbb::task_arena& every_core_arena() {
    // Its threads start with the pool's (with their room made sure of).
    worker_arena();
    return every_core_object();
}

tbb::task_arena& worker_arena() {
    // Function-local static: initialised once, thread-safe.
    tbb::task_arena& arena = arena_object();
    if (!worker_pool_started()) {
        static std::mutex starting;
        std::lock_guard lock(starting);
        if (!worker_pool_started()) start_threads();
    }
    return arena;
}

}  // namespace tevlo
