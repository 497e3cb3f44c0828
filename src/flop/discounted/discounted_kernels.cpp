#include "flop/discounted/discounted_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "flop/tables/cfr_tables.h"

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

void scaled(float* out, const float* s, const float* x, std::size_t n) {
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) _mm256_storeu_ps(out + c, _mm256_mul_ps(_mm256_loadu_ps(s + c), _mm256_loadu_ps(x + c)));
    for (; c < n; ++c) out[c] = s[c] * x[c];
}

bool any_positive(const float* x, std::size_t n) {
    const __m256 zero = _mm256_setzero_ps();
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8)
        if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(x + c), zero, _CMP_GT_OQ)) != 0) return true;
    for (; c < n; ++c)
        if (x[c] > 0.0f) return true;
    return false;
}

void add_to(float* out, const float* x, std::size_t n) {
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) _mm256_storeu_ps(out + c, _mm256_add_ps(_mm256_loadu_ps(out + c), _mm256_loadu_ps(x + c)));
    for (; c < n; ++c) out[c] += x[c];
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

namespace {

inline __m256i load8_i16(const std::int16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i load8_u16(const std::uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void store8_i16(std::int16_t* p, __m256i x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1)));
}
inline void store8_u16(std::uint16_t* p, __m256i x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1)));
}

}  // namespace

void regret_matching_compact(const std::int16_t* r, std::size_t stride, float* s, std::size_t n, std::size_t na) {
    const float uniform = 1.0f / static_cast<float>(na);
    const __m256i zero = _mm256_setzero_si256();
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        __m256i sum = zero;
        for (std::size_t a = 0; a < na; ++a) sum = _mm256_add_epi32(sum, _mm256_max_epi32(load8_i16(r + a * stride + c), zero));
        const __m256 positive = _mm256_castsi256_ps(_mm256_cmpgt_epi32(sum, zero));
        const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(sum));
        for (std::size_t a = 0; a < na; ++a) {
            const __m256 p = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_max_epi32(load8_i16(r + a * stride + c), zero)), inv);
            _mm256_storeu_ps(s + a * n + c, _mm256_blendv_ps(_mm256_set1_ps(uniform), p, positive));
        }
    }
    for (; c < n; ++c) {
        std::int32_t sum = 0;
        for (std::size_t a = 0; a < na; ++a) sum += std::max<std::int16_t>(r[a * stride + c], 0);
        const float inv = sum > 0 ? 1.0f / static_cast<float>(sum) : 0.0f;
        for (std::size_t a = 0; a < na; ++a)
            s[a * n + c] = sum > 0 ? static_cast<float>(std::max<std::int16_t>(r[a * stride + c], 0)) * inv : uniform;
    }
}

namespace {

template <class Q, class Load>
void decode(const Q* q, std::size_t stride, float scale, float* out, std::size_t n, std::size_t rows, Load load8) {
    const __m256 sc = _mm256_set1_ps(scale);
    for (std::size_t a = 0; a < rows; ++a) {
        const Q* src = q + a * stride;
        float* dst = out + a * n;
        std::size_t c = 0;
        for (; c + 8 <= n; c += 8) _mm256_storeu_ps(dst + c, _mm256_mul_ps(_mm256_cvtepi32_ps(load8(src + c)), sc));
        for (; c < n; ++c) dst[c] = static_cast<float>(src[c]) * scale;
    }
}

}  // namespace

void decode_block(const std::int16_t* q, std::size_t stride, float scale, float* out, std::size_t n, std::size_t rows) {
    decode(q, stride, scale, out, n, rows, load8_i16);
}

void decode_block(const std::uint16_t* q, std::size_t stride, float scale, float* out, std::size_t n,
                  std::size_t rows) {
    decode(q, stride, scale, out, n, rows, load8_u16);
}

namespace {

// The largest magnitude of the block's values.
float largest(const float* x, std::size_t count) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 most = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) most = _mm256_max_ps(most, _mm256_andnot_ps(sign, _mm256_loadu_ps(x + k)));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, most);
    float m = 0.0f;
    for (float v : lanes) m = std::max(m, v);
    for (; k < count; ++k) m = std::max(m, std::abs(x[k]));
    return m;
}

// A fraction in [0, 1) per entry: a hash of the seed and the entry's place.
inline __m256 dither8(__m256i place, std::uint32_t seed) {
    __m256i h = _mm256_add_epi32(place, _mm256_set1_epi32(static_cast<int>(seed)));
    h = _mm256_mullo_epi32(h, _mm256_set1_epi32(static_cast<int>(0x9E3779B1u)));
    h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 15));
    h = _mm256_mullo_epi32(h, _mm256_set1_epi32(static_cast<int>(0x85EBCA77u)));
    h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 13));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(h, 8)), _mm256_set1_ps(1.0f / 16777216.0f));
}

inline float dither1(std::uint32_t place, std::uint32_t seed) {
    std::uint32_t h = (place + seed) * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Each value in steps, rounded down or up at random (see encode_block),
// within [lowest, steps].
template <class Q, class Store>
float encode(const float* x, std::size_t n, std::size_t rows, Q* q, std::size_t stride, float steps, float lowest,
             std::uint32_t seed, Store store8) {
    const float most = largest(x, n * rows);
    const float scale = most > 0.0f ? most / steps : 0.0f;
    const float inv = most > 0.0f ? steps / most : 0.0f;
    const __m256 vi = _mm256_set1_ps(inv), lo = _mm256_set1_ps(lowest), hi = _mm256_set1_ps(steps);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (std::size_t a = 0; a < rows; ++a) {
        const float* src = x + a * n;
        Q* dst = q + a * stride;
        const std::uint32_t base = static_cast<std::uint32_t>(a * n);
        std::size_t c = 0;
        for (; c + 8 <= n; c += 8) {
            const __m256i place = _mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<int>(base + c)));
            const __m256 v = _mm256_floor_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(src + c), vi), dither8(place, seed)));
            store8(dst + c, _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(v, lo), hi)));
        }
        for (; c < n; ++c) {
            const float v = std::floor(src[c] * inv + dither1(base + static_cast<std::uint32_t>(c), seed));
            dst[c] = static_cast<Q>(std::clamp(v, lowest, steps));
        }
    }
    return scale;
}

}  // namespace

float encode_block(const float* x, std::size_t n, std::size_t rows, std::int16_t* q, std::size_t stride,
                   std::uint32_t seed) {
    return encode(x, n, rows, q, stride, kCompactRegretSteps, -kCompactRegretSteps, seed, store8_i16);
}

float encode_block(const float* x, std::size_t n, std::size_t rows, std::uint16_t* q, std::size_t stride,
                   std::uint32_t seed) {
    return encode(x, n, rows, q, stride, kCompactSumSteps, 0.0f, seed, store8_u16);
}

}  // namespace tevlo
