#include "flop/cfr_plus/cfr_walk.h"

#include <chrono>
#include <new>
#include <optional>

#include "common/solve_control.h"
#include "common/worker_pool.h"
#include "flop/engine/cfr_kernels.h"
#include "flop/gpu/gpu_compute.h"
#include "flop/gpu/gpu_terminal.h"
#include "flop/engine/traversal_counters.h"

namespace tevlo {
namespace {

constexpr double kNegligibleReach = 1e-7;
// Chance children run on the worker pool below the first deal (each carries
// whole streets) and, deeper, when the context holds this many units or more
// (smaller subtrees cost less than a task).
constexpr std::uint64_t kParallelUnits = 32;

using Clock = std::chrono::steady_clock;

std::uint64_t nanos_since(Clock::time_point start) {
    const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

struct Walk {
    const Engine& e;
    CfrTables& tables;
    const CfrIteration& it;
    bool gpu = false;  // terminals go to the device (see gpu_takes_terminals)
};

// sh and sv are the sums of rh and rv, in index order.
void walk(const Walk& w, const At& at, std::span<const double> rh, std::span<const double> rv, double sh, double sv,
          std::span<double> vh, std::span<double> vv, CounterTally& tally);

// A walk run as a task of its own: its wall time, less its terminals' and
// the time it waited for tasks of its own, is decision (and chance) time.
void timed_walk(const Walk& w, const At& at, std::span<const double> rh, std::span<const double> rv,
                std::span<double> vh, std::span<double> vv, CounterTally& tally);

// Terminal products on the GPU: false (outputs unspecified) when the node does
// not qualify or a device call fails, so the processor takes over.
bool gpu_terminal(const Walk& w, const TreeNode& tn, const At& at, std::span<const double> rh,
                  std::span<const double> rv, std::span<double> vh, std::span<double> vv) {
    if (!w.gpu) return false;
    const std::uint64_t stride = w.e.deals.second_count;
    return gpu_side_terminal(*w.it.gpu, *w.it.gpu_matrices, stride, tn, at, true, rv, vh) &&
           gpu_side_terminal(*w.it.gpu, *w.it.gpu_matrices, stride, tn, at, false, rh, vv);
}

void decision(const Walk& w, const At& at, const Decision& d, std::span<const double> rh,
              std::span<const double> rv, double sh, double sv, std::span<double> vh, std::span<double> vv,
              bool other_idle, CounterTally& tally) {
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const bool hero = d.to_act == Player::Hero;
    const std::size_t na = d.edges.size();
    const std::size_t nh = vh.size(), nv = vv.size();
    const std::size_t n = hero ? nh : nv;
    if (na == 1) {
        // The only action is always taken: its values are the node's, and
        // there is no regret or strategy to keep.
        walk(w, At{d.edges[0].child, at.level, at.ctx}, rh, rv, sh, sv, vh, vv, tally);
        tally.decision_calls += 1;
        return;
    }
    std::span<double> rows_h = scratch_take(arena, na * nh);
    std::span<double> rows_v = scratch_take(arena, na * nv);

    const TableRows rows = table_rows(w.e.shapes, w.e.deals, at.node, at.ctx);
    PlayerTables& pt = w.tables.side(hero);
    float* regrets = pt.regret[at.level].data() + rows.offset;
    std::span<float> sigma = scratch_take_f32(arena, na * n);
    regret_matching_rows(regrets, rows.stride, sigma.data(), n, na);

    const std::span<const double> own_reach = hero ? rh : rv;
    std::span<double> child_reach = scratch_take_uninit(arena, n);
    for (std::size_t a = 0; a < na; ++a) {
        double reach_sum = 0.0;
        for (std::size_t c = 0; c < n; ++c) {
            child_reach[c] = static_cast<double>(sigma[a * n + c]) * own_reach[c];
            reach_sum += child_reach[c];
        }
        // The acting player's regret for an action needs its counterfactual
        // values, which the opponent's reach weighs: an action he has stopped
        // playing is still walked unless the opponent is idle too.
        if (n == 0 || (reach_sum < kNegligibleReach && other_idle)) {
            (hero ? tally.act_pruned_h : tally.act_pruned_v) += 1;
            continue;
        }
        walk(w, At{d.edges[a].child, at.level, at.ctx}, hero ? std::span<const double>(child_reach) : rh,
             hero ? rv : std::span<const double>(child_reach), hero ? reach_sum : sh, hero ? sv : reach_sum,
             rows_h.subspan(a * nh, nh), rows_v.subspan(a * nv, nv), tally);
    }

    std::span<double> own_values = hero ? vh : vv;
    std::span<const double> own_rows = hero ? rows_h : rows_v;
    strategy_weighted_sum(sigma, own_rows, own_values, n, na);
    if (hero) action_sum(rows_v, vv, nv, na);
    else action_sum(rows_h, vh, nh, na);

    std::span<double> weight = scratch_take_uninit(arena, n);
    {
        const UnitLevel& u = w.e.units.level(hero, at.level);
        const auto all = w.e.units.weights(hero);
        const std::uint32_t off = u.offset(at.ctx);
        for (std::size_t c = 0; c < n; ++c) weight[c] = all[u.id[off + c]];
    }
    for (std::size_t a = 0; a < na; ++a)
        regret_update_row(std::span<float>(regrets + a * rows.stride, n), weight, own_rows.subspan(a * n, n),
                          own_values);

    if (w.it.t > w.it.warmup) {
        const double t = static_cast<double>(w.it.t);
        if (w.tables.narrow[at.level])
            accumulate_strategy_rows(pt.sum_narrow[at.level].data() + rows.offset, rows.stride, sigma.data(),
                                     own_reach, t, n, na);
        else
            accumulate_strategy_rows(pt.sum[at.level].data() + rows.offset, rows.stride, sigma.data(), own_reach,
                                     t, n, na);
    }
    scratch_reset(arena, mark);
    tally.decision_calls += 1;
}

void chance(const Walk& w, const At& at, const Chance& c, std::span<const double> rh, std::span<const double> rv,
            std::span<double> vh, std::span<double> vv, CounterTally& tally) {
    std::fill(vh.begin(), vh.end(), 0.0);
    std::fill(vv.begin(), vv.end(), 0.0);
    const std::uint8_t level = static_cast<std::uint8_t>(at.level + 1);
    const ChanceVisit visit = chance_visit(w.e.deals, level, c.children.size(), w.it.t, w.it.sample);
    if (visit.count == 0) return;
    // A walk over every card may take one card of each deal class for all.
    const std::vector<std::uint32_t>& class_rep = w.e.units.class_rep[level];
    const bool classes = !w.it.sample && !class_rep.empty();

    const UnitLevel& uh = w.e.units.level(true, level);
    const UnitLevel& uv = w.e.units.level(false, level);
    struct Child {
        At at;
        double weight;
        std::span<double> rh, rv, vh, vv;
    };
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    // Every child's vectors are taken before any child runs, so that tasks on
    // other threads write only into memory this frame owns.
    void* slots =
        scratch_take_uninit(arena, (visit.count * sizeof(Child) + sizeof(double) - 1) / sizeof(double)).data();
    Child* children = static_cast<Child*>(slots);
    std::uint64_t count = 0;
    for (std::uint64_t k = 0; k < visit.count; ++k) {
        const std::uint64_t ordinal = visit.ordinal(k);
        const std::uint64_t ctx = child_context(w.e.deals, at.level, at.ctx, ordinal);
        double weight = visit.weight;
        if (classes) {
            if (class_rep[ctx] != ctx) continue;
            weight *= static_cast<double>(w.e.units.class_size[level][ctx]);
        }
        Child& ch = *new (children + count++) Child{At{c.children[ordinal], level, ctx}, weight, {}, {}, {}, {}};
        ch.rh = scratch_take_uninit(arena, uh.count(ctx));
        ch.rv = scratch_take_uninit(arena, uv.count(ctx));
        ch.vh = scratch_take(arena, ch.rh.size());
        ch.vv = scratch_take(arena, ch.rv.size());
        gather_reach(uh, ctx, rh, ch.rh);
        gather_reach(uv, ctx, rv, ch.rv);
    }
    if (count >= 2 && (at.level == 0 || rh.size() + rv.size() >= kParallelUnits)) {
        const Clock::time_point start = Clock::now();
        parallel_for(0, count, [&](std::size_t k) {
            CounterTally task;
            const Child& ch = children[k];
            timed_walk(w, ch.at, ch.rh, ch.rv, ch.vh, ch.vv, task);
            add_to_traversal_counters(task);
        });
        tally.wait_ns += nanos_since(start);
    } else {
        for (std::uint64_t k = 0; k < count; ++k) {
            const Child& ch = children[k];
            walk(w, ch.at, ch.rh, ch.rv, sum_in_order(ch.rh), sum_in_order(ch.rv), ch.vh, ch.vv, tally);
        }
    }
    for (std::uint64_t k = 0; k < count; ++k) {
        const Child& ch = children[k];
        scatter_values(uh, ch.at.ctx, ch.vh, ch.weight, vh);
        scatter_values(uv, ch.at.ctx, ch.vv, ch.weight, vv);
    }
    scratch_reset(arena, mark);
}

void walk(const Walk& w, const At& at, std::span<const double> rh, std::span<const double> rv, double sh, double sv,
          std::span<double> vh, std::span<double> vv, CounterTally& tally) {
    const bool hero_idle = rh.empty() || sh < kNegligibleReach;
    const bool villain_idle = rv.empty() || sv < kNegligibleReach;
    if (hero_idle && villain_idle) {
        tally.pruned += 1;
        return;
    }
    if (solve_cancel_requested.load(std::memory_order_relaxed)) return;
    const TreeNode& tn = w.e.shapes.tree.nodes[at.node];
    if (const auto* d = std::get_if<Decision>(&tn)) {
        decision(w, at, *d, rh, rv, sh, sv, vh, vv, d->to_act == Player::Hero ? villain_idle : hero_idle, tally);
    } else if (const auto* c = std::get_if<Chance>(&tn)) {
        chance(w, at, *c, rh, rv, vh, vv, tally);
    } else {
        const Clock::time_point start = w.it.timed ? Clock::now() : Clock::time_point{};
        if (gpu_terminal(w, tn, at, rh, rv, vh, vv)) {
            tally.gpu += 1;
        } else {
            terminal_values(w.e, tn, at, rh, rv, vh, vv);
            tally.cpu += 1;
        }
        if (w.it.timed) tally.terminal_ns += nanos_since(start);
        tally.terminal_calls += 1;
    }
}

void timed_walk(const Walk& w, const At& at, std::span<const double> rh, std::span<const double> rv,
                std::span<double> vh, std::span<double> vv, CounterTally& tally) {
    const Clock::time_point start = Clock::now();
    const std::uint64_t terminal_before = tally.terminal_ns, wait_before = tally.wait_ns;
    walk(w, at, rh, rv, sum_in_order(rh), sum_in_order(rv), vh, vv, tally);
    const std::uint64_t own = nanos_since(start) - (tally.terminal_ns - terminal_before) - (tally.wait_ns - wait_before);
    tally.decision_ns += static_cast<std::int64_t>(own) > 0 ? own : 0;
}

}  // namespace

void cfr_iteration(const Engine& e, CfrTables& tables, const CfrIteration& it) {
    const std::span<const double> rh = root_reach(e, true);
    const std::span<const double> rv = root_reach(e, false);
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    std::span<double> vh = scratch_take(arena, rh.size());
    std::span<double> vv = scratch_take(arena, rv.size());
    CounterTally tally;
    // The device takes the terminals by the size of the whole solve, not of
    // each node's live combos, as the set-up's console lines say.
    const bool gpu = it.gpu != nullptr && it.gpu_matrices != nullptr && !e.units.buckets &&
                     gpu_takes_terminals(e.deals.hero.cards.size(), e.deals.villain.cards.size());
    timed_walk(Walk{e, tables, it, gpu}, At{e.shapes.tree.root, 0, 0}, rh, rv, vh, vv, tally);
    add_to_traversal_counters(tally);
    scratch_reset(arena, mark);
}

}  // namespace tevlo
