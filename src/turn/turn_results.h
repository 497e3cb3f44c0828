// Turning a finished turn solve's tables into its result: per-combo EVs at
// the turn root, the first street's rows and keys, the rows facing each
// bet, the path to every river deal and every turn node's strategy. The
// river streets stay in the retained solve and are served on request.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"
#include "flop/cfr_storage.h"
#include "poker/cards.h"
#include "river/equity_matrix.h"
#include "turn/turn_tree.h"

namespace tevlo {

// Everything a turn solve hands on once its loop has ended.
struct TurnSolveParts {
    TurnTree turn_tree;
    CfrStorage storage;
    std::vector<EquityMatrix> river_matrices;  // river-card order
    EquityMatrix turn_matrix;                  // weights = range weights
    std::vector<Combo> hero_combos;
    std::vector<Combo> villain_combos;
    std::vector<std::string> hero_combo_texts;
    std::vector<std::string> villain_combo_texts;
    std::array<std::uint8_t, 4> board{};
    std::vector<std::string> river_names;
    double pot = 0.0;
};

// Normalised per-combo EVs at the root: both lists are scaled so that the
// weighted averages of the two players add up to the pot.
struct TurnComboEvs {
    std::vector<float> hero;
    std::vector<float> villain;
    double hero_avg = 0.0;
    double villain_avg = 0.0;
};
TurnComboEvs turn_combo_evs(const TurnSolveParts& parts);

// Paths (without folds) from the root to each river-dealing Chance node,
// depth first in edge order.
std::vector<TurnPathBundle> turn_path_bundles(std::span<const TreeNode> nodes, std::uint64_t root);

// Builds the result, then moves the state into the retained turn solve.
SolveTurnOutput extract_turn_results(TurnSolveParts parts);

}  // namespace tevlo
