#include "flop/discounted/discounted_street.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "common/concern_timing.h"
#include "flop/discounted/discounted_kernels.h"
#include "flop/discounted/side_products.h"
#include "flop/discounted/traverser_rows.h"

namespace tevlo {
namespace {

constexpr std::size_t L = kSideLanes;

using Clock = std::chrono::steady_clock;

// One node on the pass down the street (each line has its own nodes).
struct Visit {
    std::uint64_t node = 0;
    std::uint32_t first_child = 0;
    std::uint32_t n_children = 0;
    const float* own = nullptr;
    const float* opp = nullptr;
    float* values = nullptr;       // the traverser's
    const float* sigma = nullptr;  // decision: per context, action-major rows of its units
    const std::uint8_t* unreached = nullptr;  // per context: the opponent's reach here is 0
};

struct Pass {
    const Engine& e;
    CfrTables& tables;
    const DiscountedTraversal& step;
    const ContextBatch& b;
    const std::uint8_t* live;  // per context: walked in this pass
    const UnitLevel& u_own;
    const UnitLevel& u_opp;
    std::size_t n_own = 0, n_opp = 0;  // units of the batch
    std::size_t width = 1;             // the traverser's value vectors (two when evaluating)
    ScratchArena& arena;
    std::vector<Visit>& visits;
    std::vector<std::uint32_t>& children;
    std::vector<std::uint32_t>& terminals;
    CounterTally& tally;
};

// Per context, whether the opponent's reach there is 0 everywhere (reaches
// are never negative): its terminals need no products.
const std::uint8_t* unreached_of(Pass& p, const float* opp) {
    std::span<std::uint8_t> u = take_live(p.arena, p.b.size());
    for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
        const std::uint64_t i = ctx - p.b.lo;
        const BatchSlice s = slice_of(p.u_opp, p.b, ctx);
        u[i] = p.live[i] && !any_positive(opp + s.off, s.n);
    }
    return u.data();
}

// The acting player's current strategies at every walked context of the
// batch, in the batch's layout (per context, action-major).
const float* strategies_at(Pass& p, std::uint64_t node, bool actor_hero, std::size_t na) {
    const UnitLevel& units = actor_hero == p.step.hero ? p.u_own : p.u_opp;
    // Read at the walked contexts only.
    float* sigma = scratch_take_as<float>(p.arena, na * batch_units(units, p.b)).data();
    for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
        if (!p.live[ctx - p.b.lo]) continue;
        const BatchSlice s = slice_of(units, p.b, ctx);
        const ConcernScope timing(Concern::RegretMatching);
        strategy_for(p.step, p.tables, actor_hero, p.b.level, table_rows(p.e.shapes, p.e.deals, node, ctx), s.n,
                     sigma + na * s.off);
    }
    return sigma;
}

// The acting side's reach down action a: its reach times the action's share.
const float* reach_down(Pass& p, const float* acting, const float* sigma, const UnitLevel& units, std::size_t na,
                        std::size_t a) {
    float* r = scratch_take_as<float>(p.arena, batch_units(units, p.b)).data();
    for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
        if (!p.live[ctx - p.b.lo]) continue;
        const BatchSlice s = slice_of(units, p.b, ctx);
        scaled(r + s.off, sigma + na * s.off + a * s.n, acting + s.off, s.n);
    }
    return r;
}

// Every node below `node` is visited for every walked context (the
// traverser's sums average below lines the opponent has stopped playing as
// well); `unreached` marks the contexts whose terminals need no products.
std::uint32_t visit_down(Pass& p, std::uint64_t node, const float* own, const float* opp,
                         const std::uint8_t* unreached) {
    const std::uint32_t v = static_cast<std::uint32_t>(p.visits.size());
    p.visits.push_back(Visit{node});
    Visit x{node};
    x.own = own;
    x.opp = opp;
    x.unreached = unreached;
    // Written whole at the walked contexts (see values_up and terminal_stage);
    // the others are never read.
    x.values = scratch_take_as<float>(p.arena, p.width * p.n_own).data();
    const TreeNode& tn = p.e.shapes.tree.nodes[node];
    if (std::holds_alternative<Chance>(tn)) throw std::logic_error("a Chance node on the last street");
    const auto* d = std::get_if<Decision>(&tn);
    if (d == nullptr) {
        p.visits[v] = x;
        p.terminals.push_back(v);
        return v;
    }
    const bool actor_hero = d->to_act == Player::Hero, mine = actor_hero == p.step.hero;
    const std::size_t na = d->edges.size();
    x.sigma = na > 1 ? strategies_at(p, node, actor_hero, na) : nullptr;
    x.first_child = static_cast<std::uint32_t>(p.children.size());
    x.n_children = static_cast<std::uint32_t>(na);
    p.children.resize(p.children.size() + na);
    p.visits[v] = x;
    p.tally.decision_calls += 1;
    for (std::size_t a = 0; a < na; ++a) {
        const float* acting = mine ? own : opp;
        const float* down = na > 1 ? reach_down(p, acting, x.sigma, mine ? p.u_own : p.u_opp, na, a) : acting;
        const std::uint8_t* below = !mine && na > 1 ? unreached_of(p, down) : unreached;
        p.children[x.first_child + a] = visit_down(p, d->edges[a].child, mine ? down : own, mine ? opp : down, below);
    }
    return v;
}

// Per lane, what a showdown pays (the pot and what the traverser put in)
// or a fold (the chips he wins or loses).
struct LanePayoffs {
    alignas(32) float pot[L] = {}, invested[L] = {}, fold[L] = {};
};

LanePayoffs lane_payoffs(const Pass& p, const std::uint32_t* terminals, std::size_t m) {
    LanePayoffs out;
    const bool hero = p.step.hero;
    for (std::size_t l = 0; l < m; ++l) {
        const TreeNode& tn = p.e.shapes.tree.nodes[p.visits[terminals[l]].node];
        if (const auto* sd = std::get_if<Showdown>(&tn)) {
            out.pot[l] = static_cast<float>(sd->pot);
            out.invested[l] = static_cast<float>(hero ? sd->hero_invested : sd->villain_invested);
        } else {
            const auto& fw = std::get<FoldWin>(tn);
            const double inv = hero ? fw.hero_invested : fw.villain_invested;
            out.fold[l] = static_cast<float>(fw.winner == (hero ? Player::Hero : Player::Villain) ? fw.pot - inv : -inv);
        }
    }
    return out;
}

// One context's terminals of one kind, eight at a time.
void context_terminals(Pass& p, std::uint64_t ctx, const std::vector<std::uint32_t>& list, bool showdown) {
    const BatchSlice so = slice_of(p.u_own, p.b, ctx), sp = slice_of(p.u_opp, p.b, ctx);
    const ConcernScope timing(Concern::TerminalProducts);
    const ScratchMark mark = scratch_mark(p.arena);
    float* opp8 = scratch_take_as<float>(p.arena, sp.n * L).data();
    float* win8 = scratch_take_as<float>(p.arena, so.n * L).data();
    float* meet8 = scratch_take_as<float>(p.arena, so.n * L).data();
    for (std::size_t g = 0; g < list.size(); g += L) {
        const std::size_t m = std::min(L, list.size() - g);
        const float* opp[L] = {};
        float* out[L] = {};
        for (std::size_t l = 0; l < m; ++l) {
            const Visit& x = p.visits[list[g + l]];
            opp[l] = x.opp + sp.off;
            out[l] = x.values + p.width * so.off;
        }
        {
            const ConcernScope moves(Concern::LaneTransposes);
            interleave8(opp, sp.n, opp8);
        }
        side_products8(p.e.deals, p.step.hero, p.b.level, ctx, showdown, opp8, win8, meet8);
        const LanePayoffs pay = lane_payoffs(p, list.data() + g, m);
        const ConcernScope moves(Concern::LaneTransposes);
        lane_values8(win8, meet8, so.n, pay.pot, pay.invested, pay.fold, showdown, out);
        // The same values under a best response.
        for (std::size_t h = 1; h < p.width; ++h)
            for (std::size_t l = 0; l < m; ++l) std::copy_n(out[l], so.n, out[l] + h * so.n);
        p.tally.terminal_calls += m;
        p.tally.cpu += m;
    }
    scratch_reset(p.arena, mark);
}

void terminal_stage(Pass& p) {
    std::vector<std::uint32_t> here[2];
    for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
        const std::uint64_t i = ctx - p.b.lo;
        if (!p.live[i]) continue;
        here[0].clear();
        here[1].clear();
        for (std::uint32_t v : p.terminals) {
            if (p.visits[v].unreached[i]) {
                // The opponent never gets here: nothing to win or lose.
                const BatchSlice so = slice_of(p.u_own, p.b, ctx);
                std::fill_n(p.visits[v].values + p.width * so.off, p.width * so.n, 0.0f);
                p.tally.pruned += 1;
                continue;
            }
            here[std::holds_alternative<Showdown>(p.e.shapes.tree.nodes[p.visits[v].node]) ? 0 : 1].push_back(v);
        }
        const Clock::time_point start = Clock::now();
        if (!here[0].empty()) context_terminals(p, ctx, here[0], true);
        if (!here[1].empty()) context_terminals(p, ctx, here[1], false);
        p.tally.terminal_ns += elapsed_nanos(start);
    }
}

// The traverser's decision at each walked context: his values from his
// strategy, then his regret and strategy-sum updates.
void combine_own(Pass& p, const Visit& x) {
    const std::size_t na = x.n_children;
    for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
        if (!p.live[ctx - p.b.lo]) continue;
        const BatchSlice s = slice_of(p.u_own, p.b, ctx);
        const float* sigma = x.sigma + na * s.off;
        const ScratchMark mark = scratch_mark(p.arena);
        const std::span<const float*> child = scratch_take_as<const float*>(p.arena, na);
        float* node_values = x.values + p.width * s.off;
        for (std::size_t a = 0; a < na; ++a) child[a] = p.visits[p.children[x.first_child + a]].values + p.width * s.off;
        if (p.step.evaluate) {
            evaluate_own(sigma, child, s.n, std::span<float>(node_values, p.width * s.n));
        } else {
            scaled(node_values, sigma, child[0], s.n);
            for (std::size_t a = 1; a < na; ++a) add_weighted(node_values, sigma + a * s.n, child[a], s.n);
            update_traverser_rows(p.e, p.tables, p.step, At{x.node, p.b.level, ctx}, sigma, child,
                                  std::span<const float>(node_values, s.n), std::span(x.own + s.off, s.n));
        }
        scratch_reset(p.arena, mark);
    }
}

// Children before parents: the traverser's decisions combine as above, the
// opponent's (and single actions) sum their children's values.
void values_up(Pass& p) {
    for (std::size_t v = p.visits.size(); v-- > 0;) {
        const Visit& x = p.visits[v];
        if (x.n_children == 0) continue;
        const auto& d = std::get<Decision>(p.e.shapes.tree.nodes[x.node]);
        if ((d.to_act == Player::Hero) == p.step.hero && x.n_children > 1) {
            combine_own(p, x);
            continue;
        }
        for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
            if (!p.live[ctx - p.b.lo]) continue;
            const BatchSlice s = slice_of(p.u_own, p.b, ctx);
            const std::size_t off = p.width * s.off, n = p.width * s.n;
            std::copy_n(p.visits[p.children[x.first_child]].values + off, n, x.values + off);
            for (std::size_t a = 1; a < x.n_children; ++a)
                add_to(x.values + off, p.visits[p.children[x.first_child + a]].values + off, n);
        }
    }
}

}  // namespace

bool discounted_last_street_applies(const Engine& e) {
    const DealContexts& d = e.deals;
    return !e.units.buckets && !d.repeated && !(d.levels > 1 && d.deal[1].by_class);
}

void discounted_last_street(const Engine& e, CfrTables& tables, const DiscountedTraversal& step, std::uint64_t node,
                            const ContextBatch& b, std::span<const float> own, std::span<const float> opp,
                            std::span<float> values, std::span<const std::uint8_t> live, CounterTally& tally) {
    const PassLists<Visit> lists = thread_pass_lists<Visit>();
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    Pass p{e,          tables,     step,  b,      live.data(), e.units.level(step.hero, b.level),
           e.units.level(!step.hero, b.level), own.size(), opp.size(), step.evaluate ? 2u : 1u, arena, lists.visits,
           lists.children, lists.terminals, tally};
    visit_down(p, node, own.data(), opp.data(), unreached_of(p, opp.data()));
    terminal_stage(p);
    values_up(p);
    std::copy_n(lists.visits.front().values, values.size(), values.begin());
    scratch_reset(arena, mark);
}

}  // namespace tevlo
