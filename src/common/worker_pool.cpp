#include "common/worker_pool.h"

#include <algorithm>

#include <tbb/info.h>

namespace tevlo {

std::size_t worker_pool_size() {
    static const std::size_t size = [] {
        const int cores = tbb::info::default_concurrency();
        return static_cast<std::size_t>(std::max(1, cores - 1));
    }();
    return size;
}

tbb::task_arena& worker_arena() {
    // Function-local static: initialised once, thread-safe. The arena itself
    // spins up its threads lazily on the first execute().
    static tbb::task_arena arena(static_cast<int>(worker_pool_size()));
    return arena;
}

}  // namespace tevlo
