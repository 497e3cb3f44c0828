// Per-hand-class EVs at a node of a retained multi-street solve, computed on
// demand from the average strategies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flop/results/node_rows.h"

namespace tevlo {

// Hand class → mean value, in order of first appearance.
using HandClassValues = std::vector<std::pair<std::string, double>>;

struct LocalNodeEv {
    HandClassValues hero_ev;
    HandClassValues villain_ev;
};

std::optional<std::size_t> position_of_name(std::span<const std::string> names, const std::string& name);

// Mean of value / divisor per hand class over the combos the mask keeps
// (every kept combo weighs the same). A divisor of magnitude at most 1e-18
// counts as 1.
HandClassValues aggregate_by_hand_class(std::span<const std::string> texts, std::span<const double> values,
                                        const std::vector<bool>& mask, double divisor);

// Both players' EVs at the frame's node under the average strategies, in chips
// per combo (its value over the opponent reach it can meet there), averaged
// per hand class over the combos that meet some of that reach.
LocalNodeEv local_node_ev(const RowSource& src, const RowFrame& f);

}  // namespace tevlo
