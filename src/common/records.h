// The result records the solvers fill and the back end sends to the page.
// Plain values: every record owns its lists; a copy is a deep copy and two
// records are equal when all their fields are. Field order is the JSON key
// order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tevlo {

struct ActionResult {
    std::string action;
    float frequency = 0.0f;
    float ev = 0.0f;

    // Equal values, a missing EV (NaN) equal to another: a copy of a row is
    // equal to it.
    bool operator==(const ActionResult& o) const {
        const auto same = [](float a, float b) { return a == b || (a != a && b != b); };
        return action == o.action && same(frequency, o.frequency) && same(ev, o.ev);
    }
};

struct ComboResult {
    std::string combo;
    std::vector<ActionResult> actions;
    float equity = 0.0f;

    bool operator==(const ComboResult& o) const {
        return combo == o.combo && actions == o.actions && (equity == o.equity || (equity != equity && o.equity != o.equity));
    }
};

struct TurnNodeStrategy {
    std::vector<std::string> path_keys;
    bool is_hero = false;
    std::vector<std::string> action_keys;
    std::vector<ComboResult> combos;
    std::vector<float> hero_weights;
    std::vector<float> villain_weights;

    bool operator==(const TurnNodeStrategy&) const = default;
};

struct RiverBundle {
    std::vector<ComboResult> hero;
    std::vector<ComboResult> villain;
    std::vector<ComboResult> hero_facing_bet;
    std::vector<std::vector<ComboResult>> hero_facing_bet_by_bet;
    std::vector<std::vector<ComboResult>> villain_facing_bet_by_bet;
    std::vector<std::string> action_keys;
    std::vector<TurnNodeStrategy> river_node_strategies;

    bool operator==(const RiverBundle&) const = default;
};

struct TurnPathBundle {
    std::vector<std::string> path_keys;
    std::vector<RiverBundle> river_bundles;

    bool operator==(const TurnPathBundle&) const = default;
};

// The river solve's reply: a RiverBundle without action_keys.
struct SolveOutput {
    std::vector<ComboResult> hero;
    std::vector<ComboResult> villain;
    std::vector<ComboResult> hero_facing_bet;
    std::vector<std::vector<ComboResult>> hero_facing_bet_by_bet;
    std::vector<std::vector<ComboResult>> villain_facing_bet_by_bet;
    std::vector<TurnNodeStrategy> river_node_strategies;

    bool operator==(const SolveOutput&) const = default;
};

// What a discounted flop or turn solve says of its convergence, after the
// result's own fields: the method, its target and the last check's
// exploitability (percent of the pot; none when no check ran).
struct SolveMethodReport {
    std::string method;
    double target_exploitability = 0.0;
    std::optional<double> exploitability_pct;
    std::string storage;  // "single" or "compact"

    bool operator==(const SolveMethodReport&) const = default;
};

struct SolveTurnOutput {
    std::vector<ComboResult> turn_hero;
    std::vector<ComboResult> turn_villain_after_check;
    std::vector<std::vector<ComboResult>> turn_hero_facing_bet_by_bet;
    std::vector<std::vector<ComboResult>> turn_villain_by_hero_bet_by_bet;
    std::vector<std::string> turn_action_keys;
    std::vector<std::string> river_cards;
    std::vector<RiverBundle> river_bundles;
    std::vector<TurnPathBundle> turn_path_bundles;
    std::vector<TurnNodeStrategy> turn_node_strategies;
    std::optional<SolveMethodReport> method_report;  // discounted solves only

    bool operator==(const SolveTurnOutput&) const = default;
};

}  // namespace tevlo
