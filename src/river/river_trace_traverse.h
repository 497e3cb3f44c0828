// The traced pairwise CFR+ traversal of detail iterations: the river tree is
// walked once per live (hero combo, villain combo) pair with both combos
// known, updating the map form of the tables and recording what each update
// did (trace records, node-table dumps, action-EV sums).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "river/node_keys.h"
#include "river/river_cfr_maps.h"
#include "river/river_trace.h"
#include "river/river_tree.h"

namespace tevlo {

// What every walk of one iteration reads. The texts are the four-character
// texts of the combos (format_combo), in combo order.
struct PairTraceSpot {
    const GameTree* tree = nullptr;
    std::span<const std::string> hero_texts;
    std::span<const std::string> villain_texts;
    std::span<const double> bet_sizes;
    const RiverNodeKeys* node_keys = nullptr;
    const DecisionStates* states = nullptr;
    TraceSettings settings;
};

// What the walks write.
struct PairTraceTables {
    RegretMaps* regrets = nullptr;
    StrategySumMaps* strategy_sums = nullptr;
    ActionEvSumMaps* ev_sums = nullptr;
    TraceStrategySumMaps* trace_sums = nullptr;
    FullTraceState* full = nullptr;
    CfrTrace* trace = nullptr;
};

// One pair: hero combo i, villain combo j, the hero's showdown share, the
// pair weight w (hero weight x villain weight) and the 1-based iteration t.
struct TracedPair {
    std::uint64_t i = 0;
    std::uint64_t j = 0;
    double equity = 0.0;
    double weight = 0.0;
    std::uint64_t t = 0;
};

// Walks the subtree of `node` for the pair and returns (hero value, villain
// value) in chips. `path` holds the steps from the root to the node.
std::pair<double, double> river_pair_traverse(std::uint64_t node, const PairTraceSpot& spot,
                                              const TracedPair& pair, double hero_reach, double villain_reach,
                                              PairTraceTables& tables, std::vector<RiverPathStep> path);

// "Check", "Fold", "Call", "Bet {p}%", "Raise {p}%" with p = 100 x size
// rounded half away from zero: the labels of node-table dumps.
std::vector<std::string> dump_labels(std::span<const Edge> edges, std::span<const double> sizes);

}  // namespace tevlo
