/*
 * Runs the direct CFR+ step. river_cfr_traverse recurses from a node, passing each player's reach
 * vector down and returning per-combo counterfactual values up. Terminals are evaluated by the
 * four showdown and fold routines, which compute one matrix row against the opponent's reach per
 * combo with an AVX2/FMA dot product and split the rows over the worker pool in grains of 32. At a
 * decision node, the acting player's regrets give the current strategy by regret matching and each
 * action's child is traversed. Regrets are then updated with a floor at zero, and strategy sums
 * and dens grow with weight t once t passes the warm-up.
 */
#include "river/river_cfr_step.h"

#include <immintrin.h>

#include <algorithm>
#include <vector>

#include "common/worker_pool.h"

namespace tevlo {
namespace {

// Sum of row[j] * x[j] in four partial sums (one per vector lane), added at the end.
inline double dot_row(const float* row, const double* x, std::size_t n) {
    // Four elements per step are converted from float to double and fused-multiply-added into four
    // lanes; the loads are unaligned, so neither row nor x needs alignment.
    __m256d acc = _mm256_setzero_pd();
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4)
        acc = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_loadu_ps(row + j)), _mm256_loadu_pd(x + j), acc);
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, acc);
    // The up to three leftover elements go into separate lanes; for n = 7 the loop stops at j = 4,
    // and elements 4, 5 and 6 are added into lanes 0, 1 and 2.
    for (std::size_t k = 0; j < n; ++j, ++k) lanes[k] += static_cast<double>(row[j]) * x[j];
    // Each row's sum is formed inside one call in a fixed order, so splitting rows across workers
    // never changes a value.
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

constexpr std::size_t kRowGrain = 32;

template <typename Fn>
void for_rows(std::size_t rows, Fn&& fn) {
    // Each worker gets a half-open range [lo, hi) of rows; fn runs concurrently for different
    // rows, so it must write only to its own row's output.
    parallel_for_ranges(0, rows, kRowGrain, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t r = lo; r < hi; ++r) fn(r);
    });
}

void zero(std::span<double> v) { std::fill(v.begin(), v.end(), 0.0); }

}  // namespace

void showdown_hero_values(const EquityMatrix& m, double pot, double hero_invested,
                          std::span<const double> villain_reach, std::span<double> out) {
    const std::size_t v = m.villain_count;
    for_rows(m.hero_count, [&](std::size_t i) {
        const double eq = dot_row(m.equity.data() + i * v, villain_reach.data(), v);
        const double ov = dot_row(m.overlap.data() + i * v, villain_reach.data(), v);
        // eq is the equity row weighted by villain reach and ov the overlap row weighted by
        // villain reach; pot 10, invested 5, eq 0.6 and ov 1.0 give 6 - 5 = 1.
        out[i] = pot * eq - hero_invested * ov;
    });
}

void showdown_villain_values(const EquityMatrix& m, double pot, double villain_invested,
                             std::span<const double> hero_reach, std::span<double> out) {
    const std::size_t h = m.hero_count;
    for_rows(m.villain_count, [&](std::size_t j) {
        const double eq = dot_row(m.equity_t.data() + j * h, hero_reach.data(), h);
        const double ov = dot_row(m.overlap_t.data() + j * h, hero_reach.data(), h);
        // The villain's pot share is ov - eq over the same reach; pot 10, invested 5, eq 0.6 and
        // ov 1.0 give 10 * 0.4 - 5 = -1.
        out[j] = pot * (ov - eq) - villain_invested * ov;
    });
}

void fold_hero_values(const EquityMatrix& m, double payoff, std::span<const double> villain_reach,
                      std::span<double> out) {
    const std::size_t v = m.villain_count;
    for_rows(m.hero_count, [&](std::size_t i) {
        // A fold pays a fixed chip amount, so the value is that payoff times the overlap-weighted
        // opponent reach.
        out[i] = payoff * dot_row(m.overlap.data() + i * v, villain_reach.data(), v);
    });
}

void fold_villain_values(const EquityMatrix& m, double payoff, std::span<const double> hero_reach,
                         std::span<double> out) {
    const std::size_t h = m.hero_count;
    for_rows(m.villain_count, [&](std::size_t j) {
        out[j] = payoff * dot_row(m.overlap_t.data() + j * h, hero_reach.data(), h);
    });
}

void river_cfr_traverse(std::uint64_t node, const GameTree& tree,
                        std::span<const double> hero_reach, std::span<const double> villain_reach,
                        std::span<double> hero_values, std::span<double> villain_values,
                        const EquityMatrix& matrix, RiverCfrStorage& storage, std::uint64_t t,
                        std::uint64_t d) {
    const TreeNode& tn = tree.nodes[node];
    // Terminals fill both value vectors and return; no table is touched at or below a terminal.
    if (const auto* sd = std::get_if<Showdown>(&tn)) {
        showdown_hero_values(matrix, sd->pot, sd->hero_invested, villain_reach, hero_values);
        showdown_villain_values(matrix, sd->pot, sd->villain_invested, hero_reach, villain_values);
        return;
    }
    if (const auto* fw = std::get_if<FoldWin>(&tn)) {
        const bool hero_wins = fw->winner == Player::Hero;
        // Payoffs are net of each player's own investment; with pot 20, 10 from each and the
        // villain folding, the hero gets 20 - 10 = +10 and the villain -10.
        const double uh = hero_wins ? fw->pot - fw->hero_invested : -fw->hero_invested;
        const double uv = hero_wins ? -fw->villain_invested : fw->pot - fw->villain_invested;
        fold_hero_values(matrix, uh, villain_reach, hero_values);
        fold_villain_values(matrix, uv, hero_reach, villain_values);
        return;
    }
    const auto* dec = std::get_if<Decision>(&tn);
    if (dec == nullptr) {  // a river tree has no chance nodes
        // Any other node kind gives zero value to both players.
        zero(hero_values);
        zero(villain_values);
        return;
    }
    const NodeSlot& slot = storage.slots[node];
    const bool hero = dec->to_act == Player::Hero;
    // When the slot kind does not match the player to act, the output vectors stay as the caller
    // passed them; the callers here pass zero-filled buffers.
    if (slot.kind != (hero ? kSlotHero : kSlotVillain)) return;

    // N is the actor's combo count and M the opponent's; within a slot, tables are action-major,
    // so action a of combo c sits at offset + a * N + c.
    const std::size_t n = dec->edges.size();
    const std::size_t N = hero ? storage.n_hero : storage.n_villain;
    const std::size_t M = hero ? storage.n_villain : storage.n_hero;
    std::span<const double> rp = hero ? hero_reach : villain_reach;
    std::span<const double> ro = hero ? villain_reach : hero_reach;
    std::span<double> vp = hero ? hero_values : villain_values;
    std::span<double> vo = hero ? villain_values : hero_values;
    std::vector<double>& regret = hero ? storage.hero_regret_sum : storage.villain_regret_sum;
    std::vector<double>& strat_sum = hero ? storage.hero_strategy_sum : storage.villain_strategy_sum;
    std::vector<double>& den = hero ? storage.hero_den : storage.villain_den;
    const std::vector<double>& wp = hero ? matrix.hero_weights : matrix.villain_weights;

    // Current strategy from the regrets left by the previous iteration.
    std::vector<double> sigma(n * N);
    // Regret matching normalises the positive regrets per combo; regrets 3, -2 and 1 give 0.75, 0
    // and 0.25. A total at or below 1e-18, as with fresh zero tables, gives a uniform 1/n.
    for (std::size_t c = 0; c < N; ++c) {
        double total = 0.0;
        for (std::size_t a = 0; a < n; ++a) total += std::max(regret[slot.offset + a * N + c], 0.0);
        for (std::size_t a = 0; a < n; ++a)
            sigma[a * N + c] = total > 1e-18
                                   ? std::max(regret[slot.offset + a * N + c], 0.0) / total
                                   : 1.0 / static_cast<double>(n);
    }

    std::vector<double> wp_rows(n * N, 0.0);
    std::vector<double> wo_rows(n * M, 0.0);
    std::vector<double> child_reach(N);
    // Only the actor's reach is scaled by the action probability, and the opponent's reach passes
    // down unchanged. The branch swaps argument positions so the child always receives hero
    // vectors first.
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t c = 0; c < N; ++c) child_reach[c] = rp[c] * sigma[a * N + c];
        std::span<double> wpa(wp_rows.data() + a * N, N);
        std::span<double> woa(wo_rows.data() + a * M, M);
        if (hero)
            river_cfr_traverse(dec->edges[a].child, tree, child_reach, ro, wpa, woa, matrix, storage, t, d);
        else
            river_cfr_traverse(dec->edges[a].child, tree, ro, child_reach, woa, wpa, matrix, storage, t, d);
    }

    for (std::size_t c = 0; c < N; ++c) {
        double value = 0.0;
        // The actor's value per combo is the strategy-weighted mean of its child values.
        for (std::size_t a = 0; a < n; ++a) value += sigma[a * N + c] * wp_rows[a * N + c];
        vp[c] = value;
    }
    for (std::size_t k = 0; k < M; ++k) {
        double value = 0.0;
        // The opponent's child values are summed without weights, because the actor's action
        // probabilities are already folded into the reach passed to each child.
        for (std::size_t a = 0; a < n; ++a) value += wo_rows[a * M + k];
        vo[k] = value;
    }
    // CFR+ update: the child value minus the node value, scaled by the actor's range weight wp[c],
    // is added and the sum is floored at zero. Regret 1, weight 0.5, child 4 and node 2 give 2.
    // Regret 1, weight 0.5, child 0 and node 4 give -1, floored to 0. The sigma used is the one
    // computed before the children ran.
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t c = 0; c < N; ++c) {
            double& r = regret[slot.offset + a * N + c];
            r = std::max(0.0, r + wp[c] * (wp_rows[a * N + c] - vp[c]));
        }
    // Averaging is linear in t: t = 3 and rp = 0.5 add 1.5 * sigma to each action's sum and 1.5 to
    // den, so the average is sum / den. Iterations with t <= d add nothing.
    if (t > d) {
        const double tw = static_cast<double>(t);
        for (std::size_t c = 0; c < N; ++c) {
            const double m = tw * rp[c];
            for (std::size_t a = 0; a < n; ++a) strat_sum[slot.offset + a * N + c] += m * sigma[a * N + c];
            den[slot.den_offset + c] += m;
        }
    }
}

}  // namespace tevlo
