#include "flop/discounted/discounted_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "flop/engine/cfr_tables.h"

namespace tevlo {

void weighted_values(const float* s, const float* x, float* out, std::size_t n, std::size_t na) {
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        __m256 acc = _mm256_setzero_ps();
        for (std::size_t a = 0; a < na; ++a)
            acc = _mm256_fmadd_ps(_mm256_loadu_ps(s + a * n + c), _mm256_loadu_ps(x + a * n + c), acc);
        _mm256_storeu_ps(out + c, acc);
    }
    for (; c < n; ++c) {
        float acc = 0.0f;
        for (std::size_t a = 0; a < na; ++a) acc = std::fma(s[a * n + c], x[a * n + c], acc);
        out[c] = acc;
    }
}

void summed_values(const float* x, float* out, std::size_t n, std::size_t na) {
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        __m256 acc = _mm256_setzero_ps();
        for (std::size_t a = 0; a < na; ++a) acc = _mm256_add_ps(acc, _mm256_loadu_ps(x + a * n + c));
        _mm256_storeu_ps(out + c, acc);
    }
    for (; c < n; ++c) {
        float acc = 0.0f;
        for (std::size_t a = 0; a < na; ++a) acc += x[a * n + c];
        out[c] = acc;
    }
}

void add_weighted(float* out, const float* s, const float* x, std::size_t n) {
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8)
        _mm256_storeu_ps(out + c, _mm256_fmadd_ps(_mm256_loadu_ps(s + c), _mm256_loadu_ps(x + c), _mm256_loadu_ps(out + c)));
    for (; c < n; ++c) out[c] = std::fma(s[c], x[c], out[c]);
}

void discount_regrets(float* r, const float* w, const float* child, const float* node, std::size_t n, float positive,
                      float negative) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 dp = _mm256_set1_ps(positive), dn = _mm256_set1_ps(negative);
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        const __m256 wc = _mm256_loadu_ps(w + c);
        const __m256 mask = _mm256_cmp_ps(wc, zero, _CMP_GT_OQ);
        if (_mm256_movemask_ps(mask) == 0) continue;
        const __m256 old = _mm256_loadu_ps(r + c);
        const __m256 d = _mm256_blendv_ps(dn, dp, _mm256_cmp_ps(old, zero, _CMP_GT_OQ));
        const __m256 diff = _mm256_sub_ps(_mm256_loadu_ps(child + c), _mm256_loadu_ps(node + c));
        const __m256 upd = _mm256_fmadd_ps(wc, diff, _mm256_mul_ps(old, d));
        _mm256_storeu_ps(r + c, _mm256_blendv_ps(old, upd, mask));
    }
    for (; c < n; ++c) {
        if (!(w[c] > 0.0f)) continue;
        r[c] = std::fma(w[c], child[c] - node[c], r[c] * (r[c] > 0.0f ? positive : negative));
    }
}

void average_into(float* sums, std::size_t stride, const float* s, const float* reach, float past, std::size_t n,
                  std::size_t na) {
    const __m256 floor = _mm256_set1_ps(1e-6f), keep = _mm256_set1_ps(past);
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        // max(reach, 1e-6) with the floor taken for a NaN reach as well.
        const __m256 q = _mm256_max_ps(_mm256_loadu_ps(reach + c), floor);
        for (std::size_t a = 0; a < na; ++a) {
            float* p = sums + a * stride + c;
            _mm256_storeu_ps(p, _mm256_fmadd_ps(q, _mm256_loadu_ps(s + a * n + c), _mm256_mul_ps(_mm256_loadu_ps(p), keep)));
        }
    }
    for (; c < n; ++c) {
        const float q = reach[c] > 1e-6f ? reach[c] : 1e-6f;
        for (std::size_t a = 0; a < na; ++a) {
            float& x = sums[a * stride + c];
            x = std::fma(q, s[a * n + c], x * past);
        }
    }
}

void regret_matching_compact(const std::int16_t* r, std::size_t stride, float* s, std::size_t n, std::size_t na) {
    const float uniform = 1.0f / static_cast<float>(na);
    for (std::size_t c = 0; c < n; ++c) {
        std::int32_t sum = 0;
        for (std::size_t a = 0; a < na; ++a) sum += std::max<std::int16_t>(r[a * stride + c], 0);
        const float inv = sum > 0 ? 1.0f / static_cast<float>(sum) : 0.0f;
        for (std::size_t a = 0; a < na; ++a)
            s[a * n + c] = sum > 0 ? static_cast<float>(std::max<std::int16_t>(r[a * stride + c], 0)) * inv : uniform;
    }
}

namespace {

template <class Q>
void decode(const Q* q, std::size_t stride, float scale, float* out, std::size_t n, std::size_t rows) {
    for (std::size_t a = 0; a < rows; ++a)
        for (std::size_t c = 0; c < n; ++c) out[a * n + c] = static_cast<float>(q[a * stride + c]) * scale;
}

template <class Q>
float encode(const float* x, std::size_t n, std::size_t rows, Q* q, std::size_t stride, float steps, float lowest) {
    float most = 0.0f;
    for (std::size_t k = 0; k < n * rows; ++k) most = std::max(most, std::abs(x[k]));
    const float scale = most > 0.0f ? most / steps : 0.0f;
    const float inv = most > 0.0f ? steps / most : 0.0f;
    for (std::size_t a = 0; a < rows; ++a)
        for (std::size_t c = 0; c < n; ++c)
            q[a * stride + c] = static_cast<Q>(std::clamp(std::nearbyint(x[a * n + c] * inv), lowest, steps));
    return scale;
}

}  // namespace

void decode_block(const std::int16_t* q, std::size_t stride, float scale, float* out, std::size_t n, std::size_t rows) {
    decode(q, stride, scale, out, n, rows);
}

void decode_block(const std::uint16_t* q, std::size_t stride, float scale, float* out, std::size_t n,
                  std::size_t rows) {
    decode(q, stride, scale, out, n, rows);
}

float encode_block(const float* x, std::size_t n, std::size_t rows, std::int16_t* q, std::size_t stride) {
    return encode(x, n, rows, q, stride, kCompactRegretSteps, -kCompactRegretSteps);
}

float encode_block(const float* x, std::size_t n, std::size_t rows, std::uint16_t* q, std::size_t stride) {
    return encode(x, n, rows, q, stride, kCompactSumSteps, 0.0f);
}

}  // namespace tevlo
