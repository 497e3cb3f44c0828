// The traversal with the GPU offload (on whatever Vulkan device exists,
// lavapipe on machines without a GPU) against the same walk on the processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "flop/cfr_traverse.h"
#include "flop/gpu_compute.h"
#include "flop/scratch_arena.h"
#include "flop/traversal_counters.h"

namespace tevlo {
namespace {

// Per-combo values from one walk: one entry per hero combo and one per villain combo.
struct Values {
    std::vector<double> hero, villain;
};

// Builds fresh CFR storage and a fresh scratch arena on every call, so the processor run and the
// device run start from the same empty state. Passing null for both device pointers keeps every
// terminal on the processor.
Values walk_once(const engine_test::MiniSpot& s, const GpuContext* gpu, const GpuMatrixSet* set) {
    const GameTree& tree = s.tree.tree;
    CfrStorage st = new_cfr_storage(tree.nodes, s.hero.size(), s.villain.size());
    Values v{std::vector<double>(s.hero.size()), std::vector<double>(s.villain.size())};
    ScratchArena arena = new_scratch_arena();
    cfr_traverse(0, tree, s.flop_matrix.hero_weights, s.flop_matrix.villain_weights, v.hero, v.villain,
                 s.runout_matrices, s.rivers_per_turn, s.flop_matrix, s.turn_matrices, st, 1, 0, {}, false, arena,
                 gpu, set);
    return v;
}

TEST(GpuTraverse, TerminalsOffloadAboveTheThresholdAndAgreeWithTheProcessor) {
    // Output printed while the device opens is captured and thrown away, so it stays out of the
    // test log.
    testing::internal::CaptureStdout();
    GpuContextPtr ctx = open_gpu_device(GpuAdapterPolicy::AnyDevice);
    testing::internal::GetCapturedStdout();
    if (!ctx) GTEST_SKIP() << "no Vulkan device on this machine (install mesa-vulkan-drivers for lavapipe)";

    const std::vector<std::string> rivers{"3s", "Ah"};
    struct Case {
        const char* name;
        engine_test::MiniSpot spot;
        std::size_t runouts_uploaded;  // the rest of the runouts have no device copy
        bool expect_gpu, expect_cpu;
    };
    std::vector<Case> cases;
    // 190 x 276 combos, three turn cards walked in parallel.
    cases.push_back({"wide ranges, every board uploaded",
                     engine_test::make_mini_spot({"Ks", "7h", "2d"}, {"9c", "5d", "4h"}, {rivers, rivers, rivers},
                                                 engine_test::hand_texts_of_ranks("AQJT9"),
                                                 engine_test::hand_texts_of_ranks("AQJT98"), 10, 20, {0.5}, {0.5},
                                                 {1.0}),
                     6, true, false});
    // There are three turns with two rivers each, which makes 6 runouts. Uploading only 4 covers
    // the first two turns, so the last turn's 2 runouts have no device copy and must fall back to
    // the processor.
    cases.push_back({"wide ranges, last turn's runouts missing",
                     engine_test::make_mini_spot({"Ks", "7h", "2d"}, {"9c", "5d", "4h"}, {rivers, rivers, rivers},
                                                 engine_test::hand_texts_of_ranks("AQJT9"),
                                                 engine_test::hand_texts_of_ranks("AQJT98"), 10, 20, {0.5}, {0.5},
                                                 {1.0}),
                     4, true, true});
    // 6 x 6 combos: at most 2500 pairs stays on the processor.
    cases.push_back({"small ranges", engine_test::tiny_flop_spot(), 4, false, true});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine_test::MiniSpot& s = c.spot;
        testing::internal::CaptureStdout();
        // Only the first runouts_uploaded matrices go to the device.
        const std::span<const EquityMatrix> runouts(s.runout_matrices.data(), c.runouts_uploaded);
        std::unique_ptr<GpuMatrixSet> set = preupload_gpu_matrices(*ctx, runouts, s.turn_matrices, s.flop_matrix);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(set, nullptr);

        // The processor result is the reference. The counters are read only around the device
        // walk, so the tallies count just that walk's terminals.
        const Values cpu = walk_once(s, nullptr, nullptr);
        const CounterTally before = read_traversal_counters();
        const Values gpu = walk_once(s, ctx.get(), set.get());
        const CounterTally after = read_traversal_counters();
        EXPECT_EQ(after.gpu > before.gpu, c.expect_gpu);
        // Both the cpu and the dense counters count terminals evaluated on the processor.
        EXPECT_EQ(after.cpu + after.dense > before.cpu + before.dense, c.expect_cpu);

        // The scale starts at 1, so the tolerance is an absolute 1e-4 when all values are small
        // and relative to the largest value otherwise. For example, a largest |value| of 50 gives
        // a tolerance of 0.005.
        double scale = 1.0;
        for (double x : cpu.hero) scale = std::max(scale, std::fabs(x));
        for (double x : cpu.villain) scale = std::max(scale, std::fabs(x));
        // Streaming the index makes a failure name the combo that diverged.
        for (std::size_t i = 0; i < cpu.hero.size(); ++i) ASSERT_NEAR(gpu.hero[i], cpu.hero[i], 1e-4 * scale) << i;
        for (std::size_t j = 0; j < cpu.villain.size(); ++j)
            ASSERT_NEAR(gpu.villain[j], cpu.villain[j], 1e-4 * scale) << j;
    }
}

}  // namespace
}  // namespace tevlo
