// What one discounted traversal is told: whose it is, the discounts and the
// average's share of its iteration, and where its terminals and deals go.
#pragma once

#include <vector>

#include "flop/discounted/combo_classes.h"

namespace tevlo {

struct GpuContext;
struct GpuMatrixSet;

struct DiscountedTraversal {
    bool hero = true;         // the traverser
    float positive = 1.0f;    // scales his positive regrets before this traversal's are added
    float negative = 1.0f;    // scales his negative regrets
    // His strategy enters the average, whose past is first scaled by `past`
    // (so that the sums stay bounded: iteration k of t weighs (k / t)^gamma).
    bool average = false;
    float past = 0.0f;
    std::uint32_t iteration = 0;  // seeds the rounding of compact tables
    const GpuContext* gpu = nullptr;
    const GpuMatrixSet* gpu_matrices = nullptr;
    // Suit classes: only representatives are walked (their tables alone
    // change); the others' values are the representatives' by image.
    const ComboClasses* classes = nullptr;
    bool batched = true;  // the last street in batched passes where they apply
    // Evaluate instead of update: both players play their average
    // strategies, and the traverser's values are given twice, under his
    // average strategy and under his best response (each side's vectors hold
    // the first, then the second); the tables are only read.
    bool evaluate = false;
    std::vector<float>* root_values = nullptr;  // receives the traverser's values at the root
};

}  // namespace tevlo
