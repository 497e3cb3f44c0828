// The river CFR+ iteration in batched form. Within one iteration every node
// plays the strategy of the previous iteration's regrets, so the reach of
// every node is known before any value is: the step computes all reach
// vectors top-down, serves every terminal product of the iteration in one
// pass over each showdown matrix (from prefix sums in hand-strength order
// where the hand strengths are known, else a dense pass), then walks the tree
// bottom-up for values, regrets and averages. Only combos with a non-zero range weight
// take part: the others have no reach and, with weight 0, never change their
// tables. The tables come out as river_cfr_traverse leaves them, up to the
// last bits of the sums.
//
// Equal betting states are merged by the tree builder; a merged node is
// visited once per path, each visit playing the regrets the previous visit
// left. The builder merges only nodes facing a third bet, whose children are
// all terminal: the step resolves their visits in order after the first pass
// over the matrices and serves the other player's products of those visits in
// a second, small pass. A tree merging any other node is marked unusable and
// the loop falls back to river_cfr_traverse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "river/equity_matrix.h"
#include "river/panel_gemm.h"
#include "river/prefix_product.h"
#include "river/river_cfr_storage.h"
#include "river/river_tree.h"

namespace tevlo {

// One edge of a decision node as the batched step sees it.
struct StepEdge {
    enum Kind : std::uint8_t { ShowdownChild, FoldChild, DecisionChild, NoValue };
    Kind kind = NoValue;
    std::uint32_t child = 0;  // decision index of a DecisionChild
    double pot = 0.0;
    double hero_invested = 0.0;
    double villain_invested = 0.0;
    double hero_payoff = 0.0;     // FoldChild
    double villain_payoff = 0.0;  // FoldChild
};

inline constexpr std::uint32_t kNoJob = ~std::uint32_t{0};

// One visit of a decision node, in the step's order (pre-order from the root).
struct StepNode {
    std::uint64_t node = 0;
    bool hero = true;
    bool merged = false;  // the tree node is reached on more than one path
    NodeSlot slot;
    std::uint32_t first_edge = 0;  // into RiverStepPlan::edges
    std::uint32_t n_edges = 0;
    std::uint64_t sigma_offset = 0;  // into the acting player's strategy buffer
    // Products for the acting player's terminal children (opponent reach at
    // this node against the equity / overlap matrix) ...
    std::uint32_t act_e = kNoJob;
    std::uint32_t act_o = kNoJob;
    // ... and for the other player (the acting player's reach into the
    // terminal children, weighted by their payoffs, combined).
    std::uint32_t other_e = kNoJob;
    std::uint32_t other_o = kNoJob;
};

// Per player: compact combos, matrices its values are read from, and the
// per-iteration buffers.
struct StepSide {
    std::vector<std::uint32_t> combos;  // original indices of the combos with weight != 0
    std::vector<double> weights;        // their range weights
    // The equity and overlap matrices, rows this player's combos and depth the
    // opponent's: in prefix form where the hand strengths explain them (and
    // impossible pairs are few), else dense.
    std::size_t rows_padded = 0;  // output row stride
    std::optional<PrefixMatrix> equity_prefix;
    std::optional<PrefixMatrix> overlap_prefix;
    PanelMatrix equity;
    PanelMatrix overlap;
    // Prefix workspaces of the equity / overlap products, first and second pass.
    PrefixWorkspace work[2][2];
    std::uint32_t jobs_e = 0;
    std::uint32_t jobs_o = 0;
    // Jobs [0, first_*) run in the first pass; jobs from second_* on (a
    // multiple of kJobBlock) wait for the merged visits.
    std::uint32_t first_e = 0;
    std::uint32_t first_o = 0;
    std::uint32_t second_e = 0;
    std::uint32_t second_o = 0;
    std::vector<double> input_e;   // packed inputs (over the opponent's combos)
    std::vector<double> input_o;
    std::vector<double> output_e;  // jobs x rows_padded
    std::vector<double> output_o;
    std::vector<double> reach;     // decision nodes x combos
    std::vector<double> values;    // decision nodes x combos
    std::vector<double> sigma;     // per own decision node: edges x combos
};

struct RiverStepPlan {
    bool usable = false;
    std::vector<StepNode> nodes;
    std::vector<StepEdge> edges;
    StepSide hero;
    StepSide villain;
    // Visits (step node indices) of each merged node, in visiting order.
    std::vector<std::vector<std::uint32_t>> merged_visits;
};

// Bytes the plan of a tree with the given combo counts takes, estimated.
std::uint64_t river_step_plan_bytes(const GameTree& tree, std::uint64_t h, std::uint64_t v);

// hero_strength and villain_strength, when given (one value per combo, a
// stronger hand a larger value), let the step use the prefix form of the
// equity matrix; the plan checks them against the matrix.
RiverStepPlan build_river_step_plan(const GameTree& tree, const EquityMatrix& matrix,
                                    const RiverCfrStorage& storage,
                                    std::span<const std::uint32_t> hero_strength = {},
                                    std::span<const std::uint32_t> villain_strength = {});

// The plan of a walk under fixed strategies (river_action_ev.h): every combo
// takes part, weight 0 included; every visit has the acting player's overlap
// product (the opponent reach it can meet); any node may be merged. Unusable
// only for a tree without a valid root.
RiverStepPlan build_river_ev_plan(const GameTree& tree, const EquityMatrix& matrix,
                                  std::span<const std::uint32_t> hero_strength = {},
                                  std::span<const std::uint32_t> villain_strength = {});

// One iteration t (averaging when t > d) from the tree's root.
void river_batched_iteration(RiverStepPlan& plan, RiverCfrStorage& storage, std::uint64_t t,
                             std::uint64_t d);

}  // namespace tevlo
