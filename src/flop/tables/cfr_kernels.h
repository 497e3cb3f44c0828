// Hot loops of the multi-street CFR walk: the combination of children's
// values at decision nodes, regret matching and the regret and strategy-sum
// updates. AVX2; every sum is formed in double precision except regret
// matching's, which the tables keep in single precision.
//
// Each kernel is a pure function of its arguments and allocates nothing; the
// summation order is fixed and depends on no thread count.
#pragma once

#include <cstddef>
#include <span>


namespace tevlo {

// out[c] = sum_a strategy[a*n+c] * child_values[a*n+c], actions in order.
void strategy_weighted_sum(std::span<const float> strategy, std::span<const double> child_values,
                           std::span<double> out, std::size_t n, std::size_t n_actions);

// out[c] = sum_a child_values[a*n+c], actions in order.
void action_sum(std::span<const double> child_values, std::span<double> out, std::size_t n,
                std::size_t n_actions);

// One action row of the CFR+ regret update: for every c with weight[c] > 0,
// regret[c] = max(0, regret[c] + weight[c] * (child[c] - node[c])), formed in
// double precision.
void regret_update_row(std::span<float> regret, std::span<const double> weight,
                       std::span<const double> child, std::span<const double> node);

// One action row of the discounted regret update: for every c with
// weight[c] > 0, regret[c] = regret[c] * (positive or negative discount, by
// its sign) + weight[c] * (child[c] - node[c]), formed in double precision.
// Negative regrets are kept (and discounted), unlike CFR+.
void discounted_regret_update_row(std::span<float> regret, std::span<const double> weight,
                                  std::span<const double> child, std::span<const double> node, double positive,
                                  double negative);

// Current strategy by regret matching over table rows (action a's regrets at
// regrets + a * stride), packed action-major (n_actions x n floats): the
// positive parts of the regrets over their sum (accumulated in single
// precision, actions in order) when that sum exceeds 1e-12, else uniform.
void regret_matching_rows(const float* regrets, std::size_t stride, float* strategy, std::size_t n,
                          std::size_t n_actions);

// Linear averaging into table rows (action a's sums at sums + a * stride):
// with q[c] = max(reach[c], 1e-6), sums[a][c] += t * q[c] * strategy[a*n+c].
void accumulate_strategy_rows(double* sums, std::size_t stride, const float* strategy,
                              std::span<const double> reach, double t, std::size_t n, std::size_t n_actions);
// The same into single-precision sums (each addition formed in double).
void accumulate_strategy_rows(float* sums, std::size_t stride, const float* strategy,
                              std::span<const double> reach, double t, std::size_t n, std::size_t n_actions);

}  // namespace tevlo
