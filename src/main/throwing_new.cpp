// The program's operator new and delete, on mimalloc. The linked mimalloc's
// own operator new never sees a new-handler (its library binds the lookup to
// a stub of its own) and calls abort() when memory runs out; these follow the
// standard instead: ask the new-handler, if any, then throw std::bad_alloc,
// which every solve catches and reports.
//
// Built with TEVLO_SYSTEM_MALLOC (sanitizer builds) they sit on the system
// malloc, which the sanitizers watch, and still throw. Built with
// TEVLO_ALLOCATION_FAULTS (the tests' copy) they also fail an allocation, or
// hold back a free, where a test asks (allocation_faults.h).
#include <cstddef>
#include <new>

#include "common/memory_info.h"

#ifdef TEVLO_ALLOCATION_FAULTS
#include <atomic>
#include <chrono>
#include <thread>

#include "allocation_faults.h"
#endif

#ifdef TEVLO_SYSTEM_MALLOC
#include <malloc.h>

#include <cstdlib>
#else
#include <mimalloc.h>
#endif

namespace {

#ifdef TEVLO_SYSTEM_MALLOC
void* raw_malloc(std::size_t n) { return std::malloc(n ? n : 1); }
void* raw_malloc_aligned(std::size_t n, std::size_t al) {
    void* p = nullptr;
    return ::posix_memalign(&p, al < sizeof(void*) ? sizeof(void*) : al, n ? n : 1) == 0 ? p : nullptr;
}
void raw_free(void* p) { std::free(p); }
#else
void* raw_malloc(std::size_t n) { return mi_malloc(n); }
void* raw_malloc_aligned(std::size_t n, std::size_t al) { return mi_malloc_aligned(n, al); }
void raw_free(void* p) { mi_free(p); }
#endif

#ifdef TEVLO_ALLOCATION_FAULTS
// The thread that asked for the faults, which they spare.
std::atomic<std::thread::id> test_thread{};
std::atomic<bool> failing_off_thread{false};
// Allocations on this thread before one fails; -1: none is to fail.
thread_local std::ptrdiff_t fail_in = -1;
std::atomic<std::size_t> failures{0};
std::atomic<const void*> held_back{nullptr};
std::atomic<bool> free_waits{false};

// Whether this allocation fails as when memory runs out.
bool fault() {
    bool fail = fail_in >= 0 && fail_in-- == 0;
    if (!fail && failing_off_thread.load(std::memory_order_relaxed))
        fail = std::this_thread::get_id() != test_thread.load();
    if (fail) ++failures;
    return fail;
}

void wait_if_held_back(const void* p) {
    if (p == nullptr || held_back.load(std::memory_order_relaxed) != p) return;
    if (std::this_thread::get_id() == test_thread.load()) return;
    free_waits = true;
    while (held_back.load() == p) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    free_waits = false;
}
#else
constexpr bool fault() { return false; }
constexpr void wait_if_held_back(const void*) {}
#endif

void* allocate(std::size_t n) {
    for (;;) {
        if (void* p = fault() ? nullptr : raw_malloc(n)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocate_aligned(std::size_t n, std::align_val_t al) {
    for (;;) {
        if (void* p = fault() ? nullptr : raw_malloc_aligned(n, static_cast<std::size_t>(al))) return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

template <class Fn>
void* or_null(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (...) {
        return nullptr;
    }
}

void release(void* p) noexcept {
    wait_if_held_back(p);
    raw_free(p);
}

}  // namespace

namespace tevlo {

// mimalloc keeps freed segments for reuse (reserved address space under a
// limit); a forced collection unmaps those it can. It collects through the
// calling thread's heap, which a thread that has not allocated yet (a job
// thread that begins by letting a kept result go) does not have: without
// it the collection does nothing. The system malloc gives back the top of
// its heaps.
void return_freed_memory() noexcept {
#ifdef TEVLO_SYSTEM_MALLOC
    ::malloc_trim(0);
#else
    mi_thread_init();
    mi_collect(true);
#endif
}

}  // namespace tevlo

#ifdef TEVLO_ALLOCATION_FAULTS
namespace tevlo {

void fail_allocations_off_this_thread() {
    test_thread = std::this_thread::get_id();
    failing_off_thread = true;
}

void fail_allocation_on_this_thread_after(std::size_t n) { fail_in = static_cast<std::ptrdiff_t>(n); }

void stop_failing_allocations() {
    failing_off_thread = false;
    fail_in = -1;
}

std::size_t failed_allocations() { return failures; }

void hold_back_free_of(const void* p) {
    test_thread = std::this_thread::get_id();
    held_back = p;
}

bool held_back_free_waits() { return free_waits; }

void let_held_back_free_go() { held_back = nullptr; }

}  // namespace tevlo
#endif

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return or_null([n] { return allocate(n); });
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return or_null([n] { return allocate(n); });
}
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    return or_null([n, al] { return allocate_aligned(n, al); });
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    return or_null([n, al] { return allocate_aligned(n, al); });
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
