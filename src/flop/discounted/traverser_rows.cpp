/*
 * Reads strategies from one decision node's table rows, and writes updates to them, whichever
 * storage the tables use. Compact tables are either regret-matched directly from their packed
 * regrets or decoded block by block into single-precision scratch, changed there, and re-encoded
 * with a fresh scale. Scratch comes from the thread's arena and is reset to the mark taken on
 * entry, so every call leaves the arena as it found it.
 */
#include "flop/discounted/traverser_rows.h"

#include "common/concern_timing.h"

#include "flop/discounted/discounted_kernels.h"
#include "flop/tables/cfr_kernels.h"

#include <algorithm>

namespace tevlo {

void current_strategy(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows,
                      std::size_t n, float* sigma) {
    const PlayerTables& p = tables.side(hero_side);
    // Compact tables keep 16-bit regrets and the other form keeps floats, so each branch reads its
    // own row storage.
    if (tables.compact())
        regret_matching_compact(p.regret16[level].data() + rows.offset, rows.stride, sigma, n, rows.actions);
    else
        regret_matching_rows(p.regret[level].data() + rows.offset, rows.stride, sigma, n, rows.actions);
}

void average_strategy(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows,
                      std::size_t n, float* sigma) {
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    // The result is formed in double precision in scratch with a row stride of n, then narrowed
    // into sigma.
    const std::span<double> exact = scratch_take_as<double>(arena, rows.actions * n);
    average_strategy_rows(tables, hero_side, level, rows, n, exact.data(), n, true);
    std::transform(exact.begin(), exact.end(), sigma, [](double x) { return static_cast<float>(x); });
    // This releases only the double-precision scratch; sigma is owned by the caller.
    scratch_reset(arena, mark);
}

void strategy_for(const DiscountedTraversal& step, const CfrTables& tables, bool hero_side, std::uint8_t level,
                  const TableRows& rows, std::size_t n, float* sigma) {
    if (step.evaluate) average_strategy(tables, hero_side, level, rows, n, sigma);
    else current_strategy(tables, hero_side, level, rows, n, sigma);
}

void evaluate_own(const float* sigma, std::span<const float* const> child_values, std::size_t n,
                  std::span<float> node_values) {
    float* avg = node_values.data();
    // node_values must hold 2n entries and child_values at least one action. The first n entries
    // receive the sigma-weighted sum and the next n the best response.
    float* best = node_values.data() + n;
    std::fill_n(avg, n, 0.0f);
    // The best response starts from the first action's second half, then takes the largest value
    // per entry over the remaining actions.
    std::copy_n(child_values[0] + n, n, best);
    for (std::size_t a = 0; a < child_values.size(); ++a) {
        add_weighted(avg, sigma + a * n, child_values[a], n);
        if (a == 0) continue;
        const float* br = child_values[a] + n;
        for (std::size_t c = 0; c < n; ++c) best[c] = std::max(best[c], br[c]);
    }
}

namespace {

// The compact rows of one block through single precision: decoded into
// scratch, changed by `change` (rows of n entries), encoded with their new
// scale.
template <class Q, class Change>
void through_single(Q* stored, float& scale, const TableRows& rows, std::size_t n, std::uint32_t seed,
                    ScratchArena& arena, Change&& change) {
    // Scratch is not released here; update_traverser_rows resets the arena once both blocks are
    // done. The scale returned by encode_block replaces the stored one, so later decodes of this
    // block use it.
    const std::span<float> x = scratch_take_as<float>(arena, rows.actions * n);
    decode_block(stored, rows.stride, scale, x.data(), n, rows.actions);
    change(x.data(), n);
    scale = encode_block(x.data(), n, rows.actions, stored, rows.stride, seed);
}

}  // namespace

void update_traverser_rows(const Engine& e, CfrTables& tables, const DiscountedTraversal& step, const At& at,
                           const float* sigma, std::span<const float* const> child_values,
                           std::span<const float> node_values, std::span<const float> own_reach) {
    const bool hero = step.hero;
    // The number of actions comes from the child count and the number of entries from the node
    // values' length, so both must match the row shape.
    const std::size_t na = child_values.size(), n = node_values.size();
    ConcernScope timing(Concern::RegretUpdates);
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const std::span<float> weight = scratch_take_as<float>(arena, n);
    const UnitLevel& u = e.units.level(hero, at.level);
    const auto all = e.units.weights(hero);
    const std::uint32_t off = u.offset(at.ctx);
    // Each entry's range weight is looked up through its unit id at this context and narrowed to
    // float for discount_regrets.
    for (std::size_t c = 0; c < n; ++c) weight[c] = static_cast<float>(all[u.id[off + c]]);
    const TableRows rows = table_rows(e.shapes, e.deals, at.node, at.ctx);
    PlayerTables& pt = tables.side(hero);
    // Each action's row is discounted by positive and negative and then moved by the
    // range-weighted difference between its child value and the node value.
    const auto regrets = [&](float* r, std::size_t stride) {
        for (std::size_t a = 0; a < na; ++a)
            discount_regrets(r + a * stride, weight.data(), child_values[a], node_values.data(), n, step.positive,
                             step.negative);
    };
    const auto average = [&](float* s, std::size_t stride) {
        average_into(s, stride, sigma, own_reach.data(), step.past, n, na);
    };
    // In both storage paths, regrets are updated first and strategy sums second, and the timing
    // scope switches concern between the two.
    if (tables.compact()) {
        // Each block, iteration and table rounds with its own draws.
        const std::uint32_t seed = static_cast<std::uint32_t>(rows.block * 0x2545F491u) ^ (step.iteration * 0x9E3779B9u);
        through_single(pt.regret16[at.level].data() + rows.offset, pt.regret_scale[at.level][rows.block], rows, n,
                       seed, arena, regrets);
        timing.switch_to(Concern::StrategySums);
        // The strategy sum changes only when this traversal enters the average, and its seed
        // differs from the regret block's by a fixed xor.
        if (step.average)
            through_single(pt.sum16[at.level].data() + rows.offset, pt.sum_scale[at.level][rows.block], rows, n,
                           seed ^ 0x5bd1e995u, arena, average);
    } else {
        regrets(pt.regret[at.level].data() + rows.offset, rows.stride);
        timing.switch_to(Concern::StrategySums);
        if (step.average) average(pt.sum_narrow[at.level].data() + rows.offset, rows.stride);
    }
    // This releases the weight scratch and any blocks decoded in the compact path.
    scratch_reset(arena, mark);
}

}  // namespace tevlo
