/*
 * Multiplies a panel-packed matrix by any number of packed input vectors. panel_gemm hands each
 * eight-row panel to the worker pool, and panel_block walks the vectors in blocks of six. For each
 * vector of a block, micro_kernel keeps the panel's eight outputs in registers across the whole
 * depth and stores them once at the end.
 */
#include "river/panel_gemm.h"

#include <immintrin.h>

#include <algorithm>

#include "common/worker_pool.h"

namespace tevlo {
namespace {

template <int NJ>
inline void micro_kernel(const float* panel, const double* x, std::size_t depth, double* out,
                         std::size_t stride) {
    // lo holds panel rows 0 to 3 and hi rows 4 to 7, one pair per input vector q, each summed in j
    // order.
    __m256d lo[NJ];
    __m256d hi[NJ];
#pragma GCC unroll 8
    for (int q = 0; q < NJ; ++q) {
        lo[q] = _mm256_setzero_pd();
        hi[q] = _mm256_setzero_pd();
    }
    for (std::size_t j = 0; j < depth; ++j) {
        const __m256d e0 = _mm256_cvtps_pd(_mm_loadu_ps(panel + j * kPanelRows));
        const __m256d e1 = _mm256_cvtps_pd(_mm_loadu_ps(panel + j * kPanelRows + 4));
        const double* xj = x + j * kJobBlock;
#pragma GCC unroll 8
        for (int q = 0; q < NJ; ++q) {
            const __m256d b = _mm256_broadcast_sd(xj + q);
            lo[q] = _mm256_fmadd_pd(e0, b, lo[q]);
            hi[q] = _mm256_fmadd_pd(e1, b, hi[q]);
        }
    }
#pragma GCC unroll 8
    for (int q = 0; q < NJ; ++q) {
        _mm256_storeu_pd(out + q * stride, lo[q]);
        _mm256_storeu_pd(out + q * stride + 4, hi[q]);
    }
}

void panel_block(const PanelMatrix& m, std::size_t p, const double* packed, std::size_t jobs,
                 double* out) {
    const float* panel = m.data.data() + p * m.depth * kPanelRows;
    const std::size_t r0 = p * kPanelRows;
    for (std::size_t b = 0; b * kJobBlock < jobs; ++b) {
        const double* x = packed + b * m.depth * kJobBlock;
        double* o = out + b * kJobBlock * m.rows_padded + r0;
        // The last block may be partial. With 14 vectors, blocks 0 and 1 take six each and block 2
        // runs micro_kernel<2>, so nothing is written for padding lanes; the loop condition keeps
        // the count at least 1.
        switch (std::min(kJobBlock, jobs - b * kJobBlock)) {
            case 1: micro_kernel<1>(panel, x, m.depth, o, m.rows_padded); break;
            case 2: micro_kernel<2>(panel, x, m.depth, o, m.rows_padded); break;
            case 3: micro_kernel<3>(panel, x, m.depth, o, m.rows_padded); break;
            case 4: micro_kernel<4>(panel, x, m.depth, o, m.rows_padded); break;
            case 5: micro_kernel<5>(panel, x, m.depth, o, m.rows_padded); break;
            default: micro_kernel<6>(panel, x, m.depth, o, m.rows_padded); break;
        }
    }
}

}  // namespace

void panel_gemm(const PanelMatrix& m, const double* packed_input, std::size_t jobs, double* out) {
    if (jobs == 0 || m.rows_padded == 0) return;
    const std::size_t panels = m.rows_padded / kPanelRows;
    // Each task writes only rows r0 to r0 + 7 of every output vector, so no two panels write the
    // same entries.
    parallel_for(0, panels, [&](std::size_t p) { panel_block(m, p, packed_input, jobs, out); });
}

}  // namespace tevlo
