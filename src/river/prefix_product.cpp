/*
 * Turns a showdown or overlap matrix into sorted-order prefix form and evaluates its products with
 * many vectors at once. The make_ functions record per row the prefix bounds lo and hi, plus
 * row-indexed lists of sorted positions to subtract whole or at half. A product runs in a fixed
 * order. prefix_reserve sizes the workspace, and prefix_prepare reorders each 16-lane block of
 * inputs into strength order and builds its running sums. prefix_rows then combines those sums
 * with the gathered exceptions for each row.
 */
#include "river/prefix_product.h"

#include <immintrin.h>

#include <algorithm>
#include <numeric>

#include "common/worker_pool.h"
#include "river/panel_gemm.h"

namespace tevlo {
namespace {

// Sum of the listed positions' entries of lanes [q0, q0 + 16), added to acc.
inline void gather_sum(const double* sorted, std::size_t width, std::size_t q0,
                       const std::uint32_t* first, const std::uint32_t* last, __m256d acc[4]) {
    for (const std::uint32_t* p = first; p != last; ++p) {
        const double* x = sorted + static_cast<std::size_t>(*p) * width + q0;
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) acc[v] = _mm256_add_pd(acc[v], _mm256_loadu_pd(x + 4 * v));
    }
}

}  // namespace

std::optional<PrefixMatrix> make_share_prefix_matrix(std::span<const std::uint32_t> row_strength,
                                                     std::span<const std::uint32_t> col_strength,
                                                     std::size_t rows_padded, const MatrixEntry& overlap,
                                                     const MatrixEntry& share) {
    PrefixMatrix m;
    m.rows = row_strength.size();
    m.rows_padded = rows_padded;
    m.depth = col_strength.size();
    m.order.resize(m.depth);
    std::iota(m.order.begin(), m.order.end(), 0u);
    // The stable sort keeps equal strengths in column order. pos is the inverse of order, and
    // sorted holds the strengths along it for the binary searches below.
    std::stable_sort(m.order.begin(), m.order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return col_strength[a] < col_strength[b]; });
    std::vector<std::uint32_t> pos(m.depth);
    std::vector<std::uint32_t> sorted(m.depth);
    for (std::uint32_t p = 0; p < m.depth; ++p) {
        pos[m.order[p]] = p;
        sorted[p] = col_strength[m.order[p]];
    }
    m.full_start.push_back(0);
    m.half_start.push_back(0);
    for (std::size_t r = 0; r < m.rows; ++r) {
        const std::uint32_t s = row_strength[r];
        // lo counts columns weaker than the row and hi counts those not stronger. Column strengths
        // 5, 3, 5, 7 sort to 3, 5, 5, 7, so a row of strength 5 gets lo 1 and hi 3, and (P[1] +
        // P[3]) / 2 = x1 + (x0 + x2) / 2.
        m.lo.push_back(static_cast<std::uint32_t>(std::lower_bound(sorted.begin(), sorted.end(), s) - sorted.begin()));
        m.hi.push_back(static_cast<std::uint32_t>(std::upper_bound(sorted.begin(), sorted.end(), s) - sorted.begin()));
        for (std::size_t j = 0; j < m.depth; ++j) {
            const std::uint32_t c = col_strength[j];
            const float implied = c < s ? 1.0f : (c == s ? 0.5f : 0.0f);
            const bool can_meet = overlap(r, j) == 1.0f;
            // Every entry is checked. A pair that can meet must carry the share its strengths
            // imply and a pair that cannot must be 0, or the whole conversion fails.
            if (share(r, j) != (can_meet ? implied : 0.0f)) return std::nullopt;
            // Pairs that cannot meet but are weaker or equal are still counted by the prefix sums.
            // Their positions are therefore kept for subtraction: whole if weaker, at half if
            // equal.
            if (can_meet || implied == 0.0f) continue;
            (implied == 1.0f ? m.full : m.half).push_back(pos[j]);
        }
        // Sorting each row's new positions makes gather_sum read the workspace rows in increasing
        // order.
        std::sort(m.full.begin() + m.full_start.back(), m.full.end());
        std::sort(m.half.begin() + m.half_start.back(), m.half.end());
        m.full_start.push_back(static_cast<std::uint32_t>(m.full.size()));
        m.half_start.push_back(static_cast<std::uint32_t>(m.half.size()));
    }
    return m;
}

PrefixMatrix make_overlap_prefix_matrix(std::size_t rows, std::size_t depth, std::size_t rows_padded,
                                        const MatrixEntry& overlap) {
    PrefixMatrix m;
    m.rows = rows;
    m.rows_padded = rows_padded;
    m.depth = depth;
    m.order.resize(depth);
    std::iota(m.order.begin(), m.order.end(), 0u);
    // With lo and hi both at depth, the base is P[depth], the sum over all columns. Every entry
    // other than 1 is then subtracted whole, and the half lists stay empty.
    m.lo.assign(rows, static_cast<std::uint32_t>(depth));
    m.hi.assign(rows, static_cast<std::uint32_t>(depth));
    m.full_start.push_back(0);
    m.half_start.assign(rows + 1, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t j = 0; j < depth; ++j)
            if (overlap(r, j) != 1.0f) m.full.push_back(static_cast<std::uint32_t>(j));
        m.full_start.push_back(static_cast<std::uint32_t>(m.full.size()));
    }
    return m;
}

std::size_t prefix_reserve(const PrefixMatrix& m, std::size_t jobs, PrefixWorkspace& ws) {
    // Width is jobs rounded up to a multiple of 16, so 20 vectors give width 32 and two blocks.
    // Buffers are reallocated only when width or depth changes, and row 0 of prefix stays zero.
    const std::size_t width = (jobs + kPrefixLanes - 1) / kPrefixLanes * kPrefixLanes;
    if (ws.width != width || ws.sorted.size() != m.depth * width) {
        ws.width = width;
        ws.sorted.assign(m.depth * width, 0.0);
        ws.prefix.assign((m.depth + 1) * width, 0.0);
    }
    ws.jobs = jobs;
    return width / kPrefixLanes;
}

void prefix_prepare(const PrefixMatrix& m, const double* packed_input, std::size_t b,
                    PrefixWorkspace& ws) {
    const std::size_t width = ws.width;
    const std::size_t q_lo = b * kPrefixLanes;
    const std::size_t q_hi = std::min(ws.jobs, q_lo + kPrefixLanes);
    // Within a block the rows must run in order, because each prefix row adds to the previous one.
    // Different blocks touch disjoint lanes.
    for (std::size_t p = 0; p < m.depth; ++p) {
        const std::size_t src = static_cast<std::size_t>(m.order[p]) * kJobBlock;
        double* row = ws.sorted.data() + p * width;
        for (std::size_t q = q_lo; q < q_hi; ++q)
            row[q] = packed_input[(q / kJobBlock) * m.depth * kJobBlock + src + q % kJobBlock];
        const double* before = ws.prefix.data() + p * width;
        double* after = ws.prefix.data() + (p + 1) * width;
        for (std::size_t q = q_lo; q < q_lo + kPrefixLanes; ++q) after[q] = before[q] + row[q];
    }
}

void prefix_rows(const PrefixMatrix& m, const PrefixWorkspace& ws, std::size_t lo, std::size_t hi,
                 double* out) {
    const std::size_t width = ws.width;
    const __m256d half = _mm256_set1_pd(0.5);
    alignas(32) double result[kPrefixLanes];
    for (std::size_t r = lo; r < hi; ++r) {
        const double* plo = ws.prefix.data() + static_cast<std::size_t>(m.lo[r]) * width;
        const double* phi = ws.prefix.data() + static_cast<std::size_t>(m.hi[r]) * width;
        for (std::size_t q0 = 0; q0 < width; q0 += kPrefixLanes) {
            __m256d full[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
            __m256d part[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
            gather_sum(ws.sorted.data(), width, q0, m.full.data() + m.full_start[r],
                       m.full.data() + m.full_start[r + 1], full);
            gather_sum(ws.sorted.data(), width, q0, m.half.data() + m.half_start[r],
                       m.half.data() + m.half_start[r + 1], part);
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v) {
                const std::size_t q = q0 + 4 * static_cast<std::size_t>(v);
                const __m256d base =
                    _mm256_mul_pd(half, _mm256_add_pd(_mm256_loadu_pd(plo + q), _mm256_loadu_pd(phi + q)));
                const __m256d value = _mm256_sub_pd(_mm256_sub_pd(base, full[v]), _mm256_mul_pd(half, part[v]));
                _mm256_store_pd(result + 4 * v, value);
            }
            // nq counts the real vectors in this group, for example 4 at q0 = 16 with 20 jobs.
            // Padding lanes are never written, and neither are rows from rows to rows_padded.
            const std::size_t nq = std::min(kPrefixLanes, ws.jobs - std::min(ws.jobs, q0));
            for (std::size_t q = 0; q < nq; ++q) out[(q0 + q) * m.rows_padded + r] = result[q];
        }
    }
}

void prefix_product(const PrefixMatrix& m, const double* packed_input, std::size_t jobs, double* out) {
    if (jobs == 0 || m.rows == 0) return;
    PrefixWorkspace ws;
    const std::size_t blocks = prefix_reserve(m, jobs, ws);
    // Every block's sums must be complete before rows are evaluated, since each row reads all
    // lanes. The workspace is local, so each call allocates it.
    parallel_for(0, blocks, [&](std::size_t b) { prefix_prepare(m, packed_input, b, ws); });
    constexpr std::size_t kRows = 32;
    parallel_for(0, (m.rows + kRows - 1) / kRows, [&](std::size_t chunk) {
        prefix_rows(m, ws, chunk * kRows, std::min(m.rows, (chunk + 1) * kRows), out);
    });
}

}  // namespace tevlo
