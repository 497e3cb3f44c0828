// The terminal values of many terminal nodes on one board at once, for walks
// on bucket units: each node is a lane, and one pass over the board's combos
// (and one showdown sweep) serves every lane, four lanes to a vector.
//
// Per lane the values are formed with the operations terminal_values uses,
// in the same order: bucket reaches shared out to the member combos, the
// products of terminal_products.h, the payoffs, and the members' values
// gathered back into their buckets. So each lane's values equal what
// terminal_values gives for that node, to the last bit.
#pragma once

#include <cstdint>
#include <span>

#include "flop/engine/engine_walk.h"

namespace tevlo {

struct TerminalLane {
    const double* hero_reach = nullptr;     // per unit
    const double* villain_reach = nullptr;  // per unit
    double* hero_values = nullptr;          // per unit, overwritten
    double* villain_values = nullptr;       // per unit, overwritten
    // Showdown: the pot and what each player put in. Fold: each player's
    // payoff (pot less put in for the winner, less put in for the loser).
    double pot = 0.0;
    double hero_amount = 0.0;
    double villain_amount = 0.0;
};

// Whether the lanes serve the terminals of this engine at this level: bucket
// units, a deal that weighs every pair alike, no combo listed twice.
bool terminal_lanes_apply(const Engine& e, std::uint8_t level);

// Showdowns on the complete board (the last level).
void showdown_lanes(const Engine& e, std::uint64_t ctx, std::span<const TerminalLane> lanes);

// Folds, on any level: hero_amount and villain_amount hold the payoffs.
void fold_lanes(const Engine& e, std::uint8_t level, std::uint64_t ctx, std::span<const TerminalLane> lanes);

// The lane form of a terminal node (a Showdown on the last level or a
// FoldWin).
TerminalLane terminal_lane(const TreeNode& node, const double* hero_reach, const double* villain_reach,
                           double* hero_values, double* villain_values);

}  // namespace tevlo
