// The last stage of the river solve: per-combo strategies and action EVs at
// the hero's first decision and at the villain's decision after a check, the
// rows of both players facing each bet size, and the strategies of every
// deeper decision node with the reach of every combo on the way there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "river/river_action_ev.h"
#include "river/river_cfr_maps.h"
#include "river/river_tree.h"
#include "river/strategy_map_rows.h"

namespace tevlo {

// What the results are built from (all read only).
struct RiverResultInputs {
    const GameTree* tree = nullptr;
    const std::vector<std::vector<double>>* root_strategies = nullptr;
    const AverageStrategyMap* hero_strategy = nullptr;
    const AverageStrategyMap* villain_strategy = nullptr;
    const RiverActionEvs* action_evs = nullptr;  // of this tree; no EVs (NaN) when null
    std::span<const double> hero_weights;
    std::span<const double> villain_weights;
    std::span<const std::string> hero_texts;
    std::span<const std::string> villain_texts;
    std::span<const double> bet_sizes;
};

// "check", then one name per size: "bet_{p}" with p = 100 x size rounded
// half away from zero, "bet_{p}_{n}" for the n-th repeat of the same p.
std::vector<std::string> root_action_names(std::span<const double> bet_sizes);

// The hero's root strategy and the EV of each root action per hero combo.
// Each bet is named and valued by its own size index.
ComboStrategyMap hero_strategy_map(const RiverResultInputs& in);

// The villain's strategy and action EVs after a hero check, per villain
// combo; empty when the root has no check leading to a villain decision.
ComboStrategyMap villain_strategy_map(const RiverResultInputs& in);

// Rows of the acting player's combos (in combo order) at decision node n,
// reached on the path of the given visit (RiverActionEvs): average strategy
// (normalised, uniform when it sums to nothing) and the action EVs of that
// visit (NaN without one), one action per edge named by its action key.
std::vector<ComboResult> node_rows(const RiverResultInputs& in, std::uint64_t node, std::uint64_t visit);

struct FacingBetRows {
    std::vector<std::vector<ComboResult>> hero_facing_bet_by_bet;     // after check, bet b
    std::vector<std::vector<ComboResult>> villain_facing_bet_by_bet;  // after hero bet b
};

// One list per bet size, each sorted by combo text; empty where the line
// does not exist in the tree.
FacingBetRows facing_bet_rows(const RiverResultInputs& in);

// Every decision node two or more actions below the root, in depth-first
// pre-order, with the reach of every combo (fold lines not followed).
std::vector<TurnNodeStrategy> river_node_strategies(const RiverResultInputs& in);

}  // namespace tevlo
