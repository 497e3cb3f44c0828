// Compact storage's stochastic rounding, on rows long enough for the eight-wide
// loop and with a tail for the one-entry loop: an exactly stored value keeps
// its bits, a value between two halves rounds up with exactly the chance of
// its fraction of the step, and nearby seeds draw unrelated decisions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "flop/discounted/discounted_kernels.h"
#include "flop/tables/cfr_tables.h"

namespace tevlo {
namespace {

// Rows of 8 * 2 + 7 entries: two vector groups and a tail of seven.
constexpr std::size_t kRow = 23;
constexpr std::size_t kVectorEntries = 16;
// The block's largest value, an exact half in [2^14, 2^15): the scale stays 1.
constexpr float kLargest = 20000.0f;

struct Block {
    std::size_t rows;
    std::vector<float> values;  // rows x kRow
    std::vector<HalfBits> stored;
    explicit Block(std::size_t r) : rows(r), values(r * kRow, 0.0f), stored(r * kRow, 0) { values[0] = kLargest; }
    void encode(std::uint32_t seed) {
        ASSERT_EQ(encode_block(values.data(), kRow, rows, stored.data(), kRow, seed), 1.0f);
    }
};

// A deterministic stream of 32-bit numbers for the test's own values.
struct Numbers {
    std::uint64_t state = 0x243F6A8885A308D3u;
    std::uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state >> 32);
    }
};

TEST(CompactRounding, ExactHalvesKeepTheirBitsUnderEverySeed) {
    // Exact halves of every magnitude below the largest (normal and
    // subnormal, both signs), over 192 rows: 4416 entries, 1344 of them in
    // the rows' tails.
    Block b(192);
    Numbers r;
    for (std::size_t k = 1; k < b.values.size(); ++k) {
        HalfBits h = static_cast<HalfBits>(r.next() % 0x7800u);  // below 2^15
        if (r.next() & 1) h |= 0x8000u;
        b.values[k] = half_to_float(h);
    }
    std::vector<HalfBits> first;
    std::size_t changed = 0;
    for (std::uint32_t seed = 0; seed < 500; ++seed) {
        b.encode(seed);
        if (seed == 0) first = b.stored;
        for (std::size_t k = 0; k < b.values.size(); ++k) {
            ASSERT_EQ(half_to_float(first[k]), b.values[k]) << k;
            changed += b.stored[k] != first[k];
        }
    }
    EXPECT_EQ(changed, 0u);
}

// The count of rounding-up decisions among n with chance p lies within five
// standard deviations of n * p.
void expect_binomial(std::size_t ups, std::size_t n, double p, const char* where) {
    const double mean = static_cast<double>(n) * p;
    const double sd = std::sqrt(mean * (1.0 - p));
    EXPECT_NEAR(static_cast<double>(ups), mean, 5.0 * sd + 1.0) << where << ": " << ups << " up of " << n;
}

TEST(CompactRounding, ValuesRoundUpWithTheChanceOfTheirFraction) {
    struct Case {
        float base;      // an exact half (its magnitude)
        float step;      // the distance to the next half away from zero
        double fraction; // of the step above the base
    };
    const std::vector<Case> cases = {
        {100.0f, 1.0f / 16.0f, 2731.0 / 8192.0},  // about a third
        {100.0f, 1.0f / 16.0f, 0x1p-13},          // one single-precision step of a half's 13 dropped bits
        {100.0f, 1.0f / 16.0f, 0x1p-12 + 0x1p-13},
        {100.0f, 1.0f / 16.0f, 1.0 - 0x1p-13},
        {1.0f, 0x1p-10f, 0.5 + 0x1p-13},
        {0x1p-14f, 0x1p-24f, 0x1p-10},           // the smallest normal half
        {0x1p-20f, 0x1p-24f, 0x1p-9 + 0x1p-19},  // evenly spaced halves, 19 dropped bits
        {0.0f, 0x1p-24f, 0x1p-8},                // below the smallest half
        {0.0f, 0x1p-24f, 0x1p-16},
    };
    constexpr std::size_t kRows = 96;
    constexpr std::uint32_t kSeeds = 4000;
    for (const Case& c : cases) {
        for (float sign : {1.0f, -1.0f}) {
            const float value = sign * (c.base + static_cast<float>(c.fraction * c.step));
            SCOPED_TRACE(testing::Message() << "value " << value << " fraction " << c.fraction);
            ASSERT_EQ(static_cast<double>(std::abs(value)), c.base + c.fraction * c.step) << "an exact float";
            Block b(kRows);
            for (std::size_t k = 1; k < b.values.size(); ++k) b.values[k] = value;
            std::size_t vector_ups = 0, tail_ups = 0, vector_n = 0, tail_n = 0;
            for (std::uint32_t seed = 0; seed < kSeeds; ++seed) {
                b.encode(seed * 7919u + 13u);
                for (std::size_t k = 1; k < b.values.size(); ++k) {
                    const float v = half_to_float(b.stored[k]);
                    ASSERT_TRUE(v == sign * c.base || v == sign * (c.base + c.step)) << v;
                    const bool up = v != sign * c.base;
                    if (k % kRow < kVectorEntries) vector_ups += up, ++vector_n;
                    else tail_ups += up, ++tail_n;
                }
            }
            expect_binomial(vector_ups, vector_n, c.fraction, "eight at a time");
            expect_binomial(tail_ups, tail_n, c.fraction, "one at a time");
        }
    }
}

TEST(CompactRounding, NearbySeedsDrawUnrelatedDecisions) {
    // Values halfway between two halves: each decision is a fair coin. The
    // decisions under seed s + 1 agree with those under seed s, entry for
    // entry and with the entries shifted by a few places either way, about
    // half the time.
    constexpr std::size_t kRows = 24;
    Block b(kRows);
    for (std::size_t k = 1; k < b.values.size(); ++k) b.values[k] = 100.0f + 1.0f / 32.0f;
    const auto decisions = [&](std::uint32_t seed) {
        b.encode(seed);
        std::vector<bool> up(b.values.size());
        for (std::size_t k = 1; k < b.values.size(); ++k) up[k] = half_to_float(b.stored[k]) != 100.0f;
        return up;
    };
    for (int lag = -3; lag <= 3; ++lag) {
        SCOPED_TRACE(lag);
        std::size_t agree = 0, n = 0;
        for (std::uint32_t s = 0; s < 200; ++s) {
            const std::vector<bool> a = decisions(s), next = decisions(s + 1);
            for (std::size_t k = 4; k + 4 < a.size(); ++k, ++n) agree += next[k] == a[k + lag];
        }
        expect_binomial(agree, n, 0.5, "agreements");
    }
}

}  // namespace
}  // namespace tevlo
