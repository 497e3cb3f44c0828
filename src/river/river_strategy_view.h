// Flat, pre-normalised copies of the two average-strategy maps for the
// pairwise walks (EV and best response), so that a walk visiting a node once
// per pair does no hash lookup and no allocation. Every list is made with the
// same arithmetic the walks would apply to the map entry, so values are
// identical to reading the maps.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "river/river_cfr_maps.h"
#include "river/river_tree.h"

namespace tevlo {

struct RiverStrategyView {
    // Per node: first entry of its block (n_edges values per combo of the
    // acting player, combo-major), or kNone for non-decision nodes.
    std::vector<std::uint64_t> block;
    // The EV walks' strategy: the map entry normalised, uniform when absent.
    std::vector<double> ev_strategy;
    // The best-response walks' strategy: the map entry cut or padded to the
    // edge count and normalised; meaningful only where present is 1.
    std::vector<double> br_strategy;
    std::vector<std::uint8_t> present;  // one per (node, combo): 1 when the map has the key
    std::vector<std::uint64_t> present_block;  // per node: first (node, combo) flag
    std::uint64_t n_hero = 0;
    std::uint64_t n_villain = 0;

    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
};

RiverStrategyView build_river_strategy_view(const GameTree& tree, std::uint64_t n_hero,
                                            std::uint64_t n_villain,
                                            const AverageStrategyMap& hero,
                                            const AverageStrategyMap& villain);

}  // namespace tevlo
