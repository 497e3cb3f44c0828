// Products with a showdown matrix of a river (hero share 1 / 0.5 / 0, or the
// 0 / 1 overlap), served from prefix sums instead of a dense pass: with the
// opponent's combos sorted by hand strength, a row's entries are 1 below its
// own strength, 0.5 at it and 0 above, except at the few pairs that share a
// card. So row . x = (P[lo] + P[hi]) / 2 less those pairs' terms, where P are
// the prefix sums of x in strength order. The overlap matrix is the case
// where everything counts as weaker. Same output layout as panel_gemm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tevlo {

struct PrefixMatrix {
    std::size_t rows = 0;
    std::size_t rows_padded = 0;  // output row stride
    std::size_t depth = 0;
    std::vector<std::uint32_t> order;  // depth index at each sorted position
    std::vector<std::uint32_t> lo;     // per row: first position not below the row
    std::vector<std::uint32_t> hi;     // per row: first position above the row
    std::vector<std::uint32_t> full_start;  // rows + 1: positions subtracted whole
    std::vector<std::uint32_t> full;
    std::vector<std::uint32_t> half_start;  // rows + 1: positions subtracted at half
    std::vector<std::uint32_t> half;
};

// Entry (r, j) of a matrix being converted.
using MatrixEntry = std::function<float(std::size_t, std::size_t)>;

// The matrix of shares for rows of strength row_strength against columns of
// strength col_strength; overlap(r, j) is 1 for pairs that can meet and 0 for
// the others (share 0). When any share differs from what the strengths
// imply, there is no prefix form.
std::optional<PrefixMatrix> make_share_prefix_matrix(std::span<const std::uint32_t> row_strength,
                                                     std::span<const std::uint32_t> col_strength,
                                                     std::size_t rows_padded, const MatrixEntry& overlap,
                                                     const MatrixEntry& share);

// The 0 / 1 overlap matrix itself: every column counts as weaker.
PrefixMatrix make_overlap_prefix_matrix(std::size_t rows, std::size_t depth, std::size_t rows_padded,
                                        const MatrixEntry& overlap);

// The inputs of one product in sorted order, every vector's entries of one
// position side by side (padded to whole blocks of kPrefixLanes), and their
// prefix sums. Kept between calls so that nothing is allocated per product.
inline constexpr std::size_t kPrefixLanes = 16;

struct PrefixWorkspace {
    std::size_t jobs = 0;
    std::size_t width = 0;
    std::vector<double> sorted;  // depth x width
    std::vector<double> prefix;  // (depth + 1) x width
};

// Sizes the workspace for `jobs` vectors; returns the number of lane blocks.
std::size_t prefix_reserve(const PrefixMatrix& m, std::size_t jobs, PrefixWorkspace& ws);

// Sorts and sums lane block b (vectors 16b .. 16b + 15) of the packed inputs.
void prefix_prepare(const PrefixMatrix& m, const double* packed_input, std::size_t b,
                    PrefixWorkspace& ws);

// Rows [lo, hi) of the product: out[k * rows_padded + r] for row r of vector k.
void prefix_rows(const PrefixMatrix& m, const PrefixWorkspace& ws, std::size_t lo, std::size_t hi,
                 double* out);

// All of it, on the worker pool. Inputs packed as for panel_gemm.
void prefix_product(const PrefixMatrix& m, const double* packed_input, std::size_t jobs, double* out);

}  // namespace tevlo
