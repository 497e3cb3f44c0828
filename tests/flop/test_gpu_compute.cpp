// The GPU dual-dot offload, run on whatever Vulkan device the machine has
// (lavapipe on machines without a GPU), compared with double-precision
// products on the processor.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <vulkan/vulkan_core.h>

#include "flop/gpu/gpu_compute.h"
#include "river/equity_matrix.h"

namespace tevlo {
namespace {

// Random showdown-shaped matrix: shares 0 / 0.5 / 1, about a tenth blocked.
EquityMatrix random_matrix(std::size_t h, std::size_t v, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<float> shares(h * v);
    std::vector<std::uint8_t> blocked(h * v);
    for (std::size_t i = 0; i < h * v; ++i) {
        shares[i] = static_cast<float>(rng() % 3) * 0.5f;
        blocked[i] = rng() % 10 == 0 ? 1 : 0;
    }
    std::vector<double> hw(h, 1.0), vw(v, 1.0);
    return assemble_equity_matrix(h, v, shares, blocked, hw, vw);
}

// A matrix with the given hero-major equity rows and no blocked pairs.
EquityMatrix matrix_from_rows(std::size_t h, std::size_t v, const std::vector<float>& equity) {
    EquityMatrix m;
    m.hero_count = h;
    m.villain_count = v;
    m.equity = equity;
    m.overlap.assign(h * v, 1.0f);
    m.equity_t.resize(h * v);
    m.overlap_t.assign(h * v, 1.0f);
    for (std::size_t i = 0; i < h; ++i)
        for (std::size_t j = 0; j < v; ++j) m.equity_t[j * h + i] = equity[i * v + j];
    return m;
}

std::vector<double> random_reach(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> r(n);
    for (double& x : r) x = u(rng);
    return r;
}

// Row sums in double precision and a bound on their single-precision error.
void reference(const std::vector<float>& a, std::size_t rows, std::size_t cols, const std::vector<double>& reach,
               std::vector<double>& out, std::vector<double>& tol) {
    out.assign(rows, 0.0);
    tol.assign(rows, 0.0);
    for (std::size_t r = 0; r < rows; ++r) {
        double mag = 0.0;
        for (std::size_t c = 0; c < cols; ++c) {
            out[r] += static_cast<double>(a[r * cols + c]) * reach[c];
            mag += std::fabs(static_cast<double>(a[r * cols + c]) * reach[c]);
        }
        tol[r] = 1e-5 * mag + 1e-6;
    }
}

// One side on the device against the processor products.
void expect_side_matches(const GpuContext& ctx, const GpuMatrixSide& side, const std::vector<float>& equity,
                         const std::vector<float>& overlap, const std::vector<double>& reach) {
    const std::size_t rows = side.n_rows, cols = side.n_cols;
    std::vector<double> eq(rows, -1.0), ol(rows, -1.0), want_eq, want_ol, tol_eq, tol_ol;
    ASSERT_TRUE(gpu_dual_dot(ctx, side, reach, eq, ol));
    reference(equity, rows, cols, reach, want_eq, tol_eq);
    reference(overlap, rows, cols, reach, want_ol, tol_ol);
    for (std::size_t r = 0; r < rows; ++r) {
        ASSERT_NEAR(eq[r], want_eq[r], tol_eq[r]) << "row " << r;
        ASSERT_NEAR(ol[r], want_ol[r], tol_ol[r]) << "row " << r;
    }
}

// Both sides of `m`: hero rows against a villain reach, villain rows against
// a hero reach.
void expect_matches_cpu(const GpuContext& ctx, const GpuMatrix& g, const EquityMatrix& m, std::uint32_t seed) {
    {
        SCOPED_TRACE("hero side");
        expect_side_matches(ctx, g.hero_rows, m.equity, m.overlap, random_reach(m.villain_count, seed));
    }
    {
        SCOPED_TRACE("villain side");
        expect_side_matches(ctx, g.villain_rows, m.equity_t, m.overlap_t, random_reach(m.hero_count, seed + 1));
    }
}

bool any_vulkan_device(bool& discrete) {
    discrete = false;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return false;
    std::uint32_t n = 0;
    vkEnumeratePhysicalDevices(instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    if (n > 0) vkEnumeratePhysicalDevices(instance, &n, devices.data());
    for (std::uint32_t i = 0; i < n; ++i) {
        VkPhysicalDeviceProperties p{};
        vkGetPhysicalDeviceProperties(devices[i], &p);
        if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) discrete = true;
    }
    vkDestroyInstance(instance, nullptr);
    return n > 0;
}

GpuContextPtr open_any_device() {
    testing::internal::CaptureStdout();
    GpuContextPtr ctx = open_gpu_device(GpuAdapterPolicy::AnyDevice);
    testing::internal::GetCapturedStdout();
    return ctx;
}

#define SKIP_WITHOUT_DEVICE(ctx) \
    if (!(ctx)) GTEST_SKIP() << "no Vulkan device on this machine (install mesa-vulkan-drivers for lavapipe)"

TEST(GpuShapes, WorkgroupsCoverEveryRowInGroupsOf64) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases{
        {1, 1}, {63, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}, {1326, 21}, {0xFFFFFFFFu, 67108864u}};
    for (const auto& [rows, groups] : cases) EXPECT_EQ(gpu_workgroup_count(rows), groups) << rows << " rows";
}

TEST(GpuShapes, PreuploadSizeOfAFullFlopSolve) {
    // 2352 runouts, 49 turns and the root of 300 x 200 combos.
    EXPECT_EQ(fmt::format("{:.1f}", gpu_preupload_megabytes(2352 + 49 + 1, 300, 200)), "2199.1");
}

TEST(GpuDevice, NormalOpenTakesOnlyADiscreteGpu) {
    bool discrete = false;
    if (!any_vulkan_device(discrete)) GTEST_SKIP() << "no Vulkan device on this machine";
    testing::internal::CaptureStdout();
    GpuContextPtr ctx = open_gpu_device();
    const std::string out = testing::internal::GetCapturedStdout();
    if (!may_hold_a_gpu()) {
        // No display controller on the bus: the drivers are not even loaded.
        EXPECT_EQ(ctx, nullptr);
        EXPECT_EQ(out.find("[GPU] Found: "), std::string::npos) << out;
        return;
    }
    EXPECT_NE(out.find("[GPU] Found: "), std::string::npos) << out;
    if (discrete) {
        EXPECT_NE(ctx, nullptr);
        EXPECT_NE(out.find("   [GPU] Discrete GPU detected, enabling GPU acceleration\n"), std::string::npos);
        EXPECT_NE(out.find("   [GPU] Dispatch threshold: h×v > 2500\n"), std::string::npos);
    } else {
        EXPECT_EQ(ctx, nullptr);
        EXPECT_NE(out.find(" (Vulkan) (integrated/other) — CPU path is faster\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Pipeline compiled"), std::string::npos) << out;
    }
}

class GpuDualDot : public testing::Test {
protected:
    static void SetUpTestSuite() { ctx_ = open_any_device().release(); }
    static void TearDownTestSuite() {
        GpuContextDeleter{}(ctx_);
        ctx_ = nullptr;
    }
    static GpuContext* ctx_;
};
GpuContext* GpuDualDot::ctx_ = nullptr;

TEST_F(GpuDualDot, MatchesProcessorProductsOnRandomMatrices) {
    SKIP_WITHOUT_DEVICE(ctx_);
    // Odd shapes exercise the tail columns and a partly filled last workgroup;
    // the large ones outgrow the initial work buffers.
    const std::vector<std::pair<std::size_t, std::size_t>> shapes{
        {1, 1}, {1, 5}, {64, 7}, {65, 64}, {130, 6}, {300, 200}, {3, 1000}, {1081, 1326}};
    std::uint32_t seed = 1;
    for (const auto& [h, v] : shapes) {
        SCOPED_TRACE(fmt::format("{} x {}", h, v));
        const EquityMatrix m = random_matrix(h, v, seed);
        GpuMatrix g;
        ASSERT_TRUE(upload_gpu_matrix(*ctx_, m, g));
        EXPECT_EQ(g.hero_rows.n_rows, h);
        EXPECT_EQ(g.hero_rows.n_cols, v);
        EXPECT_EQ(g.villain_rows.n_rows, v);
        EXPECT_EQ(g.villain_rows.n_cols, h);
        expect_matches_cpu(*ctx_, g, m, seed);
        seed += 7;
    }
}

TEST_F(GpuDualDot, FourPartialSumsWithTheTailInTheFirst) {
    SKIP_WITHOUT_DEVICE(ctx_);
    // Summed column by column in single precision, the 1s next to 1e8 would
    // be lost; in four lanes only the ones that follow the -1e8 in lane 0
    // survive there, the other lanes keep theirs.
    struct Case {
        std::vector<float> row;
        double want;
    };
    const std::vector<Case> cases{
        {{1e8f, 1, 1, 1, -1e8f, 1}, 4.0},        // 6 columns: 4 and 5 into lane 0
        {{1e8f, 1, 1, 1, -1e8f, 1, 1}, 5.0},     // 7 columns: one step and three tail columns
        {{1e8f, 1, 1, 1, -1e8f, 1, 1, 1}, 6.0},  // 8 columns: two full steps, no tail
    };
    for (const Case& c : cases) {
        const std::size_t v = c.row.size();
        SCOPED_TRACE(fmt::format("{} columns", v));
        const EquityMatrix m = matrix_from_rows(1, v, c.row);
        GpuMatrix g;
        ASSERT_TRUE(upload_gpu_matrix(*ctx_, m, g));
        const std::vector<double> reach(v, 1.0);
        std::vector<double> eq(1), ol(1);
        ASSERT_TRUE(gpu_dual_dot(*ctx_, g.hero_rows, reach, eq, ol));
        EXPECT_EQ(eq[0], c.want);
        EXPECT_EQ(ol[0], static_cast<double>(v));
    }
}

TEST_F(GpuDualDot, OverlapOnlyAndRejectedShapes) {
    SKIP_WITHOUT_DEVICE(ctx_);
    const EquityMatrix m = random_matrix(70, 90, 5);
    GpuMatrix g;
    ASSERT_TRUE(upload_gpu_matrix(*ctx_, m, g));
    const std::vector<double> reach = random_reach(90, 6);

    // A fold needs only the overlap sums.
    std::vector<double> ol(70), full_eq(70), full_ol(70);
    ASSERT_TRUE(gpu_dual_dot(*ctx_, g.hero_rows, reach, {}, ol));
    ASSERT_TRUE(gpu_dual_dot(*ctx_, g.hero_rows, reach, full_eq, full_ol));
    EXPECT_EQ(ol, full_ol);

    // Wrong lengths are refused without touching the device...
    std::vector<double> short_out(69), eq(70);
    const std::vector<double> short_reach(89, 1.0);
    EXPECT_FALSE(gpu_dual_dot(*ctx_, g.hero_rows, short_reach, eq, ol));
    EXPECT_FALSE(gpu_dual_dot(*ctx_, g.hero_rows, reach, short_out, ol));
    EXPECT_FALSE(gpu_dual_dot(*ctx_, g.hero_rows, reach, eq, short_out));
    EXPECT_FALSE(gpu_dual_dot(*ctx_, GpuMatrixSide{}, {}, {}, {}));
    // A side claiming more rows than its buffers hold is not dispatched.
    GpuMatrix tall;
    ASSERT_TRUE(upload_gpu_matrix(*ctx_, m, tall));
    tall.hero_rows.n_rows = 71;
    std::vector<double> eq71(71), ol71(71);
    EXPECT_FALSE(gpu_dual_dot(*ctx_, tall.hero_rows, reach, eq71, ol71));
    // ...and leave the context working.
    expect_matches_cpu(*ctx_, g, m, 11);

    // A malformed matrix is not uploaded.
    EquityMatrix bad = random_matrix(4, 5, 2);
    bad.overlap_t.pop_back();
    GpuMatrix none;
    EXPECT_FALSE(upload_gpu_matrix(*ctx_, bad, none));
}

TEST_F(GpuDualDot, EmptyRangeSide) {
    SKIP_WITHOUT_DEVICE(ctx_);
    const EquityMatrix m = random_matrix(0, 12, 3);
    GpuMatrix g;
    ASSERT_TRUE(upload_gpu_matrix(*ctx_, m, g));
    // No hero rows: nothing to compute. No hero columns: villain sums are 0.
    EXPECT_TRUE(gpu_dual_dot(*ctx_, g.hero_rows, std::vector<double>(12, 1.0), {}, {}));
    std::vector<double> eq(12, -1.0), ol(12, -1.0);
    ASSERT_TRUE(gpu_dual_dot(*ctx_, g.villain_rows, {}, eq, ol));
    EXPECT_EQ(eq, std::vector<double>(12, 0.0));
    EXPECT_EQ(ol, std::vector<double>(12, 0.0));
}

TEST_F(GpuDualDot, ConcurrentCallersEachGetTheirOwnResults) {
    SKIP_WITHOUT_DEVICE(ctx_);
    // Different shapes so that a caller reading another's results, or buffers
    // regrown under a running dispatch, shows up as wrong rows.
    const std::vector<std::pair<std::size_t, std::size_t>> shapes{{90, 150}, {250, 40}, {130, 270}, {400, 300}};
    std::vector<EquityMatrix> ms;
    std::vector<GpuMatrix> gs(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        ms.push_back(random_matrix(shapes[i].first, shapes[i].second, 40 + i));
        ASSERT_TRUE(upload_gpu_matrix(*ctx_, ms[i], gs[i]));
    }
    std::vector<int> wrong(shapes.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        threads.emplace_back([&, i] {
            const std::size_t h = ms[i].hero_count, v = ms[i].villain_count;
            const std::vector<double> reach = random_reach(v, 90 + i);
            std::vector<double> want_eq, want_ol, tol_eq, tol_ol;
            reference(ms[i].equity, h, v, reach, want_eq, tol_eq);
            reference(ms[i].overlap, h, v, reach, want_ol, tol_ol);
            for (int round = 0; round < 25; ++round) {
                std::vector<double> eq(h), ol(h);
                if (!gpu_dual_dot(*ctx_, gs[i].hero_rows, reach, eq, ol)) {
                    wrong[i] += 1;
                    continue;
                }
                for (std::size_t r = 0; r < h; ++r)
                    if (std::fabs(eq[r] - want_eq[r]) > tol_eq[r] || std::fabs(ol[r] - want_ol[r]) > tol_ol[r]) {
                        wrong[i] += 1;
                        break;
                    }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(shapes.size(), 0));
}

TEST(GpuWorkBuffers, GrowTogetherAndNeverShrink) {
    GpuContextPtr ctx = open_any_device();
    SKIP_WITHOUT_DEVICE(ctx);
    GpuScratchState s = gpu_scratch_state(*ctx);
    EXPECT_EQ(s.row_capacity, 256u);
    EXPECT_EQ(s.col_capacity, 256u);
    EXPECT_EQ(s.reach_bytes, 1024u);
    EXPECT_EQ(s.eq_out_bytes, 1024u);
    EXPECT_EQ(s.ol_out_bytes, 1024u);
    EXPECT_EQ(s.staging_bytes, 2048u);
    const std::uint64_t first = s.generation;

    struct Step {
        std::size_t rows, cols;
        std::uint64_t row_cap, col_cap;
        bool regrown;
        std::uint32_t groups;
    };
    const std::vector<Step> steps{
        {64, 256, 256, 256, false, 1},   // fits
        {300, 200, 300, 256, true, 5},   // more rows: all four replaced, columns kept
        {65, 300, 300, 300, true, 2},    // more columns: rows kept at 300
        {10, 10, 300, 300, false, 1},    // smaller: nothing shrinks
    };
    std::uint64_t generation = first;
    for (const Step& st : steps) {
        SCOPED_TRACE(fmt::format("{} x {}", st.rows, st.cols));
        const EquityMatrix m = random_matrix(st.rows, st.cols, static_cast<std::uint32_t>(st.rows));
        GpuMatrix g;
        ASSERT_TRUE(upload_gpu_matrix(*ctx, m, g));
        expect_side_matches(*ctx, g.hero_rows, m.equity, m.overlap, random_reach(st.cols, 1));
        s = gpu_scratch_state(*ctx);
        EXPECT_EQ(s.last_workgroup_count, st.groups);
        EXPECT_EQ(s.row_capacity, st.row_cap);
        EXPECT_EQ(s.col_capacity, st.col_cap);
        EXPECT_EQ(s.reach_bytes, st.col_cap * 4);
        EXPECT_EQ(s.eq_out_bytes, st.row_cap * 4);
        EXPECT_EQ(s.ol_out_bytes, st.row_cap * 4);
        EXPECT_EQ(s.staging_bytes, st.row_cap * 8);
        EXPECT_EQ(s.generation > generation, st.regrown);
        generation = s.generation;
    }
}

TEST(GpuPreupload, EveryListedMatrixFindsItsOwnCopy) {
    GpuContextPtr ctx = open_any_device();
    SKIP_WITHOUT_DEVICE(ctx);
    const std::size_t h = 40, v = 30;
    std::vector<EquityMatrix> runouts, turns;
    for (std::uint32_t i = 0; i < 3; ++i) runouts.push_back(random_matrix(h, v, 100 + i));
    for (std::uint32_t i = 0; i < 2; ++i) turns.push_back(random_matrix(h, v, 200 + i));
    const EquityMatrix root = random_matrix(h, v, 300);

    testing::internal::CaptureStdout();
    std::unique_ptr<GpuMatrixSet> set = preupload_gpu_matrices(*ctx, runouts, turns, root);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(set, nullptr);
    EXPECT_NE(out.find("   [GPU] Pre-uploading 6 matrices to VRAM (0.1 MB)...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   [GPU] Pre-upload complete: 3 runout + 2 turn + 1 base in "), std::string::npos) << out;
    EXPECT_EQ(set->runout_gpu.size(), 3u);
    EXPECT_EQ(set->turn_gpu.size(), 2u);
    // 24 small buffers share one device allocation.
    EXPECT_EQ(set->pool.blocks.size(), 1u);

    // Each copy holds its own matrix's data, found by the dealt cards'
    // positions (two rivers per turn card here, so runout 2 is turn 1, river 0).
    struct Case {
        std::optional<std::uint64_t> turn, river;
        const EquityMatrix* source;  // null: no copy at that position
        const GpuMatrix* copy;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, &root, &set->root_gpu},
        {0, std::nullopt, &turns[0], &set->turn_gpu[0]},
        {1, std::nullopt, &turns[1], &set->turn_gpu[1]},
        {2, std::nullopt, nullptr, nullptr},
        {0, 0, &runouts[0], &set->runout_gpu[0]},
        {0, 1, &runouts[1], &set->runout_gpu[1]},
        {1, 0, &runouts[2], &set->runout_gpu[2]},
        {1, 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("turn {} river {}", c.turn ? int(*c.turn) : -1, c.river ? int(*c.river) : -1));
        const GpuMatrix* g = gpu_matrix_at(*set, c.turn, c.river, 2);
        EXPECT_EQ(g, c.copy);
        if (g != nullptr) expect_matches_cpu(*ctx, *g, *c.source, 7);
    }
    set.reset();  // before the context
}

}  // namespace
}  // namespace tevlo
