// Pieces of the batched step that the action-EV walk (river_action_ev.h)
// shares: the round over both players' combos, the passes over a visit where
// the other player acts, the inputs an acting player's terminal children give
// the other player, the value of a terminal edge, and the matrix products.
#pragma once

#include <algorithm>
#include <cstddef>

#include "common/worker_pool.h"
#include "river/river_batched_step.h"

namespace tevlo {

// pass(hero, lo, hi) over chunks of both players' combos in one round on the
// worker pool: chunks of the hero, then of the villain.
template <typename Pass>
void step_for_chunks(const RiverStepPlan& plan, Pass&& pass) {
    constexpr std::size_t kChunk = 32;
    const std::size_t hc = plan.hero.combos.size();
    const std::size_t vc = plan.villain.combos.size();
    const std::size_t hero_chunks = (hc + kChunk - 1) / kChunk;
    const std::size_t chunks = hero_chunks + (vc + kChunk - 1) / kChunk;
    parallel_for(0, chunks, [&](std::size_t k) {
        const bool hero = k < hero_chunks;
        const std::size_t first = (hero ? k : k - hero_chunks) * kChunk;
        pass(hero, first, std::min(hero ? hc : vc, first + kChunk));
    });
}

// At visit dn, where the other player acts: the own reach goes unchanged to
// every decision child and is the input of the acting player's products.
void step_pass_reach(RiverStepPlan& plan, std::size_t dn, bool own_hero, std::size_t lo, std::size_t hi);

// At visit dn, where the other player acts: the own value is the products of
// the terminal children plus the values of the decision children.
void step_collect_values(RiverStepPlan& plan, std::size_t dn, bool own_hero, std::size_t lo, std::size_t hi);

// At a visit of the own player: the other player's values at its terminal
// children, one input per matrix, the reach into each child weighted by its
// payoff. sigma holds the visit's strategies (edges x own combos).
void step_other_inputs(RiverStepPlan& plan, const StepNode& node, bool own_hero, const double* reach,
                       const double* sigma, std::size_t lo, std::size_t hi);

// Value for own combo c of a terminal edge of an own visit, from the visit's
// products ae (equity) and ao (overlap); 0 for an edge to a decision.
inline double step_terminal_value(const StepEdge& e, bool own_hero, const double* ae, const double* ao,
                                  std::size_t c) {
    switch (e.kind) {
        case StepEdge::ShowdownChild:
            return own_hero ? e.pot * ae[c] - e.hero_invested * ao[c]
                            : (e.pot - e.villain_invested) * ao[c] - e.pot * ae[c];
        case StepEdge::FoldChild: return (own_hero ? e.hero_payoff : e.villain_payoff) * ao[c];
        default: return 0.0;
    }
}

// The products of the first pass (second = false) or of the merged visits'
// second pass, both players and both matrices, on the worker pool.
void run_step_products(RiverStepPlan& plan, bool second);

}  // namespace tevlo
