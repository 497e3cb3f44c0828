/*
 * Builds a dense equity matrix for each deal context, between the live hero and villain combos of
 * that context and their weights. Level 0 gets one matrix; levels 1 and 2 get one per context,
 * computed in parallel.
 */
#include "flop/gpu/context_matrices.h"

#include "common/worker_pool.h"

namespace tevlo {
namespace {

EquityMatrix context_matrix(const DealContexts& d, std::uint8_t level, std::uint64_t ctx) {
    std::vector<Combo> hero, villain;
    std::vector<double> hw, vw;
    for (bool side : {true, false}) {
        const LevelLive& live = d.live(side, level);
        const PlayerCombos& p = side ? d.hero : d.villain;
        auto& combos = side ? hero : villain;
        auto& weights = side ? hw : vw;
        // A context's live combos are the slice of live.combo that starts at offset(ctx) and holds
        // count(ctx) entries.
        for (std::uint32_t k = live.offset(ctx); k < live.offset(ctx) + live.count(ctx); ++k) {
            const auto& cards = p.cards[live.combo[k]];
            Combo c;
            // Each card index is split into index / 4 and index % 4 for the Card's two fields,
            // e.g. 13 gives 3 and 1.
            c.cards[0] = Card{static_cast<std::uint8_t>(cards[0] / 4), static_cast<std::uint8_t>(cards[0] % 4)};
            c.cards[1] = Card{static_cast<std::uint8_t>(cards[1] / 4), static_cast<std::uint8_t>(cards[1] % 4)};
            combos.push_back(c);
            weights.push_back(p.weight[live.combo[k]]);
        }
    }
    return build_equity_matrix(hero, villain, d.board_of(level, ctx), hw, vw);
}

}  // namespace

ContextMatrices build_context_matrices(const DealContexts& d) {
    ContextMatrices m;
    m.root = context_matrix(d, 0, 0);
    // Levels the deal does not have leave their vectors empty.
    if (d.levels > 1)
        m.first = parallel_map<EquityMatrix>(d.contexts(1), [&](std::size_t k) { return context_matrix(d, 1, k); });
    if (d.levels > 2)
        m.second = parallel_map<EquityMatrix>(d.contexts(2), [&](std::size_t k) { return context_matrix(d, 2, k); });
    return m;
}

}  // namespace tevlo
