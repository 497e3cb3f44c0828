// Combos of one player that meet every opponent combo the same way (the same
// blocked pairs and the same showdown results) play the same strategy, so the
// river solve gives the whole weight of each group to one of its combos.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "river/equity_matrix.h"

namespace tevlo {

struct ComboGroups {
    std::vector<std::uint64_t> representative;  // per combo: the combo that carries its group's weight
    std::vector<double> weights;                // sum of the group's range weights at a representative, else 0
    std::uint64_t group_count = 0;
};

// Range weights: one per combo as combo_weights gives them, or empty for
// every weight 1. An opponent combo of weight 0 meets no one, so it is left
// out of the comparison; a group's representative is its first combo of
// weight above 0, or its first combo when it has none.

// Hero combos grouped by their rows of the pair table (h x v).
ComboGroups group_hero_combos(const PairTable& table, std::uint64_t h, std::uint64_t v,
                              std::span<const double> hero_weights = {},
                              std::span<const double> villain_weights = {});
// Villain combos grouped by their columns.
ComboGroups group_villain_combos(const PairTable& table, std::uint64_t h, std::uint64_t v,
                                 std::span<const double> hero_weights = {},
                                 std::span<const double> villain_weights = {});

}  // namespace tevlo
