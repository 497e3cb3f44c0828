// Combos of one player that meet every opponent combo the same way (the same
// blocked pairs and the same showdown results) play the same strategy, so the
// river solve gives only the first of each group weight.
#pragma once

#include <cstdint>
#include <vector>

#include "river/equity_matrix.h"

namespace tevlo {

struct ComboGroups {
    std::vector<std::uint64_t> representative;  // per combo: first combo of its group
    std::vector<double> weights;                // group size at a representative, else 0
    std::uint64_t group_count = 0;
};

// Hero combos grouped by their rows of the pair table (h x v).
ComboGroups group_hero_combos(const PairTable& table, std::uint64_t h, std::uint64_t v);
// Villain combos grouped by their columns.
ComboGroups group_villain_combos(const PairTable& table, std::uint64_t h, std::uint64_t v);

}  // namespace tevlo
