// What one discounted traversal is told: whose it is, the discounts and the
// average's weight of its iteration, and where its terminals and deals go.
#pragma once

#include <vector>

#include "flop/discounted/combo_classes.h"

namespace tevlo {

struct GpuContext;
struct GpuMatrixSet;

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

}  // namespace tevlo
