// Test helper: caps the process's address space a little above what it maps
// now, so that the next large mapping (a thread's stack, a heap) fails. For
// death tests, which run it in a child process of their own.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace tevlo {

// The address space the process maps now, from /proc/self/status.
inline std::uint64_t mapped_bytes() {
    std::ifstream in("/proc/self/status");
    std::string key;
    std::uint64_t kib = 0;
    while (in >> key) {
        if (key == "VmSize:" && in >> kib) return kib * 1024;
    }
    return 0;
}

inline void leave_address_space_room(std::uint64_t bytes) {
    const rlimit r{mapped_bytes() + bytes, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &r);
}

}  // namespace tevlo
