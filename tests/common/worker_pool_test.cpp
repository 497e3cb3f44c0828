#include "common/worker_pool.h"

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "address_space.h"

namespace tevlo {
namespace {

// In a fresh process: the first loop with room for nothing more mapped. 0
// when it threw std::bad_alloc and started no thread.
int first_loop_without_room() {
    leave_address_space_room(std::uint64_t{8} << 20);
    try {
        parallel_for(0, 1000, [](std::size_t) {});
        return 2;
    } catch (const std::bad_alloc&) {
        return worker_pool_started() ? 3 : 0;
    }
}

// Started from one another by the thread library, threads that cannot be
// made there would end the process; the pool starts them itself and says
// when there is no room.
TEST(WorkerPoolDeathTest, WithoutRoomForItsThreadsTheFirstLoopThrowsBadAlloc) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(first_loop_without_room()), ::testing::ExitedWithCode(0), "");
}

TEST(WorkerPool, SizeIsAtLeastOne) { EXPECT_GE(worker_pool_size(), 1u); }

// The console line says how many of the cores the process may run on the
// pool leaves free: none where it runs on every one (a mask of one core).
TEST(WorkerPool, DescriptionSaysWhatIsLeftFree) {
    struct Case {
        std::size_t threads;
        int cores;
        const char* text;
    };
    const Case cases[] = {
        {7, 8, "7 threads on 8 cores the process may run on (1 core left to the system and the window)"},
        {1, 2, "1 thread on 2 cores the process may run on (1 core left to the system and the window)"},
        {1, 1, "1 thread on 1 core the process may run on (none left to the system and the window)"},
    };
    for (const Case& c : cases) EXPECT_EQ(worker_pool_description(c.threads, c.cores), c.text) << c.cores << " cores";
    EXPECT_NE(worker_pool_description().find(std::to_string(worker_pool_size()) + " thread"), std::string::npos);
}

TEST(WorkerPool, ForVisitsEveryIndexOnce) {
    std::vector<std::atomic<int>> hits(10007);
    parallel_for(3, hits.size(), [&](std::size_t i) { hits[i].fetch_add(1); });
    for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].load(), i < 3 ? 0 : 1) << i;
    parallel_for(5, 5, [&](std::size_t) { FAIL(); });
}

TEST(WorkerPool, RangesCoverEverythingWithinGrain) {
    std::vector<int> hits(1000, 0);
    std::atomic<bool> too_long{false};
    parallel_for_ranges(0, hits.size(), 64, [&](std::size_t lo, std::size_t hi) {
        if (hi - lo > 64) too_long = true;
        for (std::size_t i = lo; i < hi; ++i) ++hits[i];
    });
    EXPECT_FALSE(too_long);
    EXPECT_EQ(std::accumulate(hits.begin(), hits.end(), 0), 1000);
    EXPECT_EQ(*std::min_element(hits.begin(), hits.end()), 1);
}

TEST(WorkerPool, MapKeepsOrderAndNests) {
    const auto rows = parallel_map<std::vector<std::size_t>>(50, [](std::size_t i) {
        return parallel_map<std::size_t>(i, [i](std::size_t j) { return i * 100 + j; });
    });
    ASSERT_EQ(rows.size(), 50u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), i);
        for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(rows[i][j], i * 100 + j);
    }
}

TEST(WorkerPool, ExceptionReachesCaller) {
    EXPECT_THROW(parallel_for(0, 100,
                              [](std::size_t i) {
                                  if (i == 42) throw std::runtime_error("boom");
                              }),
                 std::runtime_error);
    // The pool stays usable afterwards.
    const auto v = parallel_map<int>(4, [](std::size_t i) { return static_cast<int>(i); });
    EXPECT_EQ(v, (std::vector<int>{0, 1, 2, 3}));
}

TEST(WorkerPool, CallersFromSeveralThreadsAllFinish) {
    std::vector<long> sums(4, 0);
    std::vector<std::thread> callers;
    for (std::size_t t = 0; t < sums.size(); ++t) {
        callers.emplace_back([&, t] {
            const auto v = parallel_map<long>(1000, [](std::size_t i) { return static_cast<long>(i); });
            sums[t] = std::accumulate(v.begin(), v.end(), 0L);
        });
    }
    for (auto& c : callers) c.join();
    for (long s : sums) EXPECT_EQ(s, 999L * 1000 / 2);
}

}  // namespace
}  // namespace tevlo
