#include "flop/discounted/discounted_walk.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>

#include "common/solve_control.h"
#include "common/worker_pool.h"
#include "flop/engine/cfr_kernels.h"
#include "flop/engine/context_batch.h"
#include "flop/discounted/discounted_street.h"
#include "flop/discounted/traverser_rows.h"
#include "flop/gpu/gpu_compute.h"
#include "flop/gpu/gpu_terminal.h"
#include "flop/engine/traversal_counters.h"

namespace tevlo {
namespace {

// Chance children run on the worker pool below the first deal and, deeper,
// when the context holds this many units or more.
constexpr std::uint64_t kParallelUnits = 32;

using Clock = std::chrono::steady_clock;

struct Walk {
    const Engine& e;
    CfrTables& tables;
    const DiscountedTraversal& step;
    bool gpu = false;      // terminals go to the device
    bool batched = false;  // the last street in batched passes
};

// `own` is the traverser's reach, `opp` the opponent's with its in-order sum;
// `values` (the traverser's, zero-filled by the caller) stay zero below where
// the opponent never plays: terminals there are not evaluated.
void walk(const Walk& w, const At& at, std::span<const double> own, std::span<const double> opp, double opp_sum,
          std::span<double> values, CounterTally& tally);

void timed_walk(const Walk& w, const At& at, std::span<const double> own, std::span<const double> opp,
                std::span<double> values, CounterTally& tally) {
    const Clock::time_point start = Clock::now();
    const std::uint64_t terminal_before = tally.terminal_ns, wait_before = tally.wait_ns;
    walk(w, at, own, opp, sum_in_order(opp), values, tally);
    const std::uint64_t spent = elapsed_nanos(start) - (tally.terminal_ns - terminal_before) - (tally.wait_ns - wait_before);
    tally.decision_ns += static_cast<std::int64_t>(spent) > 0 ? spent : 0;
}

// The traverser's terminal values on the GPU; false when the node does not
// qualify or a device call fails, so the processor takes over.
bool gpu_terminal(const Walk& w, const TreeNode& tn, const At& at, std::span<const double> opp,
                  std::span<double> values) {
    return w.gpu && gpu_side_terminal(*w.step.gpu, *w.step.gpu_matrices, w.e.deals.second_count, tn, at, w.step.hero,
                                      opp, values);
}

// The player to act plays his current (regret-matched) strategy. At the
// traverser's nodes every action is walked, played or not (its regret needs
// its values), and his rows are updated; at the opponent's the node's values
// are the sum of the children's.
void decision(const Walk& w, const At& at, const Decision& d, std::span<const double> own,
              std::span<const double> opp, double opp_sum, std::span<double> values, CounterTally& tally) {
    const std::size_t na = d.edges.size(), n = own.size();
    if (na == 1) {
        walk(w, At{d.edges[0].child, at.level, at.ctx}, own, opp, opp_sum, values, tally);
        tally.decision_calls += 1;
        return;
    }
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const bool actor_hero = d.to_act == Player::Hero;
    const bool mine = actor_hero == w.step.hero;
    const std::span<const double> actor = mine ? own : opp;
    const std::size_t m = actor.size();
    const TableRows rows = table_rows(w.e.shapes, w.e.deals, at.node, at.ctx);
    const float* regrets = w.tables.side(actor_hero).regret[at.level].data() + rows.offset;
    std::span<float> sigma = scratch_take_f32(arena, na * m);
    regret_matching_rows(regrets, rows.stride, sigma.data(), m, na);

    std::span<double> child_values = scratch_take(arena, na * n);
    std::span<double> child_reach = scratch_take_uninit(arena, m);
    for (std::size_t a = 0; a < na; ++a) {
        const At child{d.edges[a].child, at.level, at.ctx};
        if (mine) {
            for (std::size_t c = 0; c < m; ++c) child_reach[c] = static_cast<double>(sigma[a * m + c]) * own[c];
            walk(w, child, child_reach, opp, opp_sum, child_values.subspan(a * n, n), tally);
            continue;
        }
        double sum = 0.0;
        for (std::size_t c = 0; c < m; ++c) {
            child_reach[c] = static_cast<double>(sigma[a * m + c]) * opp[c];
            sum += child_reach[c];
        }
        // An action the opponent never takes adds nothing to the traverser's
        // counterfactual values, but is still walked: his strategy sums below
        // go on averaging (as his regrets, discounted, go on shrinking), so
        // that the average there is not left as it stood when it was last
        // reached.
        if (!(sum > 0.0)) (actor_hero ? tally.act_pruned_h : tally.act_pruned_v) += 1;
        walk(w, child, own, child_reach, sum, child_values.subspan(a * n, n), tally);
    }
    if (mine) {
        strategy_weighted_sum(sigma, child_values, values, n, na);
        const double** child = reinterpret_cast<const double**>(scratch_take_uninit(arena, na).data());
        for (std::size_t a = 0; a < na; ++a) child[a] = child_values.data() + a * n;
        update_traverser_rows(w.e, w.tables, w.step, at, sigma.data(), std::span(child, na), values, own);
    } else {
        action_sum(child_values, values, n, na);
    }
    scratch_reset(arena, mark);
    tally.decision_calls += 1;
}

// parent[parent_of(image[k])] += weight * child[k]: a context's values given
// by its class representative's (`child`), each entry to its image's place.
void scatter_image(const UnitLevel& level, std::uint64_t ctx, const std::uint16_t* image,
                   std::span<const double> child, double weight, std::span<double> parent) {
    const std::uint32_t off = level.offset(ctx), n = level.count(ctx);
    for (std::uint32_t k = 0; k < n; ++k) parent[level.parent[off + image[off + k]]] += weight * child[k];
}

// Runs of the last street's contexts are cut so that a pass's vectors stay
// in cache: about this many units of both sides, and at least one context.
constexpr std::uint64_t kRunUnits = 1024;

// A Chance node dealing the last street: its cards' contexts in runs, each
// run one batched pass (discounted_street.h).
void last_chance(const Walk& w, const At& at, const Chance& c, std::span<const double> own,
                 std::span<const double> opp, std::span<double> values, CounterTally& tally) {
    const std::uint8_t level = static_cast<std::uint8_t>(at.level + 1);
    const std::uint64_t n = c.children.size();
    const double weight = chance_visit(w.e.deals, level, n, 1, false).weight;
    const bool hero = w.step.hero;
    const ComboClasses* classes = w.step.classes != nullptr && w.step.classes->active ? w.step.classes : nullptr;
    const UnitLevel& u_own = w.e.units.level(hero, level);
    const UnitLevel& u_opp = w.e.units.level(!hero, level);
    const std::uint64_t lo = child_context(w.e.deals, at.level, at.ctx, 0);
    const ContextBatch all{level, lo, lo + n};
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    std::span<double> all_own = scratch_take(arena, batch_units(u_own, all));
    std::span<double> all_opp = scratch_take(arena, batch_units(u_opp, all));
    std::span<double> all_values = scratch_take(arena, all_own.size());
    std::span<std::uint8_t> live = take_live(arena, n);
    for (std::uint64_t ctx = all.lo; ctx < all.hi; ++ctx) {
        live[ctx - lo] = classes == nullptr || classes->walked(level, ctx);
        if (!live[ctx - lo]) continue;
        const BatchSlice so = slice_of(u_own, all, ctx), sp = slice_of(u_opp, all, ctx);
        gather_reach(u_own, ctx, own, all_own.subspan(so.off, so.n));
        gather_reach(u_opp, ctx, opp, all_opp.subspan(sp.off, sp.n));
    }
    std::vector<std::uint64_t> bounds{all.lo};
    while (bounds.back() < all.hi) {
        const std::uint64_t from = bounds.back();
        std::uint64_t to = from + 1;
        const auto units = [&](std::uint64_t end) {
            return u_own.offset(end) - u_own.offset(from) + u_opp.offset(end) - u_opp.offset(from);
        };
        while (to < all.hi && units(to + 1) <= kRunUnits) ++to;
        bounds.push_back(to);
    }
    const auto run = [&](std::size_t r, CounterTally& t) {
        const ContextBatch b{level, bounds[r], bounds[r + 1]};
        if (std::none_of(live.begin() + (b.lo - lo), live.begin() + (b.hi - lo), [](std::uint8_t x) { return x; }))
            return;
        const BatchSlice so = slice_of(u_own, all, b.lo), sp = slice_of(u_opp, all, b.lo);
        const std::uint32_t no = batch_units(u_own, b), np = batch_units(u_opp, b);
        discounted_last_street(w.e, w.tables, w.step, c.children[b.lo - lo], b, all_own.subspan(so.off, no),
                               all_opp.subspan(sp.off, np), all_values.subspan(so.off, no),
                               std::span<const std::uint8_t>(live).subspan(b.lo - lo, b.size()), t);
    };
    const std::size_t runs = bounds.size() - 1;
    if (runs >= 2) {
        const Clock::time_point start = Clock::now();
        parallel_for(0, runs, [&](std::size_t r) {
            CounterTally task;
            run(r, task);
            add_to_traversal_counters(task);
        });
        tally.wait_ns += elapsed_nanos(start);
    } else {
        run(0, tally);
    }
    // Every card in card order, each with its probability.
    for (std::uint64_t ctx = all.lo; ctx < all.hi; ++ctx) {
        if (live[ctx - lo]) {
            const BatchSlice so = slice_of(u_own, all, ctx);
            scatter_values(u_own, ctx, all_values.subspan(so.off, so.n), weight, values);
        } else {
            const BatchSlice so = slice_of(u_own, all, classes->rep[level][ctx]);
            scatter_image(u_own, ctx, classes->image(hero, level).data(), all_values.subspan(so.off, so.n), weight,
                          values);
        }
    }
    scratch_reset(arena, mark);
}

void chance(const Walk& w, const At& at, const Chance& c, std::span<const double> own, std::span<const double> opp,
            std::span<double> values, CounterTally& tally) {
    const std::uint8_t level = static_cast<std::uint8_t>(at.level + 1);
    const std::uint64_t n = c.children.size();
    if (n == 0) return;
    if (w.batched && level + 1 == w.e.deals.levels &&
        std::all_of(c.children.begin(), c.children.end(), [&](std::uint64_t k) { return k == c.children.front(); })) {
        last_chance(w, at, c, own, opp, values, tally);
        return;
    }
    const ChanceVisit visit = chance_visit(w.e.deals, level, n, 1, false);
    if (visit.count == 0) return;
    const bool hero = w.step.hero;
    const ComboClasses* classes = w.step.classes != nullptr && w.step.classes->active ? w.step.classes : nullptr;
    const UnitLevel& u_own = w.e.units.level(hero, level);
    const UnitLevel& u_opp = w.e.units.level(!hero, level);
    struct Child {
        At at;
        std::span<double> own, opp, values;
    };
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    // Every child's vectors are taken before any child runs, so that tasks on
    // other threads write only into memory this frame owns.
    void* slots = scratch_take_uninit(arena, (n * sizeof(Child) + sizeof(double) - 1) / sizeof(double)).data();
    Child* children = static_cast<Child*>(slots);
    // Per ordinal, its walked child (a representative's own, by ordinal).
    std::span<double> walked_at = scratch_take_uninit(arena, n);
    const std::uint64_t first_ctx = child_context(w.e.deals, at.level, at.ctx, 0);
    std::uint64_t count = 0;
    for (std::uint64_t ordinal = 0; ordinal < n; ++ordinal) {
        const std::uint64_t ctx = first_ctx + ordinal;
        if (classes != nullptr && !classes->walked(level, ctx)) continue;
        walked_at[ordinal] = static_cast<double>(count);
        Child& ch = *new (children + count++) Child{At{c.children[ordinal], level, ctx}, {}, {}, {}};
        ch.own = scratch_take_uninit(arena, u_own.count(ctx));
        ch.opp = scratch_take_uninit(arena, u_opp.count(ctx));
        ch.values = scratch_take(arena, ch.own.size());
        gather_reach(u_own, ctx, own, ch.own);
        gather_reach(u_opp, ctx, opp, ch.opp);
    }
    if (count >= 2 && (at.level == 0 || own.size() + opp.size() >= kParallelUnits)) {
        const Clock::time_point start = Clock::now();
        parallel_for(0, count, [&](std::size_t k) {
            CounterTally task;
            const Child& ch = children[k];
            timed_walk(w, ch.at, ch.own, ch.opp, ch.values, task);
            add_to_traversal_counters(task);
        });
        tally.wait_ns += elapsed_nanos(start);
    } else {
        for (std::uint64_t k = 0; k < count; ++k) {
            const Child& ch = children[k];
            walk(w, ch.at, ch.own, ch.opp, sum_in_order(ch.opp), ch.values, tally);
        }
    }
    // Every card in card order, each with its probability.
    for (std::uint64_t ordinal = 0; ordinal < n; ++ordinal) {
        const std::uint64_t ctx = first_ctx + ordinal;
        if (classes == nullptr || classes->walked(level, ctx)) {
            const Child& ch = children[static_cast<std::uint64_t>(walked_at[ordinal])];
            scatter_values(u_own, ctx, ch.values, visit.weight, values);
        } else {
            const std::uint64_t rep = classes->rep[level][ctx];
            const Child& ch = children[static_cast<std::uint64_t>(walked_at[rep - first_ctx])];
            scatter_image(u_own, ctx, classes->image(hero, level).data(), ch.values, visit.weight, values);
        }
    }
    scratch_reset(arena, mark);
}

void walk(const Walk& w, const At& at, std::span<const double> own, std::span<const double> opp, double opp_sum,
          std::span<double> values, CounterTally& tally) {
    if (own.empty()) return;  // nothing of the traverser's lies below
    if (solve_cancel_requested.load(std::memory_order_relaxed)) return;
    const TreeNode& tn = w.e.shapes.tree.nodes[at.node];
    if (const auto* d = std::get_if<Decision>(&tn)) {
        decision(w, at, *d, own, opp, opp_sum, values, tally);
    } else if (const auto* c = std::get_if<Chance>(&tn)) {
        chance(w, at, *c, own, opp, values, tally);
    } else if (opp.empty() || !(opp_sum > 0.0)) {
        // The opponent never gets here: the values stay 0.
        tally.pruned += 1;
    } else {
        const Clock::time_point start = Clock::now();
        if (gpu_terminal(w, tn, at, opp, values)) {
            tally.gpu += 1;
        } else {
            side_terminal_values(w.e, tn, w.step.hero, at, opp, values);
            tally.cpu += 1;
        }
        tally.terminal_ns += elapsed_nanos(start);
        tally.terminal_calls += 1;
    }
}

}  // namespace

void discounted_traversal(const Engine& e, CfrTables& tables, const DiscountedTraversal& step) {
    const std::span<const double> own = root_reach(e, step.hero);
    const std::span<const double> opp = root_reach(e, !step.hero);
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    std::span<double> values = scratch_take(arena, own.size());
    CounterTally tally;
    const bool gpu = step.gpu != nullptr && step.gpu_matrices != nullptr && !e.units.buckets &&
                     gpu_takes_terminals(e.deals.hero.cards.size(), e.deals.villain.cards.size());
    // The device takes terminals one node at a time, so it keeps the plain walk.
    const bool batched = !gpu && step.batched && discounted_last_street_applies(e);
    timed_walk(Walk{e, tables, step, gpu, batched}, At{e.shapes.tree.root, 0, 0}, own, opp, values, tally);
    add_to_traversal_counters(tally);
    if (step.root_values != nullptr) step.root_values->assign(values.begin(), values.end());
    scratch_reset(arena, mark);
}

}  // namespace tevlo
