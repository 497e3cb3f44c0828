/*
 * Computes the numeric pieces of a CFR pass with AVX2 and FMA: reach-weighted products against
 * dense or CSR equity and overlap tables, strategy-weighted and plain sums over actions, regret
 * matching, regret updates and average-strategy accumulation. Per-combo tables are action-major,
 * entry a*n + c for action a and combo c, and vector loops take 4 doubles or 8 floats of combos at
 * once with a scalar loop for the rest. hero_side_products and villain_side_products pick the
 * dense or sparse kernel and the plain or transposed tables; an empty eq span asks for the overlap
 * product alone.
 */
#include "flop/cfr_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tevlo {
namespace {

// Dense kernels treat reaches with magnitude below this as zero; NaN is not below it, so a NaN
// reach is kept.
constexpr double kTinyReach = 1e-30;

inline __m256d widen4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

// Four reach values with the negligible ones zeroed; *any is false when all
// four are negligible, so the caller may skip the column group.
inline __m256d live_reach4(const double* p, bool* any) {
    const __m256d r = _mm256_loadu_pd(p);
    // Clearing the sign bit gives |r|; the unordered not-less-than compare keeps lanes at or above
    // the threshold and NaN lanes, and the AND zeroes the rest.
    const __m256d abs = _mm256_andnot_pd(_mm256_set1_pd(-0.0), r);
    const __m256d keep = _mm256_cmp_pd(abs, _mm256_set1_pd(kTinyReach), _CMP_NLT_UQ);
    *any = _mm256_movemask_pd(keep) != 0;
    return _mm256_and_pd(r, keep);
}

inline bool live(double r) { return !(std::fabs(r) < kTinyReach); }

// ((l0 + l1) + l2) + l3 after the tail has been added to lane 0.
inline double finish_lanes(__m256d acc, double tail0) {
    alignas(32) double l[4];
    _mm256_store_pd(l, acc);
    l[0] += tail0;
    // Adding the lanes in one fixed order gives every row the same rounding.
    return ((l[0] + l[1]) + l[2]) + l[3];
}

// Dense products of B rows (B = 1 or 4) starting at row r0; M = 1 or 2
// matrices. Lane k of a row's sum takes columns 4g + k; the columns after the
// last full group go to lane 0 in order.
template <int B, int M>
void dense_block(const float* const* mats, const double* reach, std::size_t r0, std::size_t cols,
                 double* const* outs) {
    __m256d acc[M][B];
    for (int m = 0; m < M; ++m)
        for (int b = 0; b < B; ++b) acc[m][b] = _mm256_setzero_pd();
    // full is cols rounded down to a multiple of 4; cols = 10 gives groups at 0 and 4 and leaves
    // columns 8 and 9 to the scalar tail.
    const std::size_t full = cols & ~std::size_t{3};
    for (std::size_t c = 0; c < full; c += 4) {
        bool any = false;
        const __m256d r = live_reach4(reach + c, &any);
        // A group with all four reaches negligible adds nothing and is skipped; each reach load is
        // shared by all B rows and M matrices.
        if (!any) continue;
        for (int b = 0; b < B; ++b) {
            const std::size_t base = (r0 + b) * cols + c;
            // Matrices are row-major with cols entries per row.
            for (int m = 0; m < M; ++m) acc[m][b] = _mm256_fmadd_pd(widen4(mats[m] + base), r, acc[m][b]);
        }
    }
    for (int b = 0; b < B; ++b) {
        const std::size_t base = (r0 + b) * cols;
        for (int m = 0; m < M; ++m) {
            double tail = 0.0;
            for (std::size_t c = full; c < cols; ++c)
                if (live(reach[c])) tail = std::fma(static_cast<double>(mats[m][base + c]), reach[c], tail);
            outs[m][r0 + b] = finish_lanes(acc[m][b], tail);
        }
    }
}

template <int M>
void dense_rows(const float* const* mats, std::span<const double> reach, std::size_t rows,
                std::size_t cols, double* const* outs) {
    std::size_t r = 0;
    // Rows go in blocks of four, then singly; rows = 10 gives blocks at 0 and 4 and single rows 8
    // and 9.
    for (; r + 4 <= rows; r += 4) dense_block<4, M>(mats, reach.data(), r, cols, outs);
    for (; r < rows; ++r) dense_block<1, M>(mats, reach.data(), r, cols, outs);
}

// Sparse products of one row's entries [lo, hi); with eq_out null only the
// reach sum is formed. (vals may be null for a form with no entries at all.)
inline void csr_row(const std::uint16_t* col, const float* vals, const double* reach, std::int32_t lo,
                    std::int32_t hi, double* eq_out, double* ol_out) {
    __m256d eq = _mm256_setzero_pd();
    __m256d ol = _mm256_setzero_pd();
    std::int32_t k = lo;
    for (; k + 4 <= hi; k += 4) {
        std::uint64_t packed;
        // Four 16-bit column indices fill exactly 8 bytes; memcpy reads them unaligned, and they
        // are zero-extended to 32 bits for the gather.
        std::memcpy(&packed, col + k, sizeof(packed));
        const __m128i idx = _mm_cvtepu16_epi32(_mm_cvtsi64_si128(static_cast<long long>(packed)));
        // The all-ones mask gathers all four lanes; scale 8 is the byte size of a double, so each
        // lane reads reach[col].
        const __m256d r = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), reach, idx,
                                                   _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
        // Each stored entry adds its reach once to the overlap sum; no negligible-reach threshold
        // applies here.
        ol = _mm256_add_pd(ol, r);
        if (eq_out != nullptr) eq = _mm256_fmadd_pd(widen4(vals + k), r, eq);
    }
    double eq_tail = 0.0, ol_tail = 0.0;
    for (; k < hi; ++k) {
        const double r = reach[col[k]];
        ol_tail += r;
        if (eq_out != nullptr) eq_tail = std::fma(static_cast<double>(vals[k]), r, eq_tail);
    }
    *ol_out = finish_lanes(ol, ol_tail);
    if (eq_out != nullptr) *eq_out = finish_lanes(eq, eq_tail);
}

}  // namespace

void dense_dual_dot(std::span<const float> equity, std::span<const float> overlap,
                    std::span<const double> reach, std::size_t rows, std::size_t cols,
                    std::span<double> eq_out, std::span<double> ol_out) {
    const float* mats[2] = {equity.data(), overlap.data()};
    double* outs[2] = {eq_out.data(), ol_out.data()};
    dense_rows<2>(mats, reach, rows, cols, outs);
}

void dense_dot(std::span<const float> matrix, std::span<const double> reach, std::size_t rows,
               std::size_t cols, std::span<double> out) {
    const float* mats[1] = {matrix.data()};
    double* outs[1] = {out.data()};
    dense_rows<1>(mats, reach, rows, cols, outs);
}

void csr_dual_dot(const CsrMatrix& m, std::span<const double> reach, std::size_t rows,
                  std::span<double> eq_out, std::span<double> ol_out) {
    // Row r spans entries row_start[r] to row_start[r+1], so row_start needs rows + 1 entries.
    for (std::size_t r = 0; r < rows; ++r)
        csr_row(m.col.data(), m.val.data(), reach.data(), m.row_start[r], m.row_start[r + 1],
                &eq_out[r], &ol_out[r]);
}

void csr_overlap_dot(const CsrMatrix& m, std::span<const double> reach, std::size_t rows,
                     std::span<double> out) {
    // Null values and a null equity output make csr_row form reach sums only.
    for (std::size_t r = 0; r < rows; ++r)
        csr_row(m.col.data(), nullptr, reach.data(), m.row_start[r], m.row_start[r + 1], nullptr,
                &out[r]);
}

void hero_side_products(const EquityMatrix& m, TerminalEngine engine,
                        std::span<const double> villain_reach, std::span<double> eq,
                        std::span<double> ol) {
    const std::size_t h = m.hero_count, v = m.villain_count;
    // The hero-by-villain table times villain reach gives one value per hero combo.
    if (engine == TerminalEngine::Dense) {
        if (eq.empty()) dense_dot(m.overlap, villain_reach, h, v, ol);
        else dense_dual_dot(m.equity, m.overlap, villain_reach, h, v, eq, ol);
    } else {
        if (eq.empty()) csr_overlap_dot(m.sparse, villain_reach, h, ol);
        else csr_dual_dot(m.sparse, villain_reach, h, eq, ol);
    }
}

void villain_side_products(const EquityMatrix& m, TerminalEngine engine,
                           std::span<const double> hero_reach, std::span<double> eq,
                           std::span<double> ol) {
    const std::size_t h = m.hero_count, v = m.villain_count;
    if (engine == TerminalEngine::Dense) {
        // The villain side uses the transposed tables, villain-major with h columns, so outputs
        // are per villain combo.
        if (eq.empty()) dense_dot(m.overlap_t, hero_reach, v, h, ol);
        else dense_dual_dot(m.equity_t, m.overlap_t, hero_reach, v, h, eq, ol);
    } else {
        if (eq.empty()) csr_overlap_dot(m.sparse_t, hero_reach, v, ol);
        else csr_dual_dot(m.sparse_t, hero_reach, v, eq, ol);
    }
}

void strategy_weighted_sum(std::span<const float> strategy, std::span<const double> child_values,
                           std::span<double> out, std::size_t n, std::size_t n_actions) {
    const float* s = strategy.data();
    const double* x = child_values.data();
    std::size_t c = 0;
    // out[c] is the sum over actions of strategy[a*n+c] * child_values[a*n+c].
    for (; c + 4 <= n; c += 4) {
        __m256d acc = _mm256_setzero_pd();
        for (std::size_t a = 0; a < n_actions; ++a)
            acc = _mm256_fmadd_pd(widen4(s + a * n + c), _mm256_loadu_pd(x + a * n + c), acc);
        _mm256_storeu_pd(out.data() + c, acc);
    }
    for (; c < n; ++c) {
        double acc = 0.0;
        for (std::size_t a = 0; a < n_actions; ++a)
            acc = std::fma(static_cast<double>(s[a * n + c]), x[a * n + c], acc);
        out[c] = acc;
    }
}

void action_sum(std::span<const double> child_values, std::span<double> out, std::size_t n,
                std::size_t n_actions) {
    const double* x = child_values.data();
    std::size_t c = 0;
    for (; c + 4 <= n; c += 4) {
        __m256d acc = _mm256_setzero_pd();
        for (std::size_t a = 0; a < n_actions; ++a) acc = _mm256_add_pd(acc, _mm256_loadu_pd(x + a * n + c));
        _mm256_storeu_pd(out.data() + c, acc);
    }
    for (; c < n; ++c) {
        double acc = 0.0;
        for (std::size_t a = 0; a < n_actions; ++a) acc += x[a * n + c];
        out[c] = acc;
    }
}

void regret_matching(std::span<const float> regrets, std::span<float> strategy, std::size_t n,
                     std::size_t n_actions) {
    if (n_actions == 0) return;
    const float* r = regrets.data();
    float* s = strategy.data();
    // Each combo's strategy is its positive regrets over their sum, or uniform when that sum is at
    // most 1e-12. Example: regrets 3, -1 and 1 give 0.75, 0 and 0.25; all at or below zero give
    // 1/3 each.
    const float uniform = 1.0f / static_cast<float>(n_actions);
    std::size_t c = 0;
    const __m256 zero = _mm256_setzero_ps();
    for (; c + 8 <= n; c += 8) {
        __m256 sum = zero;
        for (std::size_t a = 0; a < n_actions; ++a)
            sum = _mm256_add_ps(sum, _mm256_max_ps(_mm256_loadu_ps(r + a * n + c), zero));
        const __m256 positive = _mm256_cmp_ps(sum, _mm256_set1_ps(1e-12f), _CMP_GT_OQ);
        // The reciprocal is formed for every lane, even a zero sum; the blend takes the uniform
        // value there, so an infinite reciprocal never reaches the output.
        const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), sum);
        for (std::size_t a = 0; a < n_actions; ++a) {
            const __m256 p = _mm256_mul_ps(_mm256_max_ps(_mm256_loadu_ps(r + a * n + c), zero), inv);
            _mm256_storeu_ps(s + a * n + c, _mm256_blendv_ps(_mm256_set1_ps(uniform), p, positive));
        }
    }
    for (; c < n; ++c) {
        float sum = 0.0f;
        for (std::size_t a = 0; a < n_actions; ++a) sum += std::max(r[a * n + c], 0.0f);
        // inv may be infinite for a zero sum, but then the uniform branch is taken.
        const float inv = 1.0f / sum;
        for (std::size_t a = 0; a < n_actions; ++a)
            s[a * n + c] = sum > 1e-12f ? std::max(r[a * n + c], 0.0f) * inv : uniform;
    }
}

void regret_update_row(std::span<float> regret, std::span<const double> weight,
                       std::span<const double> child, std::span<const double> node) {
    const std::size_t n = regret.size();
    float* r = regret.data();
    std::size_t c = 0;
    const __m256d zero = _mm256_setzero_pd();
    for (; c + 4 <= n; c += 4) {
        const __m256d w = _mm256_loadu_pd(weight.data() + c);
        // Only entries with weight above zero change; zero, negative or NaN weights leave the
        // regret as it was, and a group of four such weights is skipped.
        const __m256d mask = _mm256_cmp_pd(w, zero, _CMP_GT_OQ);
        if (_mm256_movemask_pd(mask) == 0) continue;
        const __m256d old = widen4(r + c);
        const __m256d diff = _mm256_sub_pd(_mm256_loadu_pd(child.data() + c), _mm256_loadu_pd(node.data() + c));
        // New regret is old + w*(child - node), floored at zero. Example: old 1, weight 0.5, child
        // 2, node 4 gives 0; with node 1 it gives 1.5.
        const __m256d upd = _mm256_max_pd(_mm256_fmadd_pd(w, diff, old), zero);
        // Lanes without positive weight get back their old value, which the float-double-float
        // round trip leaves unchanged.
        _mm_storeu_ps(r + c, _mm256_cvtpd_ps(_mm256_blendv_pd(old, upd, mask)));
    }
    for (; c < n; ++c) {
        const double w = weight[c];
        if (!(w > 0.0)) continue;
        const double upd = std::fma(w, child[c] - node[c], static_cast<double>(r[c]));
        r[c] = static_cast<float>(std::max(0.0, upd));
    }
}

void accumulate_strategy(std::span<double> strategy_sum, std::span<double> den,
                         std::span<const float> strategy, std::span<const double> reach,
                         double t, std::size_t n, std::size_t n_actions) {
    double* ss = strategy_sum.data();
    const float* s = strategy.data();
    std::size_t c = 0;
    // The floor keeps den and the sums growing even at zero reach. Example: t = 3 and reach 0 add
    // 3e-6 to den and 3e-6 times each action's probability to its sum.
    const __m256d floor = _mm256_set1_pd(1e-6);
    const __m256d tt = _mm256_set1_pd(t);
    for (; c + 4 <= n; c += 4) {
        // max(reach, 1e-6) with the floor taken for a NaN reach as well.
        const __m256d q = _mm256_max_pd(_mm256_loadu_pd(reach.data() + c), floor);
        const __m256d tq = _mm256_mul_pd(tt, q);
        _mm256_storeu_pd(den.data() + c, _mm256_add_pd(_mm256_loadu_pd(den.data() + c), tq));
        for (std::size_t a = 0; a < n_actions; ++a) {
            double* p = ss + a * n + c;
            _mm256_storeu_pd(p, _mm256_fmadd_pd(tq, widen4(s + a * n + c), _mm256_loadu_pd(p)));
        }
    }
    for (; c < n; ++c) {
        // A NaN reach fails the comparison and takes the floor, as in the vector loop.
        const double q = reach[c] > 1e-6 ? reach[c] : 1e-6;
        const double tq = t * q;
        den[c] += tq;
        for (std::size_t a = 0; a < n_actions; ++a)
            ss[a * n + c] = std::fma(tq, static_cast<double>(s[a * n + c]), ss[a * n + c]);
    }
}

}  // namespace tevlo
