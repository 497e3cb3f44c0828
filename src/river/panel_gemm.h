// Many reach vectors against one showdown matrix in one pass: the matrix is
// stored in panels of eight output rows so that a panel stays in the first
// level cache while every input vector streams past it.
//
// out[k][r] = sum over j of m[r][j] * x_k[j], single precision matrix entries
// widened to double, double precision sums taken in j order per output.
#pragma once

#include <cstddef>
#include <vector>

namespace tevlo {

inline constexpr std::size_t kPanelRows = 8;
inline constexpr std::size_t kJobBlock = 6;

struct PanelMatrix {
    std::size_t rows = 0;         // output rows
    std::size_t rows_padded = 0;  // rows rounded up to kPanelRows
    std::size_t depth = 0;        // summed index
    // Panel p, depth j, row r: data[(p * depth + j) * kPanelRows + r].
    std::vector<float> data;
};

// value(r, j) gives entry (r, j); padding rows are 0.
template <typename Fn>
PanelMatrix make_panel_matrix(std::size_t rows, std::size_t depth, Fn&& value) {
    PanelMatrix m;
    m.rows = rows;
    m.rows_padded = (rows + kPanelRows - 1) / kPanelRows * kPanelRows;
    m.depth = depth;
    m.data.assign(m.rows_padded * depth, 0.0f);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t p = r / kPanelRows;
        const std::size_t q = r % kPanelRows;
        for (std::size_t j = 0; j < depth; ++j) m.data[(p * depth + j) * kPanelRows + q] = value(r, j);
    }
    return m;
}

// Input vectors packed in blocks of kJobBlock: block b, depth j, lane q holds
// x_{b * kJobBlock + q}[j]; lanes past the last vector are 0.
inline std::size_t packed_input_size(std::size_t jobs, std::size_t depth) {
    return (jobs + kJobBlock - 1) / kJobBlock * depth * kJobBlock;
}
inline std::size_t packed_input_index(std::size_t job, std::size_t j, std::size_t depth) {
    return ((job / kJobBlock) * depth + j) * kJobBlock + job % kJobBlock;
}

// out must hold jobs * rows_padded values; row r of vector k goes to
// out[k * rows_padded + r]. Panels run in parallel on the worker pool.
void panel_gemm(const PanelMatrix& m, const double* packed_input, std::size_t jobs, double* out);

}  // namespace tevlo
