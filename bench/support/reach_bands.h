// Two results of one spot compared where their strategies differ in ways
// that matter: at every decision node of the first street, each combo of the
// acting player whose own strategy brings it there, banded by the share of
// its weight that reaches the node (the reference result's reach products).
// For each band, the largest and the 90th-percentile difference of an
// action's frequency between the two (the larger over a combo's actions).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "common/records.h"

namespace tevlo {

// One decision node of the first street: its path, and per combo of the
// acting player (in combo-list order) the share of its weight that reaches
// it and its action frequencies.
struct NodeFrequencies {
    std::string path;
    std::vector<float> reach;
    std::vector<std::vector<float>> frequencies;
};

// The root, the opponent's replies to the root's actions and every node the
// result lists with its reach products (a flop solve's from two actions
// deep, a turn solve's all).
std::vector<NodeFrequencies> first_street_frequencies(const SolveTurnOutput& result);

// The bands: reach of at least 1 %, from 0.1 % to 1 %, under 0.1 % (above 0).
inline constexpr std::array<double, 2> kReachBandEdges{0.01, 0.001};

struct BandDifference {
    std::size_t combos = 0;  // combo and node pairs in the band
    double max = 0.0;
    double p90 = 0.0;
};

// Nodes are matched by path, combos by position; a node or a combo's action
// count missing from either side is left out.
std::array<BandDifference, 3> reach_band_differences(const std::vector<NodeFrequencies>& reference,
                                                     const std::vector<NodeFrequencies>& other);

}  // namespace tevlo
