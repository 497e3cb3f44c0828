// The program's operator new and delete, on mimalloc. The linked mimalloc's
// own operator new never sees a new-handler (its library binds the lookup to
// a stub of its own) and calls abort() when memory runs out; these follow the
// standard instead: ask the new-handler, if any, then throw std::bad_alloc,
// which every solve catches and reports.
//
// Built with TEVLO_SYSTEM_MALLOC (sanitizer builds) they sit on the system
// malloc, which the sanitizers watch, and still throw.
#include <cstddef>
#include <new>

#ifdef TEVLO_SYSTEM_MALLOC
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

void* allocate(std::size_t n) {
    for (;;) {
        if (void* p = raw_malloc(n)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocate_aligned(std::size_t n, std::align_val_t al) {
    for (;;) {
        if (void* p = raw_malloc_aligned(n, static_cast<std::size_t>(al))) return p;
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

}  // namespace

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

void operator delete(void* p) noexcept { raw_free(p); }
void operator delete[](void* p) noexcept { raw_free(p); }
void operator delete(void* p, std::size_t) noexcept { raw_free(p); }
void operator delete[](void* p, std::size_t) noexcept { raw_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { raw_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { raw_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { raw_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { raw_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { raw_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { raw_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { raw_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { raw_free(p); }
