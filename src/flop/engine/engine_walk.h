// What every walk of a multi-street solve shares: the solve's fixed parts,
// where a walk stands (node, level, context), the deal of a Chance node's
// children, and the terminal values.
//
// Vectors are per unit of the context (unit_space.h): a walk's reach and
// value vectors at a node hold one entry per live unit there. Values are
// counterfactual: the hero's value of unit i sums, over the villain's units j,
// villain_reach[j] times the hero's net payoff against j (chips won less
// chips put in), weighted by each dealt card's probability given both hands;
// it is not scaled by the hero's own reach.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "flop/deal/deal_contexts.h"
#include "flop/engine/scratch_arena.h"
#include "flop/tree/shape_tree.h"
#include "flop/deal/unit_space.h"

namespace tevlo {

struct Engine {
    const ShapeTree& shapes;
    const DealContexts& deals;
    const UnitSpace& units;
};

struct At {
    std::uint64_t node = 0;
    std::uint8_t level = 0;
    std::uint64_t ctx = 0;
};

inline std::uint32_t unit_count(const Engine& e, bool hero, std::uint8_t level, std::uint64_t ctx) {
    return e.units.level(hero, level).count(ctx);
}

// The context below a Chance node at `level` when its child `ordinal` is dealt.
inline std::uint64_t child_context(const DealContexts& d, std::uint8_t level, std::uint64_t ctx,
                                   std::uint64_t ordinal) {
    return level == 0 ? ordinal : ctx * d.second_count + ordinal;
}

// The children a walk visits at a Chance node of n children: all of them, or
// with sampling and more than 8 children the block (t mod L) + j * L, j < 8,
// L = (n + 7) / 8. `weight` is what each visited child's values are scaled by:
// its card's probability (1 / the cards neither hand holds, on a full deck;
// pair-dependent factors are applied at the terminals otherwise), times L for
// a sampled block, which stands for the L blocks of its cycle.
struct ChanceVisit {
    std::uint64_t first = 0;
    std::uint64_t step = 1;
    std::uint64_t count = 0;
    double weight = 0.0;
    std::uint64_t ordinal(std::uint64_t k) const { return first + k * step; }
};
ChanceVisit chance_visit(const DealContexts& d, std::uint8_t child_level, std::uint64_t n, std::uint64_t t,
                         bool sample);

// Reach of one side below a deal: child[k] = parent[parent_of(k)].
void gather_reach(const UnitLevel& child_level, std::uint64_t child_ctx, std::span<const double> parent,
                  std::span<double> child);
void gather_reach(const UnitLevel& child_level, std::uint64_t child_ctx, std::span<const float> parent,
                  std::span<float> child);
// parent[parent_of(k)] += weight * child[k], entries in order.
void scatter_values(const UnitLevel& child_level, std::uint64_t child_ctx, std::span<const double> child,
                    double weight, std::span<double> parent);
void scatter_values(const UnitLevel& child_level, std::uint64_t child_ctx, std::span<const float> child,
                    double weight, std::span<float> parent);

// The root's reach: each unit's weight.
inline std::span<const double> root_reach(const Engine& e, bool hero) {
    return hero ? e.units.hero_root : e.units.villain_root;
}

// Both players' values at a terminal node (outputs overwritten). `hero_out`
// or `villain_out` may be empty when that side is not wanted.
void terminal_values(const Engine& e, const TreeNode& node, const At& at, std::span<const double> hero_reach,
                     std::span<const double> villain_reach, std::span<double> hero_out,
                     std::span<double> villain_out);

// One side's values at a terminal node against the opponent's reach (output
// overwritten): that side's values of terminal_values, its sums formed alone.
void side_terminal_values(const Engine& e, const TreeNode& node, bool side, const At& at,
                          std::span<const double> opponent_reach, std::span<double> out);

// One side's products per unit at a context against the opponent's reach (per
// unit): win (showdown share, on the last level only; may be empty) and meet,
// each pair weighted as the terminals weigh it.
void unit_products(const Engine& e, bool side, const At& at, std::span<const double> opponent_reach,
                   std::span<double> win, std::span<double> meet);

// Per unit of `side`, the opponent reach it can meet at the context, weighted
// as the terminals below weigh it (what turns a counterfactual value into
// chips for that unit).
void meet_weights(const Engine& e, bool side, const At& at, std::span<const double> opponent_reach,
                  std::span<double> out);

// The sum of a vector in index order.
double sum_in_order(std::span<const double> x);

}  // namespace tevlo
