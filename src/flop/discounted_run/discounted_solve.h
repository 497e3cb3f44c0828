// A discounted solve's loop as the flop and turn solves run it: the suit
// classes of its deals, the loop to the target or the cap with the solve's
// own check, and what the console and the result then say of the method.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "common/exploitability.h"
#include "common/inputs.h"
#include "common/records.h"
#include "common/solve_figures.h"
#include "flop/deal/bucketing.h"
#include "flop/discounted/combo_classes.h"
#include "flop/discounted_run/discounted_loop.h"

namespace tevlo {

struct DiscountedSolve {
    double target_pct = kDefaultTargetExploitability;
    std::uint64_t cap = kDefaultDiscountedIterations;
    double pot = 0.0;
    // The deals' suit classes (see prepare_classes).
    const ComboClasses* classes = nullptr;
    DiscountedTraversal base;  // the device, where terminals go to one
    const char* label = "";    // of the console's cancel lines
    // Told of each check: after iteration t, its figures and its percentage
    // of the pot.
    std::function<void(std::uint64_t, const ExploitabilityResult&, double)> checked;
};

// The suit classes of a discounted solve's deals under the permutations that
// leave the board, both weighted ranges and the deal unchanged (identity
// first), told on the console by `tell` when there are any, with their table
// layout set on the deals: make the tables after this.
ComboClasses prepare_classes(DealContexts& deals, std::span<const SuitPerm> symmetries,
                             const std::function<void(const ComboClasses&)>& tell);

// The target a request asks for, or the default.
double discounted_target(std::optional<double> requested);

// How a solve keeps its tables: the specified storage for CFR+; for the
// discounted method the one asked for, single precision by default.
TableStorage table_storage(SolveMethod method, std::optional<SolveStorage> storage);

// "single" or "compact".
const char* storage_name(TableStorage storage);

DiscountedOutcome run_discounted_solve(const Engine& e, CfrTables& tables, const DiscountedSolve& solve,
                                       SolveFigures& figures);

// Closes a discounted solve: its console summary, and its method's report on
// the result.
void report_discounted(const DiscountedOutcome& o, double target_pct, std::uint64_t cap, TableStorage storage,
                       SolveTurnOutput& out);

}  // namespace tevlo
