// The CFR iteration and the discounted traversal with the GPU taking the
// terminals (on whatever Vulkan device the machine has: lavapipe without a
// GPU) against the same walks on the processor, with the matrix set the flop
// solve builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine_spots.h"
#include "flop/cfr_plus/cfr_walk.h"
#include "flop/gpu/context_matrices.h"
#include "flop/discounted/discounted_walk.h"
#include "flop/gpu/gpu_compute.h"
#include "flop/engine/traversal_counters.h"

namespace tevlo {
namespace {

void expect_tables_close(const CfrTables& gpu, const CfrTables& cpu) {
    for (bool hero : {true, false})
        for (std::uint8_t l = 0; l < 3; ++l) {
            SCOPED_TRACE(testing::Message() << (hero ? "hero" : "villain") << " level " << int(l));
            const auto& g = gpu.side(hero).regret[l];
            const auto& c = cpu.side(hero).regret[l];
            ASSERT_EQ(g.size(), c.size());
            float scale = 1.0f;
            for (float x : c) scale = std::max(scale, std::fabs(x));
            for (std::size_t k = 0; k < g.size(); ++k) ASSERT_NEAR(g[k], c[k], 1e-4f * scale) << k;
        }
}

TEST(GpuWalk, TerminalsOffloadAboveTheThresholdAndAgreeWithTheProcessor) {
    testing::internal::CaptureStdout();
    GpuContextPtr gpu = open_gpu_device(GpuAdapterPolicy::AnyDevice);
    testing::internal::GetCapturedStdout();
    if (!gpu) GTEST_SKIP() << "no Vulkan device on this machine (install mesa-vulkan-drivers for lavapipe)";

    std::vector<std::string> villain = engine_test::hand_texts_of_ranks("T98");
    villain.resize(40);
    struct Case {
        const char* name;
        engine_test::Ranges ranges;
        std::size_t runouts_uploaded;  // of the 49 x 48; the rest have no device copy
        bool expect_gpu;
        std::optional<bool> expect_cpu;
    };
    const std::vector<Case> cases = {
        // 66 x 40 combos: every board uploaded, and every terminal goes to the
        // device, also where the dealt cards leave fewer live pairs.
        {"wide ranges, every board uploaded", {engine_test::hand_texts_of_ranks("AQJ"), villain}, 49 * 48, true, false},
        {"wide ranges, the last turn cards' runouts missing",
         {engine_test::hand_texts_of_ranks("AQJ"), villain},
         40 * 48,
         true,
         true},
        // At most 2500 pairs stays on the processor.
        {"small ranges", {{"AcAd", "KdQc", "7c7d", "JcTc"}, {"KhKc", "AsKc", "8c8d"}}, 49 * 48, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto on_gpu = engine_test::flop_spot({"Ks", "7h", "2d"}, c.ranges, 10, 5, {0.5}, {0.5}, {1.0});
        auto on_cpu = engine_test::flop_spot({"Ks", "7h", "2d"}, c.ranges, 10, 5, {0.5}, {0.5}, {1.0});
        const ContextMatrices m = build_context_matrices(on_gpu->deals);
        ASSERT_EQ(m.second.size(), 49u * 48u);
        testing::internal::CaptureStdout();
        const std::unique_ptr<GpuMatrixSet> set = preupload_gpu_matrices(
            *gpu, std::span<const EquityMatrix>(m.second).first(c.runouts_uploaded), m.first, m.root);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(set, nullptr);

        const CounterTally before = read_traversal_counters();
        for (std::uint64_t t = 1; t <= 2; ++t) {
            CfrIteration it{t, 0, true};
            it.gpu = gpu.get();
            it.gpu_matrices = set.get();
            cfr_iteration(on_gpu->engine(), on_gpu->tables, it);
        }
        const CounterTally after = read_traversal_counters();
        EXPECT_EQ(after.gpu > before.gpu, c.expect_gpu);
        if (c.expect_cpu) {
            EXPECT_EQ(after.cpu > before.cpu, *c.expect_cpu);
        }
        for (std::uint64_t t = 1; t <= 2; ++t) cfr_iteration(on_cpu->engine(), on_cpu->tables, CfrIteration{t, 0, true});
        expect_tables_close(on_gpu->tables, on_cpu->tables);

        // The discounted traversal sends its own side's terminals the same way.
        const auto per_line = [&] {
            return engine_test::with_storage(engine_test::flop_spot({"Ks", "7h", "2d"}, c.ranges, 10, 5, {0.5}, {0.5},
                                                                    {1.0}, StateSharing::PerLine),
                                             TableStorage::Single);
        };
        auto d_gpu = per_line(), d_cpu = per_line();
        const CounterTally d_before = read_traversal_counters();
        for (bool hero : {true, false}) {
            DiscountedTraversal step{hero, 0.9f, 0.4f, true, 0.5f};
            discounted_traversal(d_cpu->engine(), d_cpu->tables, step);
            step.gpu = gpu.get();
            step.gpu_matrices = set.get();
            discounted_traversal(d_gpu->engine(), d_gpu->tables, step);
        }
        EXPECT_EQ(read_traversal_counters().gpu > d_before.gpu, c.expect_gpu);
        expect_tables_close(d_gpu->tables, d_cpu->tables);
    }
}

// The set-up uploads the matrices from 2500 hero x villain combos on; the
// traversal sends terminals to the device only above that, whatever the live
// pairs of a node.
TEST(GpuDispatchRule, SolveSizeAgainstTheThreshold) {
    struct Case {
        std::uint64_t h, v;
        bool uploads, takes_terminals;
    };
    const Case cases[] = {
        {49, 51, false, false},  // 2499
        {50, 50, true, false},   // 2500
        {41, 61, true, true},    // 2501
        {1, 2500, true, false},
        {2501, 1, true, true},
        {0, 100000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " x " << c.v);
        EXPECT_EQ(gpu_preupload_wanted(c.h, c.v), c.uploads);
        EXPECT_EQ(gpu_takes_terminals(c.h, c.v), c.takes_terminals);
    }
}

}  // namespace
}  // namespace tevlo
