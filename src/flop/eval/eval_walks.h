// Walks of a solved multi-street tree that only read the tables: both
// players' values under the average strategies, each player's best response,
// the exploitability, and the EV of every action at the decision nodes of the
// first streets.
//
// Every card of a Chance node is dealt with its probability given both hands.
// Children run on the worker pool and their sums are added in card order, so
// results do not depend on the thread count.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "common/exploitability.h"
#include "flop/tables/cfr_tables.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {

// A node's place below the walk's start: per decision the edge index taken,
// per Chance node kDealtCard + the dealt card's ordinal.
using NodePath = std::vector<std::uint32_t>;
inline constexpr std::uint32_t kDealtCard = 0x80000000u;

// EV of each action, in chips for each unit of the acting player: the value of
// taking the action and then following the average strategies, over the
// opponent reach that unit can meet at the node. NaN where no such reach
// exists (nothing of the opponent's reaches the node against that unit).
struct ActionEvRecorder {
    std::uint8_t below_level = 1;  // decision nodes of levels below this are recorded
    // Per path: action-major, n_actions x units.
    std::map<NodePath, std::vector<double>> evs;
};

// Both players' values from `at`, whose reaches are given. With a recorder,
// its levels' decision nodes are recorded under `path` + their path from `at`.
void strategy_values(const Engine& e, const CfrTables& t, const At& at, std::span<const double> hero_reach,
                     std::span<const double> villain_reach, std::span<double> hero_values,
                     std::span<double> villain_values, ActionEvRecorder* recorder = nullptr,
                     const NodePath& path = {});

// The responder's best-response values from `at`: at his decisions the
// largest child value per unit, at the other player's his average strategy.
void best_response_values(const Engine& e, const CfrTables& t, bool hero_responds, const At& at,
                          std::span<const double> hero_reach, std::span<const double> villain_reach,
                          std::span<double> values);

// Sum over pairs that can meet at the root of hero weight x villain weight.
double possible_pair_weight(const Engine& e);

// A check's figures from the root's range-weighted sums of each player's
// values under the average strategies and under a best response, over the
// weight of the pairs that can meet.
ExploitabilityResult exploitability_from(double hero_avg_sum, double villain_avg_sum, double hero_br_sum,
                                         double villain_br_sum, double weight);

// The figures when no pair can meet (weight 0): the villain keeps the pot.
ExploitabilityResult no_pairs(double pot);

// From the root with the range weights as reaches. With no pair that can
// meet: {0, pot, 0, pot, 0, 0, 0}.
ExploitabilityResult exploitability(const Engine& e, const CfrTables& t, double pot);

// What a check's walk under the average strategies found, kept so that the
// solve's results need not walk again when no iteration follows the check:
// both players' values at the root and the action EVs of the decision nodes
// of levels below recorder.below_level.
struct EvCapture {
    bool complete = false;  // the walk ran to its end
    std::vector<double> hero_values;
    std::vector<double> villain_values;
    ActionEvRecorder recorder;
};

// The same for a check a solve makes between iterations: gives up, answering
// nothing, once `stop` reads true (a cancel), so that a long check does not
// hold up the stop. Otherwise the same figures to the last bit. With a
// capture (a check that may end the loop), the walk under the average
// strategies also fills it (the recorder keeps its below_level), and the
// check reads the rows of the level the solve releases that hold no
// strategy sums as the release will leave them (see average_strategy_rows),
// so that the walk is the one the results would make.
std::optional<ExploitabilityResult> exploitability_unless_stopped(const Engine& e, const CfrTables& t, double pot,
                                                                  const std::atomic<bool>& stop,
                                                                  EvCapture* capture = nullptr);

}  // namespace tevlo
