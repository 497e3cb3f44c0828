/*
 * Checks the flop CFR kernels against plain loops written out entry by entry. Equity matrices come
 * from assemble_equity_matrix with random shares and blocked pairs, and reaches are random values
 * in [0, 1). The dense and sparse dual dot products are compared with a row-major reference on
 * both the hero and the transposed side, and blocked pairs, all-blocked rows and negligible reach
 * are tested directly. The remaining tests cover the per-combo kernels, which use an action-major
 * layout where entry a * n + c belongs to action a and combo c: the strategy-weighted sum, the
 * action sum, regret matching, the regret update and strategy accumulation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "flop/cfr_kernels.h"
#include "river/equity_matrix.h"

namespace tevlo {
namespace {

// A random rows x cols matrix of shares 0 / 0.5 / 1 with about a fifth of the
// pairs blocked, assembled the way the solver's matrices are.
EquityMatrix random_matrix(std::size_t h, std::size_t v, unsigned seed) {
    // A fixed seed makes every matrix reproducible; the caller passes h * 31 + v, so a 3 x 5
    // matrix gets seed 98 and each shape its own contents.
    std::mt19937 rng(seed);
    std::vector<float> shares(h * v);
    std::vector<std::uint8_t> blocked(h * v);
    for (std::size_t k = 0; k < h * v; ++k) {
        // rng() % 3 gives 0, 1 or 2, so each share is 0, 0.5 or 1.
        shares[k] = static_cast<float>(rng() % 3) * 0.5f;
        blocked[k] = rng() % 5 == 0;
    }
    return assemble_equity_matrix(h, v, shares, blocked, std::vector<double>(h, 1.0), std::vector<double>(v, 1.0));
}

std::vector<double> random_reach(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> r(n);
    for (double& x : r) x = u(rng);
    return r;
}

// Reference product over a row-major matrix: e[r] sums eq[r * cols + c] * reach[c], and o[r] does
// the same with ol. The assign calls reset both outputs, so a buffer left over from an earlier
// call can be passed in again.
void naive_dual_dot(const std::vector<float>& eq, const std::vector<float>& ol, const std::vector<double>& reach,
                    std::size_t rows, std::size_t cols, std::vector<double>& e, std::vector<double>& o) {
    e.assign(rows, 0.0);
    o.assign(rows, 0.0);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            e[r] += eq[r * cols + c] * reach[c];
            o[r] += ol[r * cols + c] * reach[c];
        }
}

void expect_near_all(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "entry " << i;
}

// Row counts below, at and around the 4-row blocks, column counts around the
// 4-column groups, on both sides of the matrix and on both kernels.
TEST(DualDot, DenseAndSparseMatchAPlainLoopForAllShapes) {
    // 4 and 8 fall exactly on block bounds; 1, 3, 5, 7 and 11 leave tails of different lengths.
    const std::vector<std::size_t> sizes = {1, 3, 4, 5, 7, 8, 11};
    for (std::size_t h : sizes)
        for (std::size_t v : sizes) {
            SCOPED_TRACE(testing::Message() << h << "x" << v);
            const EquityMatrix m = random_matrix(h, v, static_cast<unsigned>(h * 31 + v));
            const std::vector<double> rv = random_reach(v, 7), rh = random_reach(h, 9);
            std::vector<double> we, wo, ge(h), go(h), se(h), so(h);
            naive_dual_dot(m.equity, m.overlap, rv, h, v, we, wo);
            dense_dual_dot(m.equity, m.overlap, rv, h, v, ge, go);
            csr_dual_dot(m.sparse, rv, h, se, so);
            expect_near_all(ge, we);
            expect_near_all(go, wo);
            expect_near_all(se, we);
            expect_near_all(so, wo);

            std::vector<double> ve(v), vo(v);
            // The transposed matrices have v rows and h columns and are weighted by the hero's
            // reach, giving one entry per villain combo.
            naive_dual_dot(m.equity_t, m.overlap_t, rh, v, h, we, wo);
            dense_dual_dot(m.equity_t, m.overlap_t, rh, v, h, ve, vo);
            expect_near_all(ve, we);
            expect_near_all(vo, wo);
            // ve and vo still hold the dense results here, so the sparse kernel passes only if it
            // overwrites its outputs instead of adding to them.
            csr_dual_dot(m.sparse_t, rh, v, ve, vo);
            expect_near_all(ve, we);
            expect_near_all(vo, wo);

            // The overlap-only forms agree with the overlap half.
            std::vector<double> d1(h), s1(h);
            dense_dot(m.overlap, rv, h, v, d1);
            csr_overlap_dot(m.sparse, rv, h, s1);
            // we and wo were overwritten by the transposed reference above, so the hero-side
            // reference is computed again.
            naive_dual_dot(m.equity, m.overlap, rv, h, v, we, wo);
            expect_near_all(d1, wo);
            expect_near_all(s1, wo);
        }
}

TEST(DualDot, BlockedAndLostPairsAndNegligibleReach) {
    // Row 0: won, lost, blocked; row 1 holds only blocked pairs.
    const std::vector<float> shares = {1.0f, 0.0f, 1.0f, 0.5f, 1.0f, 1.0f};
    // Row 0 blocks only its third pair; every pair of row 1 is blocked.
    const std::vector<std::uint8_t> blocked = {0, 0, 1, 1, 1, 1};
    const EquityMatrix m = assemble_equity_matrix(2, 3, shares, blocked, std::vector<double>{1, 1}, std::vector<double>{1, 1, 1});
    const std::vector<double> reach = {2.0, 3.0, 5.0};
    for (bool dense : {true, false}) {
        SCOPED_TRACE(dense ? "dense" : "sparse");
        // Starting from -1 shows that both kernels write every output, zeros included.
        std::vector<double> e(2, -1), o(2, -1);
        hero_side_products(m, dense ? TerminalEngine::Dense : TerminalEngine::Sparse, reach, e, o);
        // Traced: e[0] = 1 x 2 + 0 x 3 = 2, while the blocked column of reach 5 adds nothing even
        // though its share is 1.
        EXPECT_DOUBLE_EQ(e[0], 2.0);  // only the won pair
        EXPECT_DOUBLE_EQ(o[0], 5.0);  // won and lost, not the blocked one
        // Row 1 has shares 0.5, 1 and 1, yet gives 0 because blocked pairs count in neither
        // product.
        EXPECT_EQ(e[1], 0.0);
        EXPECT_EQ(o[1], 0.0);
    }
    // A sparse form with no stored entry at all still writes its zeros.
    const EquityMatrix none = assemble_equity_matrix(2, 2, std::vector<float>(4, 1.0f), std::vector<std::uint8_t>(4, 1),
                                                     std::vector<double>{1, 1}, std::vector<double>{1, 1});
    std::vector<double> ne(2, -1), no(2, -1);
    csr_dual_dot(none.sparse, std::vector<double>{1, 1}, 2, ne, no);
    EXPECT_EQ(ne, (std::vector<double>{0, 0}));
    EXPECT_EQ(no, (std::vector<double>{0, 0}));

    // Reach below 1e-30 counts as nothing in the dense kernel.
    std::vector<double> e(2), o(2);
    // Column 0 has share 1, so without the cut e[0] would be 1e-31 instead of exactly 0.
    dense_dual_dot(m.equity, m.overlap, std::vector<double>{1e-31, 1e-40, 0.0}, 2, 3, e, o);
    EXPECT_EQ(e[0], 0.0);
    EXPECT_EQ(o[0], 0.0);
}

TEST(ValueCombination, WeightedSumAndActionSumMatchPlainLoops) {
    for (std::size_t n : {1u, 4u, 6u, 9u}) {
        const std::size_t na = 3;
        std::vector<float> s(na * n);
        std::vector<double> x = random_reach(na * n, static_cast<unsigned>(n));
        // Strategy values cycle through 0, 0.25, 0.5, 0.75 and 1.
        for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<float>(k % 5) * 0.25f;
        // Starting at 99 makes any output the kernels leave unwritten show up as a mismatch.
        std::vector<double> out(n, 99.0), sums(n, 99.0);
        strategy_weighted_sum(s, x, out, n, na);
        action_sum(x, sums, n, na);
        for (std::size_t c = 0; c < n; ++c) {
            double w = 0.0, a = 0.0;
            for (std::size_t k = 0; k < na; ++k) {
                w += static_cast<double>(s[k * n + c]) * x[k * n + c];
                a += x[k * n + c];
            }
            EXPECT_NEAR(out[c], w, 1e-14);
            EXPECT_NEAR(sums[c], a, 1e-14);
        }
        // No actions: all zero.
        strategy_weighted_sum({}, {}, out, n, 0);
        for (double v : out) EXPECT_EQ(v, 0.0);
    }
}

TEST(RegretMatching, PositivePartsOrUniform) {
    // Nine combos (a full 8-wide group and a tail) of three actions; combo c
    // repeats the pattern c mod 3.
    const std::size_t n = 9, na = 3;
    // Pattern 0 keeps its positive parts 3 and 1, whose total of 4 gives 0.75, 0 and 0.25. Pattern
    // 1 has no positive part and goes uniform. Pattern 2 has a positive 1e-13, yet it is expected
    // uniform as well.
    const std::vector<std::vector<float>> patterns = {{3.0f, -1.0f, 1.0f}, {0.0f, -2.0f, -0.5f}, {1e-13f, 0.0f, 0.0f}};
    const std::vector<std::vector<float>> expected = {{0.75f, 0.0f, 0.25f}, {1 / 3.0f, 1 / 3.0f, 1 / 3.0f},
                                                      {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}};
    std::vector<float> regrets(na * n), sigma(na * n);
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t a = 0; a < na; ++a) regrets[a * n + c] = patterns[c % 3][a];
    regret_matching(regrets, sigma, n, na);
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t a = 0; a < na; ++a)
            EXPECT_FLOAT_EQ(sigma[a * n + c], expected[c % 3][a]) << "combo " << c << " action " << a;
}

// Each entry becomes regret + weight x (child - node), floored at 0, and is only updated where the
// weight is positive.
TEST(RegretUpdate, FloorsAtZeroAndSkipsUnweightedCombos) {
    struct Case {
        float regret;
        double weight, child, node;
        float expected;
    };
    const std::vector<Case> cases = {
        {1.0f, 2.0, 3.0, 1.0, 5.0f},    // 1 + 2 x (3 - 1)
        {1.0f, 1.0, 0.0, 4.0, 0.0f},    // 1 - 4 floors at 0
        {2.5f, 0.0, 9.0, 0.0, 2.5f},    // weight 0 keeps its regret
        {2.5f, -1.0, 9.0, 0.0, 2.5f},   // so does a negative weight
        {0.0f, 0.5, 1.0, 0.0, 0.5f},
    };
    // Twice over, so that both the 4-wide loop and the tail see every case.
    std::vector<float> r;
    std::vector<double> w, ch, nd;
    // Ten entries in all, so a four-wide pass leaves a tail of two.
    for (int rep = 0; rep < 2; ++rep)
        for (const Case& c : cases) {
            r.push_back(c.regret);
            w.push_back(c.weight);
            ch.push_back(c.child);
            nd.push_back(c.node);
        }
    regret_update_row(r, w, ch, nd);
    for (std::size_t k = 0; k < r.size(); ++k) EXPECT_FLOAT_EQ(r[k], cases[k % cases.size()].expected) << k;
}

// Each combo adds iteration x max(reach, 1e-6) to its den entry and that amount times sigma to
// each action's sum. For example, reach 0 and reach 1e-9 both floor to 1e-6, so den becomes 1 +
// 3e-6.
TEST(StrategyAccumulation, WeighsByIterationAndFlooredReach) {
    const std::size_t n = 5, na = 2;
    std::vector<double> sums(na * n, 1.0), den(n, 1.0);
    // The first five values are action 0 for combos 0 to 4; the last five are action 1.
    const std::vector<float> sigma = {0.25f, 0.25f, 0.25f, 0.25f, 1.0f, 0.75f, 0.75f, 0.75f, 0.75f, 0.0f};
    const std::vector<double> reach = {1.0, 0.0, 2.0, 1e-9, 0.5};
    accumulate_strategy(sums, den, sigma, reach, 3.0, n, na);
    for (std::size_t c = 0; c < n; ++c) {
        const double q = std::max(reach[c], 1e-6);
        EXPECT_DOUBLE_EQ(den[c], 1.0 + 3.0 * q) << c;
        for (std::size_t a = 0; a < na; ++a)
            EXPECT_DOUBLE_EQ(sums[a * n + c], 1.0 + 3.0 * q * sigma[a * n + c]) << c << "," << a;
    }
}

}  // namespace
}  // namespace tevlo
