/*
 * Runs one CFR+ iteration as a recursive walk from the root. walk skips a subtree when both
 * players' reach sums are negligible, and otherwise dispatches decisions, chance nodes and
 * terminals. A decision draws a strategy from the acting player's regrets and walks each action
 * with that player's reach scaled by it. It then combines the children's values, updates the
 * regrets and, after the warm-up, the strategy sums in the tables. Chance nodes fan children out
 * through deal_children and walk_children, possibly as pool tasks wrapped in timed_walk. Terminals
 * try the GPU first and fall back to terminal_values, and the CounterTally is merged into the
 * shared counters once at the end.
 */
#include "flop/cfr_plus/cfr_walk.h"

#include <chrono>
#include <optional>

#include "common/solve_control.h"
#include "common/worker_pool.h"
#include "flop/tables/cfr_kernels.h"
#include "flop/engine/chance_node.h"
#include "flop/gpu/gpu_compute.h"
#include "flop/gpu/gpu_terminal.h"
#include "flop/engine/traversal_counters.h"

namespace tevlo {
namespace {

// Idleness threshold on a reach sum: walk skips a node when both players' sums are below it, and
// decision skips an action whose child reach sum is below it while the opponent is idle.
constexpr double kNegligibleReach = 1e-7;

using Clock = std::chrono::steady_clock;

// Clamps a non-positive elapsed time to 0, so the unsigned nanosecond counters never receive a
// wrapped value.
std::uint64_t nanos_since(Clock::time_point start) {
    const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

// Per-iteration context passed by reference through the whole recursion; only tables is written,
// by the regret and strategy-sum updates in decision.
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
    // Both sides must succeed: the hero call fills vh from rv and the villain call fills vv from
    // rh. If the hero call fails, the villain call is skipped, so a false result means the caller
    // recomputes both vectors.
    if (!w.gpu) return false;
    const std::uint64_t stride = w.e.deals.second_count;
    return gpu_side_terminal(*w.it.gpu, *w.it.gpu_matrices, stride, tn, at, true, rv, vh) &&
           gpu_side_terminal(*w.it.gpu, *w.it.gpu_matrices, stride, tn, at, false, rh, vv);
}

void decision(const Walk& w, const At& at, const Decision& d, std::span<const double> rh,
              std::span<const double> rv, double sh, double sv, std::span<double> vh, std::span<double> vv,
              bool other_idle, CounterTally& tally) {
    // Everything taken from this thread's arena below is released at scratch_reset, so child walks
    // on this thread stack their scratch above this node's and free it before returning.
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
    // Child values per action, action-major (action a at a*nh or a*nv). These use scratch_take
    // rather than the _uninit form, because rows of pruned actions are never walked yet still
    // enter the sums below.
    std::span<double> rows_h = scratch_take(arena, na * nh);
    std::span<double> rows_v = scratch_take(arena, na * nv);

    const TableRows rows = table_rows(w.e.shapes, w.e.deals, at.node, at.ctx);
    PlayerTables& pt = w.tables.side(hero);
    // Action a's regret row starts at regrets + a*rows.stride. The strategy is read from these
    // regrets before any child is walked, and they are updated in place only after all children
    // return.
    float* regrets = pt.regret[at.level].data() + rows.offset;
    std::span<float> sigma = scratch_take_f32(arena, na * n);
    regret_matching_rows(regrets, rows.stride, sigma.data(), n, na);

    const std::span<const double> own_reach = hero ? rh : rv;
    // One buffer serves every action, since each child walk returns before the next action
    // overwrites it; reach_sum is formed in index order to match walk's sh/sv contract.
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

    // The acting player's value weighs each action by his strategy, while the opponent's is a
    // plain sum. The acting player's strategy is already folded into the reach passed down, so
    // each child value already carries that action's probability.
    std::span<double> own_values = hero ? vh : vv;
    std::span<const double> own_rows = hero ? rows_h : rows_v;
    strategy_weighted_sum(sigma, own_rows, own_values, n, na);
    if (hero) action_sum(rows_v, vv, nv, na);
    else action_sum(rows_h, vh, nh, na);

    // Per-combo regret weight, looked up through each combo's unit at this level and context;
    // regret_update_row leaves combos whose weight is not above 0 untouched.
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

    // Strategy sums grow only after the warm-up, weighted by t and by the acting player's reach at
    // this node rather than the child reach; levels marked narrow keep their sums in sum_narrow.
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
    // Outputs start at zero, so a node whose visit count is 0 returns zero values for both
    // players.
    std::fill(vh.begin(), vh.end(), 0.0);
    std::fill(vv.begin(), vv.end(), 0.0);
    // Children of a chance node sit one level deeper, and that level selects their units and live
    // combos.
    const std::uint8_t level = static_cast<std::uint8_t>(at.level + 1);
    ChanceDeal deal;
    deal.visit = chance_visit(w.e.deals, level, c.children.size(), w.it.t, w.it.sample);
    if (deal.visit.count == 0) return;
    // A walk over every card may take one card of each deal class for all.
    if (!w.it.sample && !w.e.units.class_rep[level].empty()) {
        deal.rep = w.e.units.class_rep[level];
        deal.class_size = w.e.units.class_size[level];
    }
    // Each side pairs a player's units at the child level with his reach and value vectors.
    // deal_children derives each child's reaches from these sides, and scatter_children writes the
    // children's values back into vh and vv.
    const std::array<ChanceSide<double>, 2> sides{chance_side(w.e.units.level(true, level), rh, vh),
                                                  chance_side(w.e.units.level(false, level), rv, vv)};
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const DealtChildren<double, 2> d = deal_children(w.e, at, c, deal, sides, arena);
    // A child run as a pool task goes through timed_walk, which forms its reach sums itself and
    // charges its own decision time. An inline child gets the in-order sums directly, and its time
    // stays in the caller's.
    const auto walk_child = [&](std::uint64_t k, bool task, CounterTally& t) {
        const At child{d.node[k], level, d.ctx[k]};
        const std::span<const double> crh = d.reach_of(0, k), crv = d.reach_of(1, k);
        if (task) timed_walk(w, child, crh, crv, d.values_of(0, k), d.values_of(1, k), t);
        else walk(w, child, crh, crv, sum_in_order(crh), sum_in_order(crv), d.values_of(0, k), d.values_of(1, k), t);
    };
    walk_children(d, parallel_children(at, sides), walk_child, tally);
    scatter_children(d, deal, sides);
    scratch_reset(arena, mark);
}

void walk(const Walk& w, const At& at, std::span<const double> rh, std::span<const double> rv, double sh, double sv,
          std::span<double> vh, std::span<double> vv, CounterTally& tally) {
    // A player is idle with no combos or a reach sum below kNegligibleReach; only when both are
    // idle is the subtree skipped, leaving vh and vv unwritten.
    const bool hero_idle = rh.empty() || sh < kNegligibleReach;
    const bool villain_idle = rv.empty() || sv < kNegligibleReach;
    if (hero_idle && villain_idle) {
        tally.pruned += 1;
        return;
    }
    // Polled at every node, so nodes entered after a cancel request return without writing their
    // outputs.
    if (solve_cancel_requested.load(std::memory_order_relaxed)) return;
    const TreeNode& tn = w.e.shapes.tree.nodes[at.node];
    if (const auto* d = std::get_if<Decision>(&tn)) {
        // other_idle is the idleness of the player not to act, which decides whether the acting
        // player's near-zero-reach actions may be skipped.
        decision(w, at, *d, rh, rv, sh, sv, vh, vv, d->to_act == Player::Hero ? villain_idle : hero_idle, tally);
    } else if (const auto* c = std::get_if<Chance>(&tn)) {
        chance(w, at, *c, rh, rv, vh, vv, tally);
    } else {
        // Terminal time is measured only when the iteration asks for it, and it covers the GPU
        // attempt together with any processor fallback.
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
    // Own time is wall time minus this walk's terminal and wait time, both taken as deltas of the
    // tally. For example, 1000 ns elapsed with 700 terminal and 400 wait wraps the unsigned
    // difference, and the signed check below turns it into 0.
    const std::uint64_t own = nanos_since(start) - (tally.terminal_ns - terminal_before) - (tally.wait_ns - wait_before);
    tally.decision_ns += static_cast<std::int64_t>(own) > 0 ? own : 0;
}

}  // namespace

void cfr_iteration(const Engine& e, CfrTables& tables, const CfrIteration& it) {
    // The root reach vectors size the root value buffers vh and vv, which are taken from this
    // thread's arena and released at the end.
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
    // The root walk is timed like a pool task, so its time outside terminals and waits counts as
    // decision time.
    timed_walk(Walk{e, tables, it, gpu}, At{e.shapes.tree.root, 0, 0}, rh, rv, vh, vv, tally);
    // The tally is merged into the shared traversal counters once per iteration.
    add_to_traversal_counters(tally);
    scratch_reset(arena, mark);
}

}  // namespace tevlo
