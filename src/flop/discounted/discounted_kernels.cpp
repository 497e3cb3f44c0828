#include "flop/discounted/discounted_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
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

inline __m256 load8_half(const std::uint16_t* p) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

void regret_matching_compact(const std::uint16_t* r, std::size_t stride, float* s, std::size_t n, std::size_t na) {
    const float uniform = 1.0f / static_cast<float>(na);
    const __m256 zero = _mm256_setzero_ps();
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        __m256 sum = zero;
        for (std::size_t a = 0; a < na; ++a) sum = _mm256_add_ps(sum, _mm256_max_ps(load8_half(r + a * stride + c), zero));
        const __m256 positive = _mm256_cmp_ps(sum, zero, _CMP_GT_OQ);
        const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), sum);
        for (std::size_t a = 0; a < na; ++a) {
            const __m256 p = _mm256_mul_ps(_mm256_max_ps(load8_half(r + a * stride + c), zero), inv);
            _mm256_storeu_ps(s + a * n + c, _mm256_blendv_ps(_mm256_set1_ps(uniform), p, positive));
        }
    }
    for (; c < n; ++c) {
        float sum = 0.0f;
        for (std::size_t a = 0; a < na; ++a) sum += std::max(half_to_float(r[a * stride + c]), 0.0f);
        const float inv = sum > 0.0f ? 1.0f / sum : 0.0f;
        for (std::size_t a = 0; a < na; ++a)
            s[a * n + c] = sum > 0.0f ? std::max(half_to_float(r[a * stride + c]), 0.0f) * inv : uniform;
    }
}

void decode_block(const std::uint16_t* q, std::size_t stride, float scale, float* out, std::size_t n,
                  std::size_t rows) {
    const __m256 sc = _mm256_set1_ps(scale);
    for (std::size_t a = 0; a < rows; ++a) {
        const std::uint16_t* src = q + a * stride;
        float* dst = out + a * n;
        std::size_t c = 0;
        for (; c + 8 <= n; c += 8) _mm256_storeu_ps(dst + c, _mm256_mul_ps(load8_half(src + c), sc));
        for (; c < n; ++c) dst[c] = half_to_float(src[c]) * scale;
    }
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

// The seed's own hash, taken once per block: seeds one apart draw unrelated
// sequences (combined with the place unhashed, seed s + 1 would draw seed
// s's sequence shifted by one entry).
inline std::uint32_t mixed(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// 32 uniform bits per entry: a hash of its place and the mixed seed.
inline __m256i dither8(__m256i place, std::uint32_t key) {
    __m256i h = _mm256_xor_si256(place, _mm256_set1_epi32(static_cast<int>(key)));
    h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 16));
    h = _mm256_mullo_epi32(h, _mm256_set1_epi32(static_cast<int>(0x7FEB352Du)));
    h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 15));
    h = _mm256_mullo_epi32(h, _mm256_set1_epi32(static_cast<int>(0x846CA68Bu)));
    return _mm256_xor_si256(h, _mm256_srli_epi32(h, 16));
}

inline std::uint32_t dither1(std::uint32_t place, std::uint32_t key) { return mixed(place ^ key); }

// Stochastic rounding to a half, done on the single-precision bits. A
// value's magnitude is m * 2^(E - 150) (m its 24-bit significand, E its
// exponent field); the half below it keeps the top bits of m and drops the
// low D = 13 + max(0, 113 - E) of them (13 in the halves' normal range, more
// where halves are evenly spaced, 2^-24 apart). The dropped bits over 2^D
// are the value's fraction of the half step beyond the half below it:
// aligned to 32 bits they are compared with the entry's 32 dither bits, so
// the value rounds up exactly with the chance of its fraction when D <= 32
// (every value from 2^-33 up, in the block's scaled units), and an exact
// half never moves. Below that the fraction is cut to 32 bits: the chance
// falls short by under 2^-32.
constexpr int kHalfDroppedBits = 13;          // 24 - 11 significant bits
constexpr int kHalfSmallestNormalField = 113;  // the single exponent field of 2^-14

// The dropped bits aligned to the top of 32: a value's fraction of its step
// times 2^32, cut toward zero. D = max(13, 126 - E) (with E = 0, a zero or a
// subnormal single, D is over 32 and the fraction 0, as it is). Shifting the
// significand left by 32 - D drops its bits from D up; right by D - 32 keeps
// the top 32 of the D dropped bits. Variable shifts by 32 or more give 0, so
// only one of the two counts.
inline __m256i dropped_fraction8(__m256i magnitude) {
    const __m256i dropped = _mm256_max_epi32(_mm256_set1_epi32(kHalfDroppedBits),
                                             _mm256_sub_epi32(_mm256_set1_epi32(kHalfSmallestNormalField + kHalfDroppedBits),
                                                              _mm256_srli_epi32(magnitude, 23)));
    const __m256i significand =
        _mm256_or_si256(_mm256_and_si256(magnitude, _mm256_set1_epi32(0x7fffff)), _mm256_set1_epi32(0x800000));
    const __m256i thirty_two = _mm256_set1_epi32(32);
    return _mm256_or_si256(_mm256_sllv_epi32(significand, _mm256_sub_epi32(thirty_two, dropped)),
                           _mm256_srlv_epi32(significand, _mm256_sub_epi32(dropped, thirty_two)));
}

inline std::uint32_t dropped_fraction1(std::uint32_t magnitude) {
    const int dropped =
        std::max(kHalfDroppedBits, kHalfSmallestNormalField + kHalfDroppedBits - static_cast<int>(magnitude >> 23));
    const std::uint32_t significand = (magnitude & 0x7fffffu) | 0x800000u;
    if (dropped <= 32) return dropped == 32 ? significand : significand << (32 - dropped);
    return dropped - 32 < 32 ? significand >> (dropped - 32) : 0u;
}

// The block's scale: the power of two that puts its largest magnitude in
// [2^14, 2^15), so that a value rounded up stays a finite half and values
// down to about 2^-29 of the largest keep their eleven significant bits. A
// power of two changes no bits of a value it rescales: an entry an update
// leaves alone stores the same half after the block's scale has moved.
constexpr int kTopExponent = 14;
constexpr int kLowestScaleExponent = -110;  // keeps 1 / scale a finite float

float block_scale(float most) {
    if (!(most > 0.0f)) return 0.0f;
    int e = 0;
    std::frexp(most, &e);  // most in [2^(e - 1), 2^e)
    return std::ldexp(1.0f, std::max(e - 1 - kTopExponent, kLowestScaleExponent));
}

}  // namespace

float encode_block(const float* x, std::size_t n, std::size_t rows, std::uint16_t* q, std::size_t stride,
                   std::uint32_t seed) {
    const float scale = block_scale(largest(x, n * rows));
    const float inv = scale > 0.0f ? 1.0f / scale : 0.0f;
    const std::uint32_t key = mixed(seed);
    const __m256 vi = _mm256_set1_ps(inv);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i magnitude_bits = _mm256_set1_epi32(0x7fffffff), flip = _mm256_set1_epi32(INT32_MIN);
    const __m256i smallest_normal = _mm256_set1_epi32(kHalfSmallestNormalField << 23);
    for (std::size_t a = 0; a < rows; ++a) {
        const float* src = x + a * n;
        std::uint16_t* dst = q + a * stride;
        const std::uint32_t base = static_cast<std::uint32_t>(a * n);
        std::size_t c = 0;
        // Each entry rounds up when its dither's complement is below its
        // dropped bits (aligned to 32); the scale is a power of two, so v
        // holds x's bits exactly.
        for (; c + 8 <= n; c += 8) {
            const __m256i place = _mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<int>(base + c)));
            const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(src + c), vi);
            const __m256i dither = dither8(place, key);
            const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(v), magnitude_bits);
            const __m256i tiny = _mm256_and_si256(_mm256_cmpgt_epi32(smallest_normal, magnitude),
                                                  _mm256_cmpgt_epi32(magnitude, _mm256_setzero_si256()));
            __m128i halves;
            if (_mm256_testz_si256(tiny, tiny)) {
                // No value in (0, 2^-14): each drops 13 bits (a zero none).
                // The dither's top 13 bits added to the single's bits carry
                // into the half's last bit exactly when the dither's
                // complement is below the dropped bits; the cut toward zero
                // then keeps the half above.
                const __m256i moved =
                    _mm256_add_epi32(_mm256_castps_si256(v), _mm256_srli_epi32(dither, 32 - kHalfDroppedBits));
                halves = _mm256_cvtps_ph(_mm256_castsi256_ps(moved), _MM_FROUND_TO_ZERO);
            } else {
                // The half toward zero, and the next one away from zero (its
                // bits plus one, whatever the sign). An unsigned compare made
                // signed by moving both sides by 2^31 (~d ^ 2^31 = d ^ (2^31 - 1)).
                const __m256i up = _mm256_cmpgt_epi32(_mm256_xor_si256(dropped_fraction8(magnitude), flip),
                                                      _mm256_xor_si256(dither, magnitude_bits));
                const __m128i up16 = _mm_packs_epi32(_mm256_castsi256_si128(up), _mm256_extracti128_si256(up, 1));
                halves = _mm_sub_epi16(_mm256_cvtps_ph(v, _MM_FROUND_TO_ZERO), up16);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c), halves);
        }
        for (; c < n; ++c) {
            const float v = src[c] * inv;
            const std::uint32_t fraction = dropped_fraction1(std::bit_cast<std::uint32_t>(v) & 0x7fffffffu);
            const bool up = ~dither1(base + static_cast<std::uint32_t>(c), key) < fraction;
            dst[c] = static_cast<std::uint16_t>(float_to_half_toward_zero(v) + (up ? 1 : 0));
        }
    }
    return scale;
}

}  // namespace tevlo
