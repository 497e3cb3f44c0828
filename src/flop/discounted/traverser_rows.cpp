#include "flop/discounted/traverser_rows.h"

#include "flop/engine/cfr_kernels.h"

namespace tevlo {

void update_traverser_rows(const Engine& e, CfrTables& tables, const DiscountedTraversal& step, const At& at,
                           const float* sigma, std::span<const double* const> child_values,
                           std::span<const double> node_values, std::span<const double> own_reach) {
    const bool hero = step.hero;
    const std::size_t na = child_values.size(), n = node_values.size();
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    std::span<double> weight = scratch_take_uninit(arena, n);
    const UnitLevel& u = e.units.level(hero, at.level);
    const auto all = e.units.weights(hero);
    const std::uint32_t off = u.offset(at.ctx);
    for (std::size_t c = 0; c < n; ++c) weight[c] = all[u.id[off + c]];
    const TableRows rows = table_rows(e.shapes, e.deals, at.node, at.ctx);
    PlayerTables& pt = tables.side(hero);
    float* regrets = pt.regret[at.level].data() + rows.offset;
    for (std::size_t a = 0; a < na; ++a)
        discounted_regret_update_row(std::span<float>(regrets + a * rows.stride, n), weight,
                                     std::span(child_values[a], n), node_values, step.positive,
                                     step.negative);
    if (step.average_weight > 0.0) {
        if (tables.narrow[at.level])
            accumulate_strategy_rows(pt.sum_narrow[at.level].data() + rows.offset, rows.stride, sigma, own_reach,
                                     step.average_weight, n, na);
        else
            accumulate_strategy_rows(pt.sum[at.level].data() + rows.offset, rows.stride, sigma, own_reach,
                                     step.average_weight, n, na);
    }
    scratch_reset(arena, mark);
}

}  // namespace tevlo
