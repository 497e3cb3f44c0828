/*
 * Fits the discounted loop into a solve. It picks the table storage, prepares the suit classes and
 * the table layout before the tables are made, and runs the loop with a check that turns the
 * exploitability into a percentage of the pot. It then prints and records the outcome.
 */
#include "flop/discounted_run/discounted_solve.h"

#include "common/console.h"
#include "common/format.h"
#include "flop/discounted/combo_classes.h"
#include "flop/discounted_run/discounted_check.h"

namespace tevlo {

double discounted_target(std::optional<double> requested) {
    return requested.value_or(kDefaultTargetExploitability);
}

TableStorage table_storage(SolveMethod method, std::optional<SolveStorage> storage) {
    if (method != SolveMethod::Discounted) return TableStorage::Standard;
    // Only an explicit compact request gives compact; no request at all gives single precision.
    return storage == SolveStorage::Compact ? TableStorage::Compact : TableStorage::Single;
}

const char* storage_name(TableStorage storage) {
    // Any storage other than compact, the standard one included, is named single.
    return storage == TableStorage::Compact ? "compact" : "single";
}

ComboClasses prepare_classes(DealContexts& deals, std::span<const SuitPerm> symmetries,
                             const std::function<void(const ComboClasses&)>& tell) {
    ComboClasses classes = discounted_settings().suit_classes ? combo_classes(deals, symmetries) : ComboClasses{};
    if (classes.active && tell) tell(classes);
    // The layout is set even when classes are off or inactive.
    deals.layout = table_layout(classes, deals);
    return classes;
}

DiscountedOutcome run_discounted_solve(const Engine& e, CfrTables& tables, const DiscountedSolve& solve,
                                       SolveFigures& figures) {
    DiscountedTraversal base = solve.base;
    // The check's copy carries the classes, so its evaluating walks visit representatives only.
    // The loop receives the classes separately and sets them on each iteration's step.
    base.classes = solve.classes;
    const auto check = [&](std::uint64_t t) -> std::optional<double> {
        const std::optional<ExploitabilityResult> r = discounted_exploitability(e, tables, solve.pot, base);
        if (!r) {
            console_outf("[{}] Cancelled during the check after iteration {}/{}", solve.label, t, solve.cap);
            return std::nullopt;
        }
        // A pot at or under 1e-9 gives 0 percent, which meets any non-negative target.
        const double pct = solve.pot > 1e-9 ? 100.0 * r->exploitability / solve.pot : 0.0;
        // The callback sees each completed check before the loop decides whether to stop.
        if (solve.checked) solve.checked(t, *r, pct);
        return pct;
    };
    const DiscountedOutcome o =
        run_discounted_loop(e, tables, solve.target_pct, solve.cap, kCheckInterval, solve.base, check, figures,
                            solve.label, solve.classes);
    figures.stopped = o.stopped;
    return o;
}

void report_discounted(const DiscountedOutcome& o, double target_pct, std::uint64_t cap, TableStorage storage,
                       SolveTurnOutput& out) {
    console_out(discounted_summary(o, target_pct, cap) + fmt::format(", {} storage", storage_name(storage)));
    out.method_report = discounted_report(o, target_pct);
    out.method_report->storage = storage_name(storage);
}

}  // namespace tevlo
