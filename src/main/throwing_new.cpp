// The program's operator new and delete, on mimalloc. The linked mimalloc's
// own operator new never sees a new-handler (its library binds the lookup to
// a stub of its own) and calls abort() when memory runs out; these follow the
// standard instead: ask the new-handler, if any, then throw std::bad_alloc,
// which every solve catches and reports.
#include <cstddef>
#include <new>

#include <mimalloc.h>

namespace {

void* allocate(std::size_t n) {
    for (;;) {
        if (void* p = mi_malloc(n)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocate_aligned(std::size_t n, std::align_val_t al) {
    for (;;) {
        if (void* p = mi_malloc_aligned(n, static_cast<std::size_t>(al))) return p;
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

void operator delete(void* p) noexcept { mi_free(p); }
void operator delete[](void* p) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
