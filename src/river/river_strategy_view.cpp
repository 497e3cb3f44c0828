/*
 * Flattens both players' average strategies into contiguous per-node blocks for fast lookup. A
 * first pass gives each decision node an offset: n combos times k edges in the value arrays, and n
 * in the presence flags. Non-decision nodes keep kNone. A second pass fills the blocks.
 * ev_strategy always gets a normalised row, uniform for a combo missing from the map. br_strategy
 * and present are written only for combos the map holds, and stay 0 otherwise.
 */
#include "river/river_strategy_view.h"

#include "river/river_extraction.h"

namespace tevlo {

RiverStrategyView build_river_strategy_view(const GameTree& tree, std::uint64_t n_hero,
                                            std::uint64_t n_villain,
                                            const AverageStrategyMap& hero,
                                            const AverageStrategyMap& villain) {
    RiverStrategyView view;
    view.n_hero = n_hero;
    view.n_villain = n_villain;
    const std::size_t count = tree.nodes.size();
    view.block.assign(count, RiverStrategyView::kNone);
    view.present_block.assign(count, RiverStrategyView::kNone);
    std::uint64_t values = 0;
    std::uint64_t flags = 0;
    // Layout example: a hero node with 3 edges and n_hero = 10, starting at value 0, takes values
    // 0 to 29, and the next decision node starts at 30.
    for (std::size_t s = 0; s < count; ++s) {
        const auto* d = std::get_if<Decision>(&tree.nodes[s]);
        if (d == nullptr) continue;
        const std::uint64_t n = d->to_act == Player::Hero ? n_hero : n_villain;
        view.block[s] = values;
        view.present_block[s] = flags;
        values += n * d->edges.size();
        flags += n;
    }
    view.ev_strategy.assign(values, 0.0);
    view.br_strategy.assign(values, 0.0);
    view.present.assign(flags, 0);

    std::vector<double> list;
    for (std::size_t s = 0; s < count; ++s) {
        const auto* d = std::get_if<Decision>(&tree.nodes[s]);
        if (d == nullptr) continue;
        const bool is_hero = d->to_act == Player::Hero;
        const std::uint64_t n = is_hero ? n_hero : n_villain;
        const AverageStrategyMap& map = is_hero ? hero : villain;
        const std::size_t k = d->edges.size();
        // A decision node with no edges reserved no values, so it is skipped.
        if (k == 0) continue;
        for (std::uint64_t c = 0; c < n; ++c) {
            double* ev = view.ev_strategy.data() + view.block[s] + c * k;
            double* br = view.br_strategy.data() + view.block[s] + c * k;
            const auto it = map.find(NodeComboKey{s, c});
            // A missing combo plays uniformly for EV purposes. Its br row stays all zeros and its
            // present flag stays 0.
            if (it == map.end()) {
                list.assign(k, 1.0 / static_cast<double>(k));
                const std::vector<double> norm = normalise_or_uniform(list);
                for (std::size_t a = 0; a < k; ++a) ev[a] = norm[a];
                continue;
            }
            view.present[view.present_block[s] + c] = 1;
            list.assign(k, 0.0);
            // A stored row longer than k is cut to k, and a shorter one is padded with zeros
            // before normalising.
            for (std::size_t a = 0; a < k && a < it->second.size(); ++a) list[a] = it->second[a];
            const std::vector<double> norm = normalise_or_uniform(list);
            for (std::size_t a = 0; a < k; ++a) {
                ev[a] = norm[a];
                br[a] = norm[a];
            }
        }
    }
    return view;
}

}  // namespace tevlo
