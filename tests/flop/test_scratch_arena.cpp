#include <gtest/gtest.h>

#include <vector>

#include "flop/engine/scratch_arena.h"

namespace tevlo {
namespace {

TEST(ScratchArena, SlicesAreZeroedAndReusedAfterReset) {
    ScratchArena a = new_scratch_arena(16);
    const ScratchMark m = scratch_mark(a);
    std::span<double> x = scratch_take(a, 6);
    for (double& e : x) e = 7.0;
    std::span<float> f = scratch_take_f32(a, 5);  // 3 cells
    EXPECT_EQ(f.size(), 5u);
    EXPECT_EQ(a.used, 9u);
    for (float e : f) EXPECT_EQ(e, 0.0f);
    scratch_reset(a, m);
    std::span<double> y = scratch_take(a, 6);
    EXPECT_EQ(y.data(), x.data());
    for (double e : y) EXPECT_EQ(e, 0.0);
}

TEST(ScratchArena, GrowsWithoutMovingEarlierSlices) {
    ScratchArena a = new_scratch_arena(8);
    std::span<double> first = scratch_take(a, 6);
    for (double& e : first) e = 1.0;
    // Does not fit in the 2 cells left: a further block at least this large.
    std::span<double> big = scratch_take(a, 20);
    for (double& e : big) e = 2.0;
    for (double e : first) EXPECT_EQ(e, 1.0);
    EXPECT_EQ(big.size(), 20u);
    const bool overlap = big.data() < first.data() + first.size() && first.data() < big.data() + big.size();
    EXPECT_FALSE(overlap);

    // After a reset to before the growth, the larger block is used again.
    scratch_reset(a, {0, 6});
    std::span<double> again = scratch_take(a, 10);
    EXPECT_EQ(again.data(), big.data());
}

}  // namespace
}  // namespace tevlo
