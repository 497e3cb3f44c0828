// One CFR+ iteration of the river solve as a single recursive pass over the
// river tree that updates both players at once and works on whole reach and
// value vectors. This is the direct form of the step; the loop normally runs
// the batched form (river_batched_step.h), which gives the same tables up to
// the last bits of the sums, and falls back to this one for trees with
// merged nodes.
#pragma once

#include <cstdint>
#include <span>

#include "river/equity_matrix.h"
#include "river/river_cfr_storage.h"
#include "river/river_tree.h"

namespace tevlo {

// Fills hero_values (length h) and villain_values (length v) with the two
// players' counterfactual values at `node` and updates the tables below it.
// Strategy sums and dens grow only when t > d, with weight t.
void river_cfr_traverse(std::uint64_t node, const GameTree& tree,
                        std::span<const double> hero_reach, std::span<const double> villain_reach,
                        std::span<double> hero_values, std::span<double> villain_values,
                        const EquityMatrix& matrix, RiverCfrStorage& storage, std::uint64_t t,
                        std::uint64_t d);

// The four terminal evaluations: one dot product (or two) of a single
// precision matrix row with the opponent's reach, summed in double precision.
// Rows are spread over the worker pool.
void showdown_hero_values(const EquityMatrix& m, double pot, double hero_invested,
                          std::span<const double> villain_reach, std::span<double> out);
void showdown_villain_values(const EquityMatrix& m, double pot, double villain_invested,
                             std::span<const double> hero_reach, std::span<double> out);
void fold_hero_values(const EquityMatrix& m, double payoff, std::span<const double> villain_reach,
                      std::span<double> out);
void fold_villain_values(const EquityMatrix& m, double payoff, std::span<const double> hero_reach,
                         std::span<double> out);

}  // namespace tevlo
