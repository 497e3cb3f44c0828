// Hot loops of the multi-street traversal and walks: the terminal products
// (one player's combos against the opponent's reach, dense or sparse), the
// combination of children's values at decision nodes, and the regret and
// strategy-sum updates. AVX2; every sum is formed in double precision.
//
// Each kernel is a pure function of its arguments and allocates nothing. The
// summation order is fixed (it depends on no thread count): a dot product
// over a row keeps four partial sums, lane k taking entries 4g + k, adds the
// entries after the last full group of four to lane 0, and ends with
// ((lane0 + lane1) + lane2) + lane3.
#pragma once

#include <cstddef>
#include <span>

#include "river/equity_matrix.h"

namespace tevlo {

// eq_out[r] = sum_c equity[r*cols+c] * reach[c], ol_out[r] likewise with
// overlap, for r < rows. Columns whose |reach| is below 1e-30 contribute
// nothing. Outputs are overwritten.
void dense_dual_dot(std::span<const float> equity, std::span<const float> overlap,
                    std::span<const double> reach, std::size_t rows, std::size_t cols,
                    std::span<double> eq_out, std::span<double> ol_out);

// The same sums over the stored (possible) pairs of a sparse form: eq_out[r]
// sums val * reach[col] over row r's entries, ol_out[r] sums reach[col].
void csr_dual_dot(const CsrMatrix& rows_form, std::span<const double> reach, std::size_t rows,
                  std::span<double> eq_out, std::span<double> ol_out);

// Overlap sums only (the fold payoff needs no equity).
void dense_dot(std::span<const float> matrix, std::span<const double> reach, std::size_t rows,
               std::size_t cols, std::span<double> out);
void csr_overlap_dot(const CsrMatrix& rows_form, std::span<const double> reach, std::size_t rows,
                     std::span<double> out);

// Which processor kernel serves a matrix: the dense one when at least 75 % of
// its pairs are possible, else the sparse rows.
enum class TerminalEngine { Dense, Sparse };
inline TerminalEngine cpu_engine(const EquityMatrix& m) {
    return m.dense ? TerminalEngine::Dense : TerminalEngine::Sparse;
}

// Hero-side products (hero rows against the villain reach) and villain-side
// products (villain rows against the hero reach) of one matrix. When eq is
// empty only the overlap sums are formed.
void hero_side_products(const EquityMatrix& m, TerminalEngine engine,
                        std::span<const double> villain_reach, std::span<double> eq,
                        std::span<double> ol);
void villain_side_products(const EquityMatrix& m, TerminalEngine engine,
                           std::span<const double> hero_reach, std::span<double> eq,
                           std::span<double> ol);

// out[c] = sum_a strategy[a*n+c] * child_values[a*n+c], actions in order.
void strategy_weighted_sum(std::span<const float> strategy, std::span<const double> child_values,
                           std::span<double> out, std::size_t n, std::size_t n_actions);

// out[c] = sum_a child_values[a*n+c], actions in order.
void action_sum(std::span<const double> child_values, std::span<double> out, std::size_t n,
                std::size_t n_actions);

// Current strategy by regret matching, action-major (n_actions x n floats):
// the positive parts of the regrets over their sum (accumulated in single
// precision, actions in order) when that sum exceeds 1e-12, else uniform.
void regret_matching(std::span<const float> regrets, std::span<float> strategy, std::size_t n,
                     std::size_t n_actions);

// One action row of the CFR+ regret update: for every c with weight[c] > 0,
// regret[c] = max(0, regret[c] + weight[c] * (child[c] - node[c])), formed in
// double precision.
void regret_update_row(std::span<float> regret, std::span<const double> weight,
                       std::span<const double> child, std::span<const double> node);

// Linear averaging of one node: with q[c] = max(reach[c], 1e-6), every
// strategy_sum[a*n+c] += t * q[c] * strategy[a*n+c] and den[c] += t * q[c].
void accumulate_strategy(std::span<double> strategy_sum, std::span<double> den,
                         std::span<const float> strategy, std::span<const double> reach,
                         double t, std::size_t n, std::size_t n_actions);

}  // namespace tevlo
