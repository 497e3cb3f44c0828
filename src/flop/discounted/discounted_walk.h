// One traversal of discounted regret minimisation with alternating updates:
// a walk from the root for one player (the traverser) over every runout,
// carrying the opponent's reach down and the traverser's counterfactual
// values up. Only the traverser's regrets and strategy sums change; the
// opponent plays his current (regret-matched) strategy.
//
// Terminals form the traverser's products only, and none where the opponent
// never plays, so a traversal costs about half of a walk that updates both
// players. Chance children run on the worker pool and sums are formed in a
// fixed order, so results do not depend on the thread count.
//
// The tree must give every line its own nodes (StateSharing::PerLine): each
// node is met once per traversal, so it is discounted once and plays one
// strategy.
#pragma once

#include <cstdint>
#include <vector>

#include "flop/engine/cfr_tables.h"
#include "flop/cfr_plus/cfr_walk.h"
#include "flop/discounted/combo_classes.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {

struct DiscountedTraversal {
    bool hero = true;           // the traverser
    double positive = 1.0;      // scales his positive regrets before this traversal's are added
    double negative = 1.0;      // scales his negative regrets
    double average_weight = 0;  // his strategy's weight in the average (none at 0)
    const GpuContext* gpu = nullptr;
    const GpuMatrixSet* gpu_matrices = nullptr;
    // Suit classes: only representatives are walked (their tables alone
    // change); the others' values are the representatives' by image.
    const ComboClasses* classes = nullptr;
    bool batched = true;  // the last street in batched passes where they apply
    std::vector<double>* root_values = nullptr;  // receives the traverser's values at the root
};

// Returns early, normally, when solve_cancel_requested is seen.
void discounted_traversal(const Engine& e, CfrTables& tables, const DiscountedTraversal& step);

}  // namespace tevlo
