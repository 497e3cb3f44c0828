/*
 * Provides the per-combo vector kernels of the CFR tables, written with AVX2 and FMA intrinsics.
 * Per-action data is laid out action-major: element c of action a sits at a * n + c, or at a *
 * stride + c for tables with a wider row. Each kernel runs a vector body over 4 doubles, or 8
 * floats in regret_matching_rows, and finishes the leftover combos with a scalar tail that uses
 * the same formula. The kernels read through raw pointers without bounds checks, so callers must
 * size every span and table for n_actions rows.
 */
#include "flop/tables/cfr_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tevlo {
namespace {

// Loads 4 unaligned floats and widens them to doubles, so the arithmetic on float tables runs in
// double.
inline __m256d widen4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

}  // namespace

// Sets out[c] to the sum over actions of strategy times child value. For example, with n = 6,
// combos 0 to 3 go through the vector body and combos 4 and 5 through the tail.
void strategy_weighted_sum(std::span<const float> strategy, std::span<const double> child_values,
                           std::span<double> out, std::size_t n, std::size_t n_actions) {
    const float* s = strategy.data();
    const double* x = child_values.data();
    std::size_t c = 0;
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

// Adds the child values of every action per combo without weights.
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

// Where the weight is above 0, this updates r to max(0, r + w * (child - node)). For example, r =
// 1, w = 0.5, child 1 and node 5 give -1, which is clamped to 0.
void regret_update_row(std::span<float> regret, std::span<const double> weight,
                       std::span<const double> child, std::span<const double> node) {
    const std::size_t n = regret.size();
    float* r = regret.data();
    std::size_t c = 0;
    const __m256d zero = _mm256_setzero_pd();
    for (; c + 4 <= n; c += 4) {
        const __m256d w = _mm256_loadu_pd(weight.data() + c);
        // An ordered comparison is false for a NaN weight, so those lanes and lanes with weight 0
        // or less keep their old regret.
        const __m256d mask = _mm256_cmp_pd(w, zero, _CMP_GT_OQ);
        // A group of 4 with no positive weight is skipped without being written.
        if (_mm256_movemask_pd(mask) == 0) continue;
        const __m256d old = widen4(r + c);
        const __m256d diff = _mm256_sub_pd(_mm256_loadu_pd(child.data() + c), _mm256_loadu_pd(node.data() + c));
        const __m256d upd = _mm256_max_pd(_mm256_fmadd_pd(w, diff, old), zero);
        // Unchanged lanes are written back as the same float, because widening to double and
        // narrowing back is exact.
        _mm_storeu_ps(r + c, _mm256_cvtpd_ps(_mm256_blendv_pd(old, upd, mask)));
    }
    for (; c < n; ++c) {
        const double w = weight[c];
        if (!(w > 0.0)) continue;
        const double upd = std::fma(w, child[c] - node[c], static_cast<double>(r[c]));
        r[c] = static_cast<float>(std::max(0.0, upd));
    }
}

// Scales the old regret by `positive` when it is above 0 and by `negative` otherwise, then adds w
// * (child - node), with no clamp at 0. For example, old -2, negative 0.5, w 1 and a difference of
// 3 give 2.
void discounted_regret_update_row(std::span<float> regret, std::span<const double> weight,
                                  std::span<const double> child, std::span<const double> node, double positive,
                                  double negative) {
    const std::size_t n = regret.size();
    float* r = regret.data();
    std::size_t c = 0;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d dp = _mm256_set1_pd(positive), dn = _mm256_set1_pd(negative);
    for (; c + 4 <= n; c += 4) {
        const __m256d w = _mm256_loadu_pd(weight.data() + c);
        const __m256d mask = _mm256_cmp_pd(w, zero, _CMP_GT_OQ);
        if (_mm256_movemask_pd(mask) == 0) continue;
        const __m256d old = widen4(r + c);
        const __m256d d = _mm256_blendv_pd(dn, dp, _mm256_cmp_pd(old, zero, _CMP_GT_OQ));
        const __m256d diff = _mm256_sub_pd(_mm256_loadu_pd(child.data() + c), _mm256_loadu_pd(node.data() + c));
        const __m256d upd = _mm256_fmadd_pd(w, diff, _mm256_mul_pd(old, d));
        _mm_storeu_ps(r + c, _mm256_cvtpd_ps(_mm256_blendv_pd(old, upd, mask)));
    }
    for (; c < n; ++c) {
        const double w = weight[c];
        if (!(w > 0.0)) continue;
        const double old = static_cast<double>(r[c]);
        r[c] = static_cast<float>(std::fma(w, child[c] - node[c], old * (old > 0.0 ? positive : negative)));
    }
}

// Writes packed current strategies, with row a of s at a * n, from regret rows that are `stride`
// apart. Each action gets its positive regret over the sum of positive regrets.
void regret_matching_rows(const float* r, std::size_t stride, float* s, std::size_t n, std::size_t n_actions) {
    // Returning here avoids dividing by zero to get the uniform share.
    if (n_actions == 0) return;
    const float uniform = 1.0f / static_cast<float>(n_actions);
    std::size_t c = 0;
    const __m256 zero = _mm256_setzero_ps();
    for (; c + 8 <= n; c += 8) {
        __m256 sum = zero;
        for (std::size_t a = 0; a < n_actions; ++a)
            sum = _mm256_add_ps(sum, _mm256_max_ps(_mm256_loadu_ps(r + a * stride + c), zero));
        const __m256 positive = _mm256_cmp_ps(sum, _mm256_set1_ps(1e-12f), _CMP_GT_OQ);
        // The inverse is computed for every lane. Lanes whose sum is not above 1e-12 take the
        // uniform share instead, so an infinite inverse is never stored.
        const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), sum);
        for (std::size_t a = 0; a < n_actions; ++a) {
            const __m256 p = _mm256_mul_ps(_mm256_max_ps(_mm256_loadu_ps(r + a * stride + c), zero), inv);
            _mm256_storeu_ps(s + a * n + c, _mm256_blendv_ps(_mm256_set1_ps(uniform), p, positive));
        }
    }
    for (; c < n; ++c) {
        float sum = 0.0f;
        for (std::size_t a = 0; a < n_actions; ++a) sum += std::max(r[a * stride + c], 0.0f);
        const float inv = 1.0f / sum;
        for (std::size_t a = 0; a < n_actions; ++a)
            s[a * n + c] = sum > 1e-12f ? std::max(r[a * stride + c], 0.0f) * inv : uniform;
    }
}

// Adds t * max(reach, 1e-6) * s into the strategy sums. The floor keeps unreached combos adding a
// little, for example 3e-6 per unit of strategy at t = 3.
void accumulate_strategy_rows(double* ss, std::size_t stride, const float* s, std::span<const double> reach,
                              double t, std::size_t n, std::size_t n_actions) {
    std::size_t c = 0;
    const __m256d floor = _mm256_set1_pd(1e-6);
    const __m256d tt = _mm256_set1_pd(t);
    for (; c + 4 <= n; c += 4) {
        // max(reach, 1e-6) with the floor taken for a NaN reach as well.
        const __m256d tq = _mm256_mul_pd(tt, _mm256_max_pd(_mm256_loadu_pd(reach.data() + c), floor));
        for (std::size_t a = 0; a < n_actions; ++a) {
            double* p = ss + a * stride + c;
            _mm256_storeu_pd(p, _mm256_fmadd_pd(tq, widen4(s + a * n + c), _mm256_loadu_pd(p)));
        }
    }
    for (; c < n; ++c) {
        const double tq = t * (reach[c] > 1e-6 ? reach[c] : 1e-6);
        for (std::size_t a = 0; a < n_actions; ++a)
            ss[a * stride + c] = std::fma(tq, static_cast<double>(s[a * n + c]), ss[a * stride + c]);
    }
}

// Works the same as the double overload, except that each sum is widened, accumulated in double
// and rounded back to float on every store.
void accumulate_strategy_rows(float* ss, std::size_t stride, const float* s, std::span<const double> reach,
                              double t, std::size_t n, std::size_t n_actions) {
    std::size_t c = 0;
    const __m256d floor = _mm256_set1_pd(1e-6);
    const __m256d tt = _mm256_set1_pd(t);
    for (; c + 4 <= n; c += 4) {
        const __m256d tq = _mm256_mul_pd(tt, _mm256_max_pd(_mm256_loadu_pd(reach.data() + c), floor));
        for (std::size_t a = 0; a < n_actions; ++a) {
            float* p = ss + a * stride + c;
            _mm_storeu_ps(p, _mm256_cvtpd_ps(_mm256_fmadd_pd(tq, widen4(s + a * n + c), widen4(p))));
        }
    }
    for (; c < n; ++c) {
        // A NaN reach fails the comparison and takes the floor, which matches the vector path.
        const double tq = t * (reach[c] > 1e-6 ? reach[c] : 1e-6);
        for (std::size_t a = 0; a < n_actions; ++a) {
            float& x = ss[a * stride + c];
            x = static_cast<float>(std::fma(tq, static_cast<double>(s[a * n + c]), static_cast<double>(x)));
        }
    }
}

}  // namespace tevlo
