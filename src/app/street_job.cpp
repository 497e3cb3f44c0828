#include "app/street_job.h"

#include "flop/discounted_run/discounted_solve.h"

namespace tevlo {

void keep_method_keys(SolveTurnOutput& result, SolveMethod method, std::optional<double> target,
                      std::optional<SolveStorage> storage) {
    if (method != SolveMethod::Discounted || result.method_report) return;
    result.method_report = SolveMethodReport{"discounted", discounted_target(target), std::nullopt,
                                             storage_name(table_storage(method, storage))};
}

}  // namespace tevlo
