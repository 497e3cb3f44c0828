#include "flop/discounted/discounted_walk.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <optional>

#include "common/concern_timing.h"
#include "common/solve_control.h"
#include "common/worker_pool.h"
#include "flop/discounted/discounted_kernels.h"
#include "flop/engine/chance_node.h"
#include "flop/engine/context_batch.h"
#include "flop/discounted/discounted_street.h"
#include "flop/discounted/traverser_rows.h"
#include "flop/gpu/gpu_compute.h"
#include "flop/gpu/gpu_terminal.h"
#include "flop/engine/traversal_counters.h"

namespace tevlo {
namespace {

using Clock = std::chrono::steady_clock;

struct Walk {
    const Engine& e;
    CfrTables& tables;
    const DiscountedTraversal& step;
    bool gpu = false;      // terminals go to the device
    bool batched = false;  // the last street in batched passes
};

// Value vectors per unit: the traverser's values, or when evaluating his
// values under his average strategy and under a best response.
std::size_t width_of(const Walk& w) { return w.step.evaluate ? 2 : 1; }

// In index order; the walk only asks whether it is above 0.
float sum_of(std::span<const float> x) {
    float s = 0.0f;
    for (float v : x) s += v;
    return s;
}

// `own` is the traverser's reach, `opp` the opponent's with its sum;
// `values` (the traverser's, zero-filled by the caller) stay zero below where
// the opponent never plays: terminals there are not evaluated.
void walk(const Walk& w, const At& at, std::span<const float> own, std::span<const float> opp, float opp_sum,
          std::span<float> values, CounterTally& tally);

void timed_walk(const Walk& w, const At& at, std::span<const float> own, std::span<const float> opp,
                std::span<float> values, CounterTally& tally) {
    const Clock::time_point start = Clock::now();
    const std::uint64_t terminal_before = tally.terminal_ns, wait_before = tally.wait_ns;
    walk(w, at, own, opp, sum_of(opp), values, tally);
    const std::uint64_t spent = elapsed_nanos(start) - (tally.terminal_ns - terminal_before) - (tally.wait_ns - wait_before);
    tally.decision_ns += static_cast<std::int64_t>(spent) > 0 ? spent : 0;
}

// A terminal's values off the batched pass (the first streets' folds, and
// any node of a deal the pass does not serve): the engine's terminal values,
// in double precision, on the device where it takes them.
void terminal(const Walk& w, const TreeNode& tn, const At& at, std::span<const float> opp, std::span<float> values,
              CounterTally& tally) {
    const ConcernScope timing(Concern::TerminalProducts);
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const std::span<double> opp_d = scratch_take_uninit(arena, opp.size());
    const std::span<double> out = scratch_take_uninit(arena, values.size() / width_of(w));
    std::copy(opp.begin(), opp.end(), opp_d.begin());
    if (w.gpu && gpu_side_terminal(*w.step.gpu, *w.step.gpu_matrices, w.e.deals.second_count, tn, at, w.step.hero,
                                   opp_d, out)) {
        tally.gpu += 1;
    } else {
        side_terminal_values(w.e, tn, w.step.hero, at, opp_d, out);
        tally.cpu += 1;
    }
    // Under his average strategy and under a best response alike.
    for (std::size_t h = 0; h < values.size() / out.size(); ++h)
        std::transform(out.begin(), out.end(), values.begin() + h * out.size(),
                       [](double x) { return static_cast<float>(x); });
    scratch_reset(arena, mark);
}

// The player to act plays his current (regret-matched) strategy. At the
// traverser's nodes every action is walked, played or not (its regret needs
// its values), and his rows are updated; at the opponent's the node's values
// are the sum of the children's.
void decision(const Walk& w, const At& at, const Decision& d, std::span<const float> own,
              std::span<const float> opp, float opp_sum, std::span<float> values, CounterTally& tally) {
    const std::size_t na = d.edges.size(), n = own.size(), width = width_of(w);
    tally.decision_calls += 1;
    if (na == 1) {
        walk(w, At{d.edges[0].child, at.level, at.ctx}, own, opp, opp_sum, values, tally);
        return;
    }
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const bool actor_hero = d.to_act == Player::Hero, mine = actor_hero == w.step.hero;
    const std::span<const float> actor = mine ? own : opp;
    const std::size_t m = actor.size();
    const std::span<float> sigma = scratch_take_as<float>(arena, na * m);
    {
        const ConcernScope timing(Concern::RegretMatching);
        strategy_for(w.step, w.tables, actor_hero, at.level, table_rows(w.e.shapes, w.e.deals, at.node, at.ctx), m,
                     sigma.data());
    }
    const std::span<float> child_values = scratch_take_f32(arena, na * width * n);
    const std::span<float> child_reach = scratch_take_as<float>(arena, m);
    for (std::size_t a = 0; a < na; ++a) {
        for (std::size_t c = 0; c < m; ++c) child_reach[c] = sigma[a * m + c] * actor[c];
        const At child{d.edges[a].child, at.level, at.ctx};
        if (mine) {
            walk(w, child, child_reach, opp, opp_sum, child_values.subspan(a * width * n, width * n), tally);
            continue;
        }
        // An action the opponent never takes adds nothing to the traverser's
        // values, but is still walked: his strategy sums below go on
        // averaging (as his regrets, discounted, go on shrinking), so that
        // the average there is not left as it stood when last reached.
        const float sum = sum_of(child_reach);
        if (!(sum > 0.0f)) (actor_hero ? tally.act_pruned_h : tally.act_pruned_v) += 1;
        walk(w, child, own, child_reach, sum, child_values.subspan(a * width * n, width * n), tally);
    }
    if (!mine) {
        summed_values(child_values.data(), values.data(), width * n, na);
    } else {
        const std::span<const float*> child = scratch_take_as<const float*>(arena, na);
        for (std::size_t a = 0; a < na; ++a) child[a] = child_values.data() + a * width * n;
        if (w.step.evaluate) {
            evaluate_own(sigma.data(), child, n, values);
        } else {
            weighted_values(sigma.data(), child_values.data(), values.data(), n, na);
            update_traverser_rows(w.e, w.tables, w.step, at, sigma.data(), child, values, own);
        }
    }
    scratch_reset(arena, mark);
}

// Runs of the last street's contexts are cut so that a pass's vectors stay
// in cache: about this many units of both sides, and at least one context
// (measured against 1024 on flop_3bet_pot: 4 % faster; a wide spot's runs
// hold one context either way).
constexpr std::uint64_t kRunUnits = 4096;

// The contexts of one Chance node's children cut into runs: bounds[r] ..
// bounds[r + 1] is run r.
std::vector<std::uint64_t> context_runs(const UnitLevel& u_own, const UnitLevel& u_opp, std::uint64_t lo,
                                        std::uint64_t hi) {
    std::vector<std::uint64_t> bounds{lo};
    while (bounds.back() < hi) {
        const std::uint64_t from = bounds.back();
        std::uint64_t to = from + 1;
        const auto units = [&](std::uint64_t end) {
            return u_own.offset(end) - u_own.offset(from) + u_opp.offset(end) - u_opp.offset(from);
        };
        while (to < hi && units(to + 1) <= kRunUnits) ++to;
        bounds.push_back(to);
    }
    return bounds;
}

// A Chance node dealing the last street: its cards' contexts in runs, each
// run one batched pass (discounted_street.h) over the children's vectors,
// which lie in card order.
void last_chance(const Walk& w, const DealtChildren<float, 2>& d, CounterTally& tally) {
    const UnitLevel& u_own = w.e.units.level(w.step.hero, d.level);
    const UnitLevel& u_opp = w.e.units.level(!w.step.hero, d.level);
    const std::uint64_t lo = d.ctx[0];
    const std::vector<std::uint64_t> bounds = context_runs(u_own, u_opp, lo, lo + d.count);
    const auto run = [&](std::size_t r, CounterTally& t) {
        const ContextBatch b{d.level, bounds[r], bounds[r + 1]};
        const std::uint64_t first = b.lo - lo, count = b.size();
        const std::span<const std::uint8_t> live = std::span<const std::uint8_t>(d.walked).subspan(first, count);
        if (std::none_of(live.begin(), live.end(), [](std::uint8_t x) { return x; })) return;
        const auto slice = [&](std::size_t s, const std::span<float>& all, std::size_t width) {
            return all.subspan(width * d.offset[s][first], width * (d.offset[s][first + count] - d.offset[s][first]));
        };
        discounted_last_street(w.e, w.tables, w.step, d.node[first], b, slice(0, d.reach[0], 1),
                               slice(1, d.reach[1], 1), slice(0, d.values[0], d.width[0]), live, t);
    };
    if (bounds.size() > 2) {
        const Clock::time_point start = Clock::now();
        const ConcernScope waiting(Concern::Waiting);
        parallel_for(0, bounds.size() - 1, [&](std::size_t r) {
            const ConcernScope timing(Concern::NodeWalk);
            CounterTally task;
            run(r, task);
            add_to_traversal_counters(task);
        });
        tally.wait_ns += elapsed_nanos(start);
    } else {
        run(0, tally);
    }
}

// Whether a Chance node deals the last street to one betting shape, so that
// its cards can go through batched passes.
bool batched_deal(const Walk& w, const Chance& c, std::uint8_t level) {
    return w.batched && level + 1 == w.e.deals.levels &&
           std::all_of(c.children.begin(), c.children.end(), [&](std::uint64_t k) { return k == c.children.front(); });
}

void chance(const Walk& w, const At& at, const Chance& c, std::span<const float> own, std::span<const float> opp,
            std::span<float> values, CounterTally& tally) {
    const std::uint8_t level = static_cast<std::uint8_t>(at.level + 1);
    ChanceDeal deal;
    deal.visit = chance_visit(w.e.deals, level, c.children.size(), 1, false);
    if (deal.visit.count == 0) return;
    const bool hero = w.step.hero;
    const ComboClasses* classes = w.step.classes != nullptr && w.step.classes->active ? w.step.classes : nullptr;
    std::array<ChanceSide<float>, 2> sides{chance_side(w.e.units.level(hero, level), own, values, width_of(w)),
                                           chance_side(w.e.units.level(!hero, level), opp)};
    if (classes != nullptr) {
        deal.rep = classes->rep[level];
        sides[0].image = classes->image(hero, level);
    }
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    ConcernScope cards(Concern::CardLoops);
    const DealtChildren<float, 2> d = deal_children(w.e, at, c, deal, sides, arena);
    cards.switch_to(Concern::NodeWalk);
    if (batched_deal(w, c, level)) {
        last_chance(w, d, tally);
    } else {
        const auto walk_child = [&](std::uint64_t k, bool task, CounterTally& t) {
            const ConcernScope timing(Concern::NodeWalk);
            const At child{d.node[k], level, d.ctx[k]};
            const std::span<const float> child_opp = d.reach_of(1, k);
            if (task) timed_walk(w, child, d.reach_of(0, k), child_opp, d.values_of(0, k), t);
            else walk(w, child, d.reach_of(0, k), child_opp, sum_of(child_opp), d.values_of(0, k), t);
        };
        const ConcernScope waiting(Concern::Waiting);
        walk_children(d, parallel_children(at, sides), walk_child, tally);
    }
    cards.switch_to(Concern::CardLoops);
    scatter_children(d, deal, sides);
    scratch_reset(arena, mark);
}

void walk(const Walk& w, const At& at, std::span<const float> own, std::span<const float> opp, float opp_sum,
          std::span<float> values, CounterTally& tally) {
    if (own.empty()) return;  // nothing of the traverser's lies below
    if (solve_cancel_requested.load(std::memory_order_relaxed)) return;
    const TreeNode& tn = w.e.shapes.tree.nodes[at.node];
    if (const auto* d = std::get_if<Decision>(&tn)) {
        decision(w, at, *d, own, opp, opp_sum, values, tally);
    } else if (const auto* c = std::get_if<Chance>(&tn)) {
        chance(w, at, *c, own, opp, values, tally);
    } else if (opp.empty() || !(opp_sum > 0.0f)) {
        // The opponent never gets here: the values stay 0.
        tally.pruned += 1;
    } else {
        const Clock::time_point start = Clock::now();
        terminal(w, tn, at, opp, values, tally);
        tally.terminal_ns += elapsed_nanos(start);
        tally.terminal_calls += 1;
    }
}

}  // namespace

void discounted_traversal(const Engine& e, CfrTables& tables, const DiscountedTraversal& step) {
    // A node met along two lines would be discounted and averaged once per
    // line, and play one strategy for both.
    if (!every_line_apart(e.shapes))
        throw std::invalid_argument("the discounted walk needs a tree that gives every betting line its own nodes");
    if (tables.storage == TableStorage::Standard)
        throw std::invalid_argument("the discounted walk keeps its tables in single precision or compact");
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const auto root = [&](bool hero) {
        const std::span<const double> r = root_reach(e, hero);
        const std::span<float> out = scratch_take_as<float>(arena, r.size());
        std::transform(r.begin(), r.end(), out.begin(), [](double x) { return static_cast<float>(x); });
        return std::span<const float>(out);
    };
    const std::span<const float> own = root(step.hero), opp = root(!step.hero);
    const std::span<float> values = scratch_take_f32(arena, own.size() * (step.evaluate ? 2 : 1));
    CounterTally tally;
    const bool gpu = step.gpu != nullptr && step.gpu_matrices != nullptr && !e.units.buckets &&
                     gpu_takes_terminals(e.deals.hero.cards.size(), e.deals.villain.cards.size());
    // The device takes terminals one node at a time, so it keeps the plain walk.
    const bool batched = !gpu && step.batched && discounted_last_street_applies(e);
    const ConcernScope timing(Concern::NodeWalk);
    timed_walk(Walk{e, tables, step, gpu, batched}, At{e.shapes.tree.root, 0, 0}, own, opp, values, tally);
    add_to_traversal_counters(tally);
    if (step.root_values != nullptr) step.root_values->assign(values.begin(), values.end());
    scratch_reset(arena, mark);
}

void discounted_evaluation(const Engine& e, const CfrTables& tables, const DiscountedTraversal& step) {
    if (!step.evaluate) throw std::invalid_argument("an evaluation is a traversal that evaluates");
    // The walk writes to the tables only when it does not evaluate.
    discounted_traversal(e, const_cast<CfrTables&>(tables), step);
}

}  // namespace tevlo
