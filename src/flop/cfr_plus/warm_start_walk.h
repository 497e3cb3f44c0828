// One CFR+ iteration of the flop solve's bucketed warm start: the iteration
// cfr_iteration makes on bucket units without sampling (every card dealt,
// one card per suit-symmetry class where the units say so), computed street
// by street instead of node by node, so that the terminals of one board are
// evaluated together.
//
// A street on one board is taken for every line that reaches it at once: its
// decision nodes are entered top down, with their strategies and reaches;
// then all its terminals; then the next street below its Chance nodes, card
// by card, every line of the next street together; then its decision nodes
// are left bottom up, with their values and regret updates. Nothing in that
// depends on the order the walk visits nodes in, since every strategy comes
// from the regrets as the iteration found them, except at a node two lines
// lead to (the street builders merge equal betting states): the walk's
// second visit there sees the regrets its first visit left. Such a second
// visit waits for a later round of the street, after the first one is done.
//
// Each value is formed with the same operations in the same order as in
// cfr_iteration: the tables come out the same to the last bit. Strategy sums
// are not kept: the warm start hands on its regrets only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "flop/tables/cfr_tables.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {

// The visits a walk makes on one street from its root (the first street's,
// or a Chance node's child) down to the street's terminals and Chance nodes,
// in the walk's order: parents before children, children in edge order, a
// node two lines lead to once per line.
struct StreetProgram {
    struct Step {
        std::uint64_t node = 0;
        std::int32_t parent = -1;   // position in `steps`; -1 for the root
        std::uint32_t edge = 0;     // the parent's edge that leads here
        std::int32_t earlier = -1;  // the walk's previous visit of the node, or -1
        std::uint32_t first_child = 0, children = 0;  // in `child`
    };
    std::vector<Step> steps;
    std::vector<std::uint32_t> child;  // each step's children, in edge order
    bool merged = false;               // some node is visited twice
};

struct WarmStartPlan {
    // Per node: its program in `programs` (street roots only), else kNone.
    std::vector<std::uint32_t> program;
    std::vector<StreetProgram> programs;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
};

WarmStartPlan warm_start_plan(const ShapeTree& shapes);

// Where the bucket game keeps one decision node's regrets on one board: row
// a of its actions at regrets + a * stride, one entry per unit of the board.
// On levels whose strategy sums are single precision, packed into those sums
// (which the warm start does not keep): contexts one after another, each its
// decision nodes' rows in node order; elsewhere in the first entries of the
// combo rows.
struct BucketRows {
    float* regrets = nullptr;
    std::uint32_t stride = 0;
};
BucketRows warm_start_rows(const Engine& e, CfrTables& tables, bool hero, std::uint8_t level, std::uint64_t node,
                           std::uint64_t ctx);

// The walk's test for a reach that counts as nothing, as cfr_walk makes it:
// empty, or summing (in index order) below 1e-7. Reaches are nonnegative.
bool negligible_reach(std::span<const double> reach);

// The engine's units must be buckets, and the tables the combo tables the
// warm start hands on to: the bucket game keeps its regrets in them (see
// warm_start_rows). Returns early, normally, when solve_cancel_requested is
// seen.
void warm_start_iteration(const Engine& e, const WarmStartPlan& plan, CfrTables& tables);

// After the warm start: every combo's regrets are its bucket's, at every
// decision node and context; a context that a suit class's representative
// stood for takes the representative's. The strategy sums that held packed
// rows are left as they are, for the caller to clear.
void expand_bucket_regrets(const Engine& e, CfrTables& tables);

}  // namespace tevlo
