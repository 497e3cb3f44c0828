/*
 * Measures exploitability for the discounted method. One evaluating traversal per player fills
 * root values under the average strategy and under a best response. side_values folds each
 * player's values into two range-weighted sums, and exploitability_from combines both players'
 * sums with the weight of the pairs that can meet.
 */
#include "flop/discounted_run/discounted_check.h"

#include "common/solve_control.h"
#include "flop/discounted/discounted_walk.h"
#include "flop/eval/eval_walks.h"

namespace tevlo {
namespace {

struct SideValues {
    double average = 0.0;
    double best = 0.0;
};

// One player's root values, weighed by his range weights (in double, in
// index order).
SideValues side_values(const Engine& e, const CfrTables& tables, const DiscountedTraversal& base, bool hero) {
    DiscountedTraversal step = base;
    step.hero = hero;
    step.evaluate = true;
    std::vector<float> values;
    step.root_values = &values;
    discounted_evaluation(e, tables, step);
    const std::span<const double> w = root_reach(e, hero);
    SideValues out;
    // The values hold the average-strategy entries first and the best-response entries after them.
    // If their count is not twice the range size, both sums stay zero.
    for (std::size_t i = 0; i < w.size() && 2 * w.size() == values.size(); ++i) {
        out.average += w[i] * static_cast<double>(values[i]);
        out.best += w[i] * static_cast<double>(values[w.size() + i]);
    }
    return out;
}

}  // namespace

std::optional<ExploitabilityResult> discounted_exploitability(const Engine& e, const CfrTables& tables, double pot,
                                                              const DiscountedTraversal& base) {
    const double weight = possible_pair_weight(e);
    // When no pairs can meet (the weight is zero, negative or NaN), no traversal runs.
    if (!(weight > 1e-18)) return no_pairs(pot);
    const SideValues hero = side_values(e, tables, base, true);
    const SideValues villain = side_values(e, tables, base, false);
    // The flag is read after both traversals, so a cancel during either one gives nothing rather
    // than partial sums.
    if (solve_cancel_requested.load()) return std::nullopt;
    return exploitability_from(hero.average, villain.average, hero.best, villain.best, weight);
}

}  // namespace tevlo
