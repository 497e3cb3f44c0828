// Dense showdown matrices of every context of a flop solve, between the live
// combos of that context (the walk's vectors), for the GPU products. Built
// only when a discrete GPU takes the terminals; the processor uses the sorted
// products of terminal_products.h instead.
#pragma once

#include <vector>

#include "flop/deal/deal_contexts.h"
#include "river/equity_matrix.h"

namespace tevlo {

struct ContextMatrices {
    EquityMatrix root;                  // level 0
    std::vector<EquityMatrix> first;    // level 1, one per context
    std::vector<EquityMatrix> second;   // level 2, one per context
};

ContextMatrices build_context_matrices(const DealContexts& deals);

}  // namespace tevlo
