/*
 * Runs one traversal of a discounted iteration for one traverser: both players' reach vectors go
 * down the tree and the traverser's counterfactual values come back up. At the traverser's
 * decisions, regret matching gives the strategy, each action's values update its regret row with
 * the step's discounts, and the strategy may enter the average. At the opponent's decisions, his
 * matched strategy splits his reach across actions. Chance nodes gather reach per card, walk only
 * class representatives when classes are active, possibly on the worker pool, and scatter values
 * back. All temporaries come from the per-thread scratch arena, and each frame resets to its own
 * mark.
 */
#include "flop/discounted_walk.h"

#include <chrono>
#include <new>
#include <optional>

#include "common/solve_control.h"
#include "common/worker_pool.h"
#include "flop/cfr_kernels.h"
#include "flop/gpu_compute.h"
#include "flop/traversal_counters.h"

namespace tevlo {
namespace {

// Chance children run on the worker pool below the first deal and, deeper,
// when the context holds this many units or more.
constexpr std::uint64_t kParallelUnits = 32;

using Clock = std::chrono::steady_clock;

std::uint64_t nanos_since(Clock::time_point start) {
    const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    // Clamps a negative duration to 0.
    return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

// Bundles what every frame reads; the tables are written only at the traverser's own decisions.
struct Walk {
    const Engine& e;
    CfrTables& tables;
    const DiscountedTraversal& step;
    bool gpu = false;  // terminals go to the device
};

// `own` is the traverser's reach, `opp` the opponent's with its in-order sum;
// `values` (the traverser's, zero-filled by the caller) are left zero where
// the opponent never plays into the node: the traverser's counterfactual
// values there are zero, and so would be his regrets' change.
void walk(const Walk& w, const At& at, std::span<const double> own, std::span<const double> opp, double opp_sum,
          std::span<double> values, CounterTally& tally);

void timed_walk(const Walk& w, const At& at, std::span<const double> own, std::span<const double> opp,
                std::span<double> values, CounterTally& tally) {
    const Clock::time_point start = Clock::now();
    const std::uint64_t terminal_before = tally.terminal_ns, wait_before = tally.wait_ns;
    walk(w, at, own, opp, sum_in_order(opp), values, tally);
    // Decision time is the elapsed time less what terminals and pool waits added to this tally
    // during the walk. If that difference wraps below zero, the signed cast reads it as negative
    // and it counts as 0.
    const std::uint64_t spent = nanos_since(start) - (tally.terminal_ns - terminal_before) - (tally.wait_ns - wait_before);
    tally.decision_ns += static_cast<std::int64_t>(spent) > 0 ? spent : 0;
}

// The traverser's terminal values on the GPU; false when the node does not
// qualify or a device call fails, so the processor takes over.
bool gpu_terminal(const Walk& w, const TreeNode& tn, const At& at, std::span<const double> opp,
                  std::span<double> values) {
    if (!w.gpu) return false;
    // A level-2 context encodes both dealt cards. With a stride of 10, context 23 gives first 2
    // and second 3. Level 0 passes neither card, and level 1 passes only the first.
    const std::uint64_t stride = w.e.deals.second_count;
    std::optional<std::uint64_t> first, second;
    if (at.level == 1) first = at.ctx;
    if (at.level == 2) {
        first = at.ctx / stride;
        second = at.ctx % stride;
    }
    const GpuMatrix* g = gpu_matrix_at(*w.step.gpu_matrices, first, second, stride);
    // No matrix for this context means the processor computes the terminal.
    if (g == nullptr) return false;
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const bool hero = w.step.hero;
    // Both buffers are written by the device call. On failure, values are left untouched for the
    // processor path.
    std::span<double> win = scratch_take_uninit(arena, values.size()), meet = scratch_take_uninit(arena, values.size());
    const bool ok = gpu_dual_dot(*w.step.gpu, hero ? g->hero_rows : g->villain_rows, opp, win, meet);
    if (ok) {
        // Showdown: the pot weighted by the winning share, less the traverser's investment over
        // every meeting pair. Fold: one payoff u for every meeting pair.
        if (const auto* sd = std::get_if<Showdown>(&tn)) {
            // The villain's rows give the hero's winning share against him.
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = hero ? sd->pot * win[i] - sd->hero_invested * meet[i]
                                 : sd->pot * (meet[i] - win[i]) - sd->villain_invested * meet[i];
        } else {
            const auto& fw = std::get<FoldWin>(tn);
            const Player me = hero ? Player::Hero : Player::Villain;
            const double inv = hero ? fw.hero_invested : fw.villain_invested;
            // Example: with pot 10 and 4 invested, the winner's u is 6 and the folder's is -4.
            const double u = fw.winner == me ? fw.pot - inv : -inv;
            for (std::size_t i = 0; i < values.size(); ++i) values[i] = u * meet[i];
        }
    }
    // The reset runs on both outcomes, so the scratch buffers never outlive this call.
    scratch_reset(arena, mark);
    return ok;
}

void own_decision(const Walk& w, const At& at, const Decision& d, std::span<const double> own,
                  std::span<const double> opp, double opp_sum, std::span<double> values, CounterTally& tally) {
    const std::size_t na = d.edges.size(), n = own.size();
    // A single action passes the traverser's reach through unchanged and updates neither regrets
    // nor average.
    if (na == 1) {
        walk(w, At{d.edges[0].child, at.level, at.ctx}, own, opp, opp_sum, values, tally);
        tally.decision_calls += 1;
        return;
    }
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const bool hero = w.step.hero;
    const TableRows rows = table_rows(w.e.shapes, w.e.deals, at.node, at.ctx);
    PlayerTables& pt = w.tables.side(hero);
    // Rows are action-major: action a's row for this context starts at regrets + a * stride, with
    // one entry per own unit.
    float* regrets = pt.regret[at.level].data() + rows.offset;
    std::span<float> sigma = scratch_take_f32(arena, na * n);
    // sigma uses the same action-major layout densely, with n entries per action.
    regret_matching_rows(regrets, rows.stride, sigma.data(), n, na);

    // Zero-filled, because a child frame that prunes or is cancelled leaves its values untouched.
    std::span<double> child_values = scratch_take(arena, na * n);
    std::span<double> child_reach = scratch_take_uninit(arena, n);
    for (std::size_t a = 0; a < na; ++a) {
        // Every action is walked, played or not: its regret needs its values.
        for (std::size_t c = 0; c < n; ++c) child_reach[c] = static_cast<double>(sigma[a * n + c]) * own[c];
        walk(w, At{d.edges[a].child, at.level, at.ctx}, child_reach, opp, opp_sum, child_values.subspan(a * n, n),
             tally);
    }
    // The node's value per unit is the sigma-weighted sum over actions. The regret update below
    // needs it.
    strategy_weighted_sum(sigma, child_values, values, n, na);

    // Each unit's range weight is looked up through its id at this level, then passed with the
    // action and node values to the regret update.
    std::span<double> weight = scratch_take_uninit(arena, n);
    {
        const UnitLevel& u = w.e.units.level(hero, at.level);
        const auto all = w.e.units.weights(hero);
        const std::uint32_t off = u.offset(at.ctx);
        for (std::size_t c = 0; c < n; ++c) weight[c] = all[u.id[off + c]];
    }
    for (std::size_t a = 0; a < na; ++a)
        discounted_regret_update_row(std::span<float>(regrets + a * rows.stride, n), weight,
                                     child_values.subspan(a * n, n), values, w.step.positive, w.step.negative);
    if (w.step.average_weight > 0.0) {
        // Levels flagged narrow keep their strategy sums in the narrow arrays; the row offset and
        // stride are the same either way.
        if (w.tables.narrow[at.level])
            accumulate_strategy_rows(pt.sum_narrow[at.level].data() + rows.offset, rows.stride, sigma.data(), own,
                                     w.step.average_weight, n, na);
        else
            accumulate_strategy_rows(pt.sum[at.level].data() + rows.offset, rows.stride, sigma.data(), own,
                                     w.step.average_weight, n, na);
    }
    scratch_reset(arena, mark);
    tally.decision_calls += 1;
}

void opponent_decision(const Walk& w, const At& at, const Decision& d, std::span<const double> own,
                       std::span<const double> opp, double opp_sum, std::span<double> values, CounterTally& tally) {
    // n is the traverser's unit count and m the opponent's: sigma and child reach are sized by m,
    // and values by n.
    const std::size_t na = d.edges.size(), n = own.size(), m = opp.size();
    if (na == 1) {
        walk(w, At{d.edges[0].child, at.level, at.ctx}, own, opp, opp_sum, values, tally);
        tally.decision_calls += 1;
        return;
    }
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const bool opp_hero = !w.step.hero;
    const TableRows rows = table_rows(w.e.shapes, w.e.deals, at.node, at.ctx);
    // The opponent's regrets are only read here; this frame never writes them.
    const float* regrets = w.tables.side(opp_hero).regret[at.level].data() + rows.offset;
    std::span<float> sigma = scratch_take_f32(arena, na * m);
    regret_matching_rows(regrets, rows.stride, sigma.data(), m, na);

    std::span<double> child_values = scratch_take(arena, na * n);
    std::span<double> child_reach = scratch_take_uninit(arena, m);
    for (std::size_t a = 0; a < na; ++a) {
        double sum = 0.0;
        for (std::size_t c = 0; c < m; ++c) {
            child_reach[c] = static_cast<double>(sigma[a * m + c]) * opp[c];
            sum += child_reach[c];
        }
        // An action the opponent never takes adds nothing to the traverser's
        // counterfactual values. Only an exact zero is passed over: regret
        // matching learns from values however small.
        if (!(sum > 0.0)) {
            (opp_hero ? tally.act_pruned_h : tally.act_pruned_v) += 1;
            continue;
        }
        walk(w, At{d.edges[a].child, at.level, at.ctx}, own, child_reach, sum, child_values.subspan(a * n, n), tally);
    }
    // The reach already carries the opponent's action probabilities, so the children's values are
    // added without weights, and skipped actions add their zero rows.
    action_sum(child_values, values, n, na);
    scratch_reset(arena, mark);
    tally.decision_calls += 1;
}

// parent[parent_of(image[k])] += weight * child[k]: a context's values given
// by its class representative's (`child`), each entry to its image's place.
void scatter_image(const UnitLevel& level, std::uint64_t ctx, const std::uint16_t* image,
                   std::span<const double> child, double weight, std::span<double> parent) {
    const std::uint32_t off = level.offset(ctx), n = level.count(ctx);
    // Entry k of the representative's values belongs, in this context, to unit image[off + k], and
    // that unit's parent-level slot receives it.
    for (std::uint32_t k = 0; k < n; ++k) parent[level.parent[off + image[off + k]]] += weight * child[k];
}

void chance(const Walk& w, const At& at, const Chance& c, std::span<const double> own, std::span<const double> opp,
            std::span<double> values, CounterTally& tally) {
    // Chance children sit one level deeper, and their contexts are consecutive from the first
    // child's.
    const std::uint8_t level = static_cast<std::uint8_t>(at.level + 1);
    const std::uint64_t n = c.children.size();
    const ChanceVisit visit = chance_visit(w.e.deals, level, n, 1, false);
    // With nothing to visit, values stay as the caller zero-filled them.
    if (visit.count == 0) return;
    const bool hero = w.step.hero;
    // Classes are ignored unless they are present and active, and then every child is walked.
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
        // A non-representative context gets no child, no vectors and no walk.
        if (classes != nullptr && !classes->walked(level, ctx)) continue;
        walked_at[ordinal] = static_cast<double>(count);
        Child& ch = *new (children + count++) Child{At{c.children[ordinal], level, ctx}, {}, {}, {}};
        ch.own = scratch_take_uninit(arena, u_own.count(ctx));
        ch.opp = scratch_take_uninit(arena, u_opp.count(ctx));
        ch.values = scratch_take(arena, ch.own.size());
        gather_reach(u_own, ctx, own, ch.own);
        gather_reach(u_opp, ctx, opp, ch.opp);
    }
    // The children run in parallel only when at least two are walked and the node is at level 0 or
    // the parent's own plus opponent reach holds kParallelUnits entries or more. Each task keeps
    // its own tally and adds it to the shared counters.
    if (count >= 2 && (at.level == 0 || own.size() + opp.size() >= kParallelUnits)) {
        const Clock::time_point start = Clock::now();
        parallel_for(0, count, [&](std::size_t k) {
            CounterTally task;
            const Child& ch = children[k];
            timed_walk(w, ch.at, ch.own, ch.opp, ch.values, task);
            add_to_traversal_counters(task);
        });
        // The whole parallel section counts as waiting, which timed_walk subtracts from decision
        // time.
        tally.wait_ns += nanos_since(start);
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
            // Values are weighed by the visit weight and added to the parent's slots for this
            // context's units.
            scatter_values(u_own, ctx, ch.values, visit.weight, values);
        } else {
            const std::uint64_t rep = classes->rep[level][ctx];
            // The representative has to be a walked child of this same chance node, since it is
            // found by its ordinal here.
            const Child& ch = children[static_cast<std::uint64_t>(walked_at[rep - first_ctx])];
            scatter_image(u_own, ctx, classes->image(hero, level).data(), ch.values, visit.weight, values);
        }
    }
    scratch_reset(arena, mark);
}

void walk(const Walk& w, const At& at, std::span<const double> own, std::span<const double> opp, double opp_sum,
          std::span<double> values, CounterTally& tally) {
    // An empty range, or an opponent who never reaches this node, leaves values at zero; a cancel
    // below does the same.
    if (own.empty() || opp.empty() || !(opp_sum > 0.0)) {
        tally.pruned += 1;
        return;
    }
    // A relaxed load is used because the flag is only polled here and orders no other data.
    if (solve_cancel_requested.load(std::memory_order_relaxed)) return;
    const TreeNode& tn = w.e.shapes.tree.nodes[at.node];
    if (const auto* d = std::get_if<Decision>(&tn)) {
        // The traverser's own decisions update his tables; the opponent's decisions only split the
        // opponent's reach.
        if ((d->to_act == Player::Hero) == w.step.hero) own_decision(w, at, *d, own, opp, opp_sum, values, tally);
        else opponent_decision(w, at, *d, own, opp, opp_sum, values, tally);
    } else if (const auto* c = std::get_if<Chance>(&tn)) {
        chance(w, at, *c, own, opp, values, tally);
    } else {
        const Clock::time_point start = Clock::now();
        if (gpu_terminal(w, tn, at, opp, values)) {
            tally.gpu += 1;
        } else {
            // The processor path also runs when a device call fails, since gpu_terminal then
            // leaves values untouched.
            side_terminal_values(w.e, tn, w.step.hero, at, opp, values);
            tally.cpu += 1;
        }
        tally.terminal_ns += nanos_since(start);
        tally.terminal_calls += 1;
    }
}

}  // namespace

void discounted_traversal(const Engine& e, CfrTables& tables, const DiscountedTraversal& step) {
    // Root values are computed into scratch and dropped when the arena is reset.
    const std::span<const double> own = root_reach(e, step.hero);
    const std::span<const double> opp = root_reach(e, !step.hero);
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    std::span<double> values = scratch_take(arena, own.size());
    CounterTally tally;
    // Terminals go to the device only when both a device and its matrices are given, units are not
    // bucketed, and the two players' card counts qualify.
    const bool gpu = step.gpu != nullptr && step.gpu_matrices != nullptr && !e.units.buckets &&
                     gpu_takes_terminals(e.deals.hero.cards.size(), e.deals.villain.cards.size());
    timed_walk(Walk{e, tables, step, gpu}, At{e.shapes.tree.root, 0, 0}, own, opp, values, tally);
    add_to_traversal_counters(tally);
    scratch_reset(arena, mark);
}

}  // namespace tevlo
