// Four vectors of the terminal products' lanes to and from their
// interleaved form (entry k of lane l at [k * 4 + l]), by 4 x 4 transposes.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "flop/engine/terminal_products.h"

namespace tevlo {

// Lane l of the terminal products' interleaved vectors from n values at
// src[l] (null: zeros): out[k * 4 + l] = src[l][k], four units at a time by
// a 4 x 4 transpose.
inline void interleave(const double* const src[kProductLanes], std::uint32_t n, double* out) {
    const __m256d zero = _mm256_setzero_pd();
    const auto load = [&](std::size_t l, std::uint32_t k) { return src[l] ? _mm256_loadu_pd(src[l] + k) : zero; };
    std::uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d a = load(0, k), b = load(1, k), c = load(2, k), d = load(3, k);
        const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
        const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
        _mm256_storeu_pd(out + (k + 0) * kProductLanes, _mm256_permute2f128_pd(ab0, cd0, 0x20));
        _mm256_storeu_pd(out + (k + 1) * kProductLanes, _mm256_permute2f128_pd(ab1, cd1, 0x20));
        _mm256_storeu_pd(out + (k + 2) * kProductLanes, _mm256_permute2f128_pd(ab0, cd0, 0x31));
        _mm256_storeu_pd(out + (k + 3) * kProductLanes, _mm256_permute2f128_pd(ab1, cd1, 0x31));
    }
    for (; k < n; ++k)
        for (std::size_t l = 0; l < kProductLanes; ++l) out[k * kProductLanes + l] = src[l] ? src[l][k] : 0.0;
}

// The reverse: dst[l][k] = in[k * 4 + l] for the lanes with a destination.
inline void deinterleave(const double* in, std::uint32_t n, double* const dst[kProductLanes]) {
    std::uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d a = _mm256_loadu_pd(in + (k + 0) * kProductLanes), b = _mm256_loadu_pd(in + (k + 1) * kProductLanes);
        const __m256d c = _mm256_loadu_pd(in + (k + 2) * kProductLanes), d = _mm256_loadu_pd(in + (k + 3) * kProductLanes);
        const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
        const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
        const __m256d lane[kProductLanes] = {_mm256_permute2f128_pd(ab0, cd0, 0x20), _mm256_permute2f128_pd(ab1, cd1, 0x20),
                                 _mm256_permute2f128_pd(ab0, cd0, 0x31), _mm256_permute2f128_pd(ab1, cd1, 0x31)};
        for (std::size_t l = 0; l < kProductLanes; ++l)
            if (dst[l]) _mm256_storeu_pd(dst[l] + k, lane[l]);
    }
    for (; k < n; ++k)
        for (std::size_t l = 0; l < kProductLanes; ++l)
            if (dst[l]) dst[l][k] = in[k * kProductLanes + l];
}

}  // namespace tevlo
