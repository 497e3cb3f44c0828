/*
 * Computes, from a node of a multi-street tree and both players' reaches, each unit's value under
 * the average strategies and a responder's best-response values. It then turns root range-weighted
 * sums of these into exploitability figures. ev_walk works on a batch of consecutive contexts and
 * dispatches by node kind. Decisions weight children by average-strategy rows. Chance nodes gather
 * reaches into child contexts, walk them serially, on the worker pool or in cache-sized runs, then
 * scatter values back to parents in card order. The last street is handed to last_street_values,
 * scratch vectors come from the thread's arena and are reset on return, and a StopPoll checked at
 * Chance nodes lets a walk give up.
 */
#include "flop/eval/eval_walks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

#include "common/worker_pool.h"
#include "flop/engine/context_batch.h"
#include "flop/eval/street_values.h"

namespace tevlo {
namespace {

// Fewest units (hero plus villain reach lengths) at which run_children sends the children of a
// Chance node below the first deal to the worker pool.
constexpr std::uint64_t kParallelUnits = 32;
// Units (both sides) of the contexts of the last street a walk takes
// together at most, unless one context alone holds more.
constexpr std::uint64_t kRunUnits = 1024;

// Average strategies of every unit of the acting player at (node, ctx),
// action-major: action a of unit k at a * n + k.
std::span<double> strategy_rows(const Engine& e, const CfrTables& t, const At& at, bool hero, std::size_t na,
                                std::size_t n, ScratchArena& arena, bool as_released) {
    // Not released here: the caller's scratch_reset frees the rows, so they live until the caller
    // resets to a mark taken before this call.
    std::span<double> rows = scratch_take(arena, n * na);
    const TableRows tr = table_rows(e.shapes, e.deals, at.node, at.ctx);
    // Passing n as the row stride lays the rows out action-major, n cells per action.
    average_strategy_rows(t, hero, at.level, tr, n, rows.data(), n, as_released);
    return rows;
}

// The children of a Chance node with their reaches gathered and their value
// vectors zeroed, all taken from the calling thread's arena.
struct Child {
    At at;
    std::span<double> rh, rv, vh, vv;
    std::uint64_t ordinal = 0;
};

std::span<Child> deal_children(const Engine& e, const At& at, const Chance& c, std::span<const double> rh,
                               std::span<const double> rv, bool want_hero, bool want_villain,
                               ScratchArena& arena) {
    const std::uint8_t level = static_cast<std::uint8_t>(at.level + 1);
    const std::size_t n = c.children.size();
    // Rounds n * sizeof(Child) bytes up to whole double cells, since the arena hands out doubles.
    void* slots = scratch_take_uninit(arena, (n * sizeof(Child) + sizeof(double) - 1) / sizeof(double)).data();
    Child* out = static_cast<Child*>(slots);
    const UnitLevel& uh = e.units.level(true, level);
    const UnitLevel& uv = e.units.level(false, level);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t ctx = child_context(e.deals, at.level, at.ctx, k);
        // Placement new is needed because the cells are uninitialised; the objects are reclaimed
        // only by the caller's scratch_reset.
        Child& ch = *new (out + k) Child{At{c.children[k], level, ctx}, {}, {}, {}, {}, k};
        ch.rh = scratch_take_uninit(arena, uh.count(ctx));
        ch.rv = scratch_take_uninit(arena, uv.count(ctx));
        // Only the wanted sides get value vectors; the other stays an empty span, which is how
        // br_chance asks for the responder's side alone.
        if (want_hero) ch.vh = scratch_take(arena, ch.rh.size());
        if (want_villain) ch.vv = scratch_take(arena, ch.rv.size());
        // Maps the parent context's reach into the child context's unit order.
        gather_reach(uh, ctx, rh, ch.rh);
        gather_reach(uv, ctx, rv, ch.rv);
    }
    return {out, n};
}

// Below the first deal (whole streets per child) or for contexts of many
// units the children run on the worker pool.
template <class Fn>
void run_children(std::span<Child> children, std::uint8_t level, std::size_t units, Fn&& fn) {
    // Example: two children at level 0 always fan out; at level 1 they fan out only with 32 or
    // more units, so 20 units run serially.
    if (children.size() >= 2 && (level == 0 || units >= kParallelUnits)) {
        parallel_for(0, children.size(), [&](std::size_t k) { fn(children[k]); });
    } else {
        for (Child& ch : children) fn(ch);
    }
}

// Example: a non-class deal with divisor 4 weights each child's values 0.25; class-dealt levels
// use weight 1.
double card_weight(const Engine& e, std::uint8_t child_level) {
    const DealWeights& w = e.deals.deal[child_level];
    return w.by_class ? 1.0 : 1.0 / w.divisor;
}

// ---- values under the average strategies ----

// A walk's way to give up: `stop` is polled at Chance nodes (the walk's
// big fan-outs) and the first raise seen is kept in `gave_up`, whose walk
// answer is then worthless.
struct StopPoll {
    const std::atomic<bool>* stop = nullptr;
    mutable std::atomic<bool> gave_up{false};

    // With no stop flag this never gives up; once gave_up is latched it stays true without reading
    // stop again.
    bool stopped() const {
        if (stop == nullptr) return false;
        if (gave_up.load(std::memory_order_relaxed)) return true;
        if (!stop->load(std::memory_order_relaxed)) return false;
        // gave_up is mutable so threads sharing one const poll can latch it, and callers read it
        // to discard the answer.
        gave_up.store(true, std::memory_order_relaxed);
        return true;
    }
};

struct EvWalk {
    const Engine& e;
    const CfrTables& t;
    // Null means nothing is recorded.
    ActionEvRecorder* recorder;
    std::mutex* recorder_lock;  // tasks on several threads record
    // Null means the walk is never stopped.
    const StopPoll* poll = nullptr;
    bool in_task = false;       // inside a task of the worker pool: no further fan-out
    bool as_released = false;  // see average_strategy_rows
};

void ev_walk(const EvWalk& w, std::uint64_t node, const ContextBatch& b, std::span<const double> rh,
             std::span<const double> rv, std::span<double> vh, std::span<double> vv, std::span<const std::uint8_t> live,
             NodePath& path);

void record(const EvWalk& w, const At& at, bool hero, std::size_t na, std::span<const double> own_rows,
            std::span<const double> other_reach, const NodePath& path) {
    // Guarded by max so a node with no actions does not divide by zero.
    const std::size_t n = own_rows.size() / std::max<std::size_t>(na, 1);
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    std::span<double> meet = scratch_take_uninit(arena, n);
    meet_weights(w.e, hero, at, other_reach, meet);
    // If the opponent's total reach is below kIdleReach, every EV of this node stays NaN.
    const bool reached = !other_reach.empty() && sum_in_order(other_reach) >= kIdleReach;
    std::vector<double> evs(na * n, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t k = 0; k < n; ++k) {
        // The negated comparison also skips a NaN meet weight.
        if (!reached || !(meet[k] > 0.0)) continue;
        // Own child values carry the opponent's reach; dividing by the meetable reach gives chips
        // per unit, e.g. value 3.0 over meet 0.5 gives 6.0.
        for (std::size_t a = 0; a < na; ++a) evs[a * n + k] = own_rows[a * n + k] / meet[k];
    }
    // evs is heap-allocated and outlives the reset, which frees the arena before the lock is
    // taken.
    scratch_reset(arena, mark);
    std::lock_guard lock(*w.recorder_lock);
    // A path recorded again replaces the earlier entry.
    w.recorder->evs[path] = std::move(evs);
}

void ev_decision(const EvWalk& w, std::uint64_t node, const ContextBatch& b, const Decision& d,
                 std::span<const double> rh, std::span<const double> rv, std::span<double> vh, std::span<double> vv,
                 std::span<const std::uint8_t> live, NodePath& path) {
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const bool hero = d.to_act == Player::Hero;
    const std::size_t na = d.edges.size();
    const std::size_t n = hero ? rh.size() : rv.size();
    const std::span<const double> own_reach = hero ? rh : rv;
    std::span<double> own_values = hero ? vh : vv;
    std::span<double> other_values = hero ? vv : vh;
    // Children's values are added into these, so they start at zero.
    std::fill(vh.begin(), vh.end(), 0.0);
    std::fill(vv.begin(), vv.end(), 0.0);
    // Only decision levels below below_level are recorded.
    const bool recording = w.recorder != nullptr && b.level < w.recorder->below_level;

    // Action a of unit k at sigma[a * n + k]; 0 in contexts left.
    std::span<double> sigma = scratch_take(arena, na * n);
    const UnitLevel& own = w.e.units.level(hero, b.level);
    // Sigma is filled only for live contexts; others keep the zeros scratch_take gives, so they
    // contribute nothing.
    for (std::uint64_t ctx = b.lo; ctx < b.hi; ++ctx) {
        if (!live[ctx - b.lo]) continue;
        const BatchSlice s = slice_of(own, b, ctx);
        const TableRows rows = table_rows(w.e.shapes, w.e.deals, node, ctx);
        average_strategy_rows(w.t, hero, b.level, rows, s.n, sigma.data() + s.off, n, w.as_released);
    }
    // The unweighted per-action child values are kept only when recording.
    std::span<double> own_rows = recording ? scratch_take(arena, na * n) : std::span<double>{};
    std::span<double> child_reach = scratch_take_uninit(arena, n);
    for (std::size_t a = 0; a < na; ++a) {
        const double* sa = sigma.data() + a * n;
        // Only the acting side's reach is scaled by the action's probability; the other side's
        // passes down unchanged.
        for (std::size_t c = 0; c < n; ++c) child_reach[c] = own_reach[c] * sa[c];
        // Resetting to this mark after each action keeps arena use from growing with the number of
        // actions.
        const ScratchMark child_mark = scratch_mark(arena);
        std::span<double> ch = scratch_take(arena, vh.size());
        std::span<double> cv = scratch_take(arena, vv.size());
        // The edge index is pushed so nodes below are recorded under it, and popped after the
        // child walk.
        path.push_back(static_cast<std::uint32_t>(a));
        ev_walk(w, d.edges[a].child, b, hero ? std::span<const double>(child_reach) : rh,
                hero ? rv : std::span<const double>(child_reach), ch, cv, live, path);
        path.pop_back();
        const std::span<const double> own_child = hero ? ch : cv;
        const std::span<const double> other_child = hero ? cv : ch;
        // The actor's value is the strategy-weighted mix of its action values.
        for (std::size_t c = 0; c < n; ++c) own_values[c] += sa[c] * own_child[c];
        // The opponent's child values already carry the actor's strategy through the child reach,
        // so they add unweighted.
        for (std::size_t c = 0; c < other_values.size(); ++c) other_values[c] += other_child[c];
        if (recording) std::copy(own_child.begin(), own_child.end(), own_rows.begin() + a * n);
        scratch_reset(arena, child_mark);
    }
    // Recording levels are walked one context per batch (ev_chance splits them so), so b.lo is the
    // node's only context.
    if (recording) record(w, At{node, b.level, b.lo}, hero, na, own_rows, hero ? rv : rh, path);
    scratch_reset(arena, mark);
}

// Paths down the street from `node` to its ends (a node the street's
// betting merges counts once per path to it).
std::uint64_t street_paths(const ShapeTree& s, std::uint64_t node) {
    // A non-decision node (terminal or Chance) ends the street and counts as 1.
    const auto* d = std::get_if<Decision>(&s.tree.nodes[node]);
    if (d == nullptr) return 1;
    // Example: a decision with two terminal children counts 1 + 1 + 1 = 3.
    std::uint64_t n = 1;
    for (const Edge& e : d->edges) n += street_paths(s, e.child);
    return n;
}

// The context above `ctx` of level `level` (> 0).
std::uint64_t parent_context(const DealContexts& d, std::uint8_t level, std::uint64_t ctx) {
    // All level-1 contexts lie under context 0; deeper ones divide by second_count, e.g. ctx 23
    // with second_count 10 has parent 2.
    return level == 1 ? 0 : ctx / d.second_count;
}

void ev_chance(const EvWalk& w, const ContextBatch& b, const Chance& c, std::span<const double> rh,
               std::span<const double> rv, std::span<double> vh, std::span<double> vv,
               std::span<const std::uint8_t> live, NodePath& path) {
    std::fill(vh.begin(), vh.end(), 0.0);
    std::fill(vv.begin(), vv.end(), 0.0);
    // No cards to deal: values stay zero.
    if (c.children.empty()) return;
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const DealContexts& deals = w.e.deals;
    const std::uint8_t level = static_cast<std::uint8_t>(b.level + 1);
    const std::uint64_t n = c.children.size();
    // Every card of every context of the batch: consecutive contexts below.
    const ContextBatch all{level, child_context(deals, b.level, b.lo, 0),
                           child_context(deals, b.level, b.hi - 1, n - 1) + 1};
    const UnitLevel& uh = w.e.units.level(true, level);
    const UnitLevel& uv = w.e.units.level(false, level);
    const UnitLevel& ph = w.e.units.level(true, b.level);
    const UnitLevel& pv = w.e.units.level(false, b.level);
    // Offset differences give the units of all child contexts together.
    std::span<double> crh = scratch_take_uninit(arena, uh.offset(all.hi) - uh.offset(all.lo));
    std::span<double> crv = scratch_take_uninit(arena, uv.offset(all.hi) - uv.offset(all.lo));
    // Zeroed so contexts that are skipped or dead scatter zeros back.
    std::span<double> cvh = scratch_take(arena, crh.size());
    std::span<double> cvv = scratch_take(arena, crv.size());
    std::span<std::uint8_t> clive = take_live(arena, all.size());
    for (std::uint64_t ctx = all.lo; ctx < all.hi; ++ctx) {
        const std::uint64_t parent = parent_context(deals, level, ctx);
        // A child context is followed only if its parent was.
        clive[ctx - all.lo] = live[parent - b.lo];
        const BatchSlice sh = slice_of(uh, all, ctx), sv = slice_of(uv, all, ctx);
        const BatchSlice qh = slice_of(ph, b, parent), qv = slice_of(pv, b, parent);
        // Each child reads its reach from its parent's slice of the batch vector.
        gather_reach(uh, ctx, rh.subspan(qh.off, qh.n), crh.subspan(sh.off, sh.n));
        gather_reach(uv, ctx, rv.subspan(qv.off, qv.n), crv.subspan(sv.off, sv.n));
    }

    // The walk of a run of contexts [lo, hi) of `all`.
    const auto walk_run = [&](const EvWalk& ww, std::uint64_t lo, std::uint64_t hi, NodePath& p) {
        const ContextBatch run{level, lo, hi};
        const BatchSlice h0 = slice_of(uh, all, lo), v0 = slice_of(uv, all, lo);
        const std::uint32_t nh = uh.offset(hi) - uh.offset(lo), nv = uv.offset(hi) - uv.offset(lo);
        const auto run_live = std::span<const std::uint8_t>(clive).subspan(lo - all.lo, hi - lo);
        // Each parent has n consecutive children, so the offset mod n is the card's ordinal; e.g.
        // n 3, all.lo 30 and lo 34 pick child 1. A run uses its first context's node, which is why
        // runs need shared.
        ev_walk(ww, c.children[(lo - all.lo) % n], run, crh.subspan(h0.off, nh), crv.subspan(v0.off, nv),
                cvh.subspan(h0.off, nh), cvv.subspan(v0.off, nv), run_live, p);
    };
    const bool recording = w.recorder != nullptr && level < w.recorder->below_level;
    // True when the children are on the last street.
    const bool last = level + 1 == deals.levels;
    // Contexts walked together must stand at the same node.
    const bool shared = std::all_of(c.children.begin(), c.children.end(),
                                    [&](std::uint64_t k) { return k == c.children.front(); });
    // Runs of several contexts are used only on the last street, when all cards lead to one node
    // and nothing is recorded.
    if (recording || !last || !shared) {
        // One context per walk: its path names its card for the recorder,
        // and a context above the last level carries whole streets.
        const auto one = [&](const EvWalk& ww, std::uint64_t ctx) {
            NodePath child_path = path;
            // The card's ordinal is tagged with kDealtCard so decision paths and dealt cards
            // differ.
            child_path.push_back(kDealtCard | static_cast<std::uint32_t>((ctx - all.lo) % n));
            walk_run(ww, ctx, ctx + 1, child_path);
        };
        // Fan-out happens only outside a pool task, and tasks are marked in_task so they do not
        // fan out again.
        if (!w.in_task && all.size() >= 2) {
            EvWalk task = w;
            task.in_task = true;
            parallel_for(all.lo, all.hi, [&](std::size_t ctx) { one(task, ctx); });
        } else {
            for (std::uint64_t ctx = all.lo; ctx < all.hi; ++ctx) one(w, ctx);
        }
    } else {
        // Runs of consecutive contexts small enough for their vectors to stay
        // in cache (and the pass's memory small), on the worker pool unless
        // this walk is a task of it already.
        // The pass keeps a few vectors of the run's units per path down the
        // street; the runs are cut so that it takes an eighth of the arena a
        // walk starts with (more would grow what each thread keeps).
        const std::uint64_t paths = street_paths(w.e.shapes, c.children.front());
        // Example: if the quotient is 3000 the clamp caps the budget at kRunUnits (1024); a
        // quotient of 0 becomes 1.
        const std::uint64_t budget = std::clamp<std::uint64_t>(kScratchCells / (32 * paths), 1, kRunUnits);
        // A reused thread-local vector avoids allocating on each Chance node.
        thread_local std::vector<std::uint64_t> bounds;
        bounds.assign(1, all.lo);
        while (bounds.back() < all.hi) {
            const std::uint64_t lo = bounds.back();
            const auto units = [&](std::uint64_t end) {
                return uh.offset(end) - uh.offset(lo) + uv.offset(end) - uv.offset(lo);
            };
            // A run always takes at least one context, even one over budget.
            std::uint64_t hi = lo + 1;
            while (hi < all.hi && units(hi + 1) <= budget) ++hi;
            bounds.push_back(hi);
        }
        // The walks read this copy, so later use of the thread-local vector on this thread cannot
        // change their bounds.
        const std::vector<std::uint64_t> runs = bounds;
        // More than two bounds means at least two runs to share out.
        if (!w.in_task && runs.size() > 2) {
            EvWalk task = w;
            task.in_task = true;
            parallel_for(0, runs.size() - 1, [&](std::size_t r) {
                // Each task pushes onto its own copy of the path.
                NodePath p = path;
                walk_run(task, runs[r], runs[r + 1], p);
            });
        } else {
            for (std::size_t r = 0; r + 1 < runs.size(); ++r) walk_run(w, runs[r], runs[r + 1], path);
        }
    }

    // Each parent adds its cards' values in card order.
    const double weight = card_weight(w.e, level);
    // Scattering runs serially in context order, so the sums do not depend on how children were
    // spread over threads.
    for (std::uint64_t ctx = all.lo; ctx < all.hi; ++ctx) {
        const std::uint64_t parent = parent_context(deals, level, ctx);
        const BatchSlice sh = slice_of(uh, all, ctx), sv = slice_of(uv, all, ctx);
        const BatchSlice qh = slice_of(ph, b, parent), qv = slice_of(pv, b, parent);
        // Adds the weighted child values into the parent context's slice of the caller's vectors.
        scatter_values(uh, ctx, cvh.subspan(sh.off, sh.n), weight, vh.subspan(qh.off, qh.n));
        scatter_values(uv, ctx, cvv.subspan(sv.off, sv.n), weight, vv.subspan(qv.off, qv.n));
    }
    scratch_reset(arena, mark);
}

void ev_terminal(const EvWalk& w, std::uint64_t node, const ContextBatch& b, const TreeNode& tn,
                 std::span<const double> rh, std::span<const double> rv, std::span<double> vh,
                 std::span<double> vv, std::span<const std::uint8_t> live) {
    const UnitLevel& uh = w.e.units.level(true, b.level);
    const UnitLevel& uv = w.e.units.level(false, b.level);
    for (std::uint64_t ctx = b.lo; ctx < b.hi; ++ctx) {
        // Dead contexts are not written; the caller's zeroed vectors keep their zeros.
        if (!live[ctx - b.lo]) continue;
        const BatchSlice sh = slice_of(uh, b, ctx), sv = slice_of(uv, b, ctx);
        terminal_values(w.e, tn, At{node, b.level, ctx}, rh.subspan(sh.off, sh.n), rv.subspan(sv.off, sv.n),
                        vh.subspan(sh.off, sh.n), vv.subspan(sv.off, sv.n));
    }
}

void ev_walk(const EvWalk& w, std::uint64_t node, const ContextBatch& b, std::span<const double> rh,
             std::span<const double> rv, std::span<double> vh, std::span<double> vv, std::span<const std::uint8_t> live,
             NodePath& path) {
    // The last street's values come from one pass over it for the whole
    // batch, unless its nodes' action EVs are to be recorded.
    if (b.level + 1 == w.e.deals.levels && (w.recorder == nullptr || b.level >= w.recorder->below_level)) {
        last_street_values(w.e, w.t, node, b, rh, rv, vh, vv, live, w.as_released);
        return;
    }
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    // The contexts still followed here: a context whose two reaches are both
    // negligible is left with values 0.
    std::span<std::uint8_t> here = take_live(arena, b.size());
    const UnitLevel& uh = w.e.units.level(true, b.level);
    const UnitLevel& uv = w.e.units.level(false, b.level);
    bool any = false;
    for (std::uint64_t ctx = b.lo; ctx < b.hi; ++ctx) {
        const std::uint64_t i = ctx - b.lo;
        const BatchSlice sh = slice_of(uh, b, ctx), sv = slice_of(uv, b, ctx);
        here[i] = live[i] && !both_idle(rh.subspan(sh.off, sh.n), rv.subspan(sv.off, sv.n));
        any = any || here[i];
    }
    if (any) {
        const TreeNode& tn = w.e.shapes.tree.nodes[node];
        if (const auto* d = std::get_if<Decision>(&tn)) {
            ev_decision(w, node, b, *d, rh, rv, vh, vv, here, path);
        } else if (const auto* c = std::get_if<Chance>(&tn)) {
            // A raised stop skips the Chance subtree, and the walk's answer is then discarded.
            if (w.poll == nullptr || !w.poll->stopped()) ev_chance(w, b, *c, rh, rv, vh, vv, here, path);
        } else {
            ev_terminal(w, node, b, tn, rh, rv, vh, vv, here);
        }
    }
    scratch_reset(arena, mark);
}

// A walk from one context.
void ev_walk_from(const EvWalk& w, const At& at, std::span<const double> rh, std::span<const double> rv,
                  std::span<double> vh, std::span<double> vv, NodePath& path) {
    // A single live flag for the one-context batch.
    const std::uint8_t one = 1;
    ev_walk(w, at.node, ContextBatch{at.level, at.ctx, at.ctx + 1}, rh, rv, vh, vv,
            std::span<const std::uint8_t>(&one, 1), path);
}

// ---- best response ----

struct BrWalk {
    const Engine& e;
    const CfrTables& t;
    bool hero;  // the responder
    const StopPoll* poll = nullptr;
    bool as_released = false;  // see average_strategy_rows
};

void br_walk(const BrWalk& w, const At& at, std::span<const double> rh, std::span<const double> rv,
             std::span<double> out);

void br_decision(const BrWalk& w, const At& at, const Decision& d, std::span<const double> rh,
                 std::span<const double> rv, std::span<double> out) {
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const std::size_t na = d.edges.size();
    // True when the node's actor is the responder.
    const bool mine = (d.to_act == Player::Hero) == w.hero;
    if (mine) {
        // Starts at minus infinity so the first action's values replace it in the maximum.
        std::fill(out.begin(), out.end(), -std::numeric_limits<double>::infinity());
        std::span<double> child = scratch_take_uninit(arena, out.size());
        for (std::size_t a = 0; a < na; ++a) {
            // Cleared before each action because br_walk returns without writing on idle or
            // stopped subtrees.
            std::fill(child.begin(), child.end(), 0.0);
            br_walk(w, At{d.edges[a].child, at.level, at.ctx}, rh, rv, child);
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::max(out[i], child[i]);
        }
        // Non-finite results, such as minus infinity left by a node with no actions, become 0.
        for (double& x : out)
            if (!std::isfinite(x)) x = 0.0;
        scratch_reset(arena, mark);
        return;
    }
    // The other player follows his average strategy.
    const bool other_hero = !w.hero;
    const std::span<const double> other_reach = other_hero ? rh : rv;
    const std::size_t no = other_reach.size();
    // The non-responder's average strategy, action-major over his units.
    const std::span<const double> sigma = strategy_rows(w.e, w.t, at, other_hero, na, no, arena, w.as_released);
    std::span<double> child_reach = scratch_take_uninit(arena, no);
    std::span<double> child = scratch_take_uninit(arena, out.size());
    std::fill(out.begin(), out.end(), 0.0);
    for (std::size_t a = 0; a < na; ++a) {
        for (std::size_t c = 0; c < no; ++c) child_reach[c] = other_reach[c] * sigma[a * no + c];
        std::fill(child.begin(), child.end(), 0.0);
        br_walk(w, At{d.edges[a].child, at.level, at.ctx}, other_hero ? std::span<const double>(child_reach) : rh,
                other_hero ? rv : std::span<const double>(child_reach), child);
        // The responder's child values already carry the opponent's strategy through his reach, so
        // they add unweighted.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] += child[i];
    }
    scratch_reset(arena, mark);
}

void br_chance(const BrWalk& w, const At& at, const Chance& c, std::span<const double> rh,
               std::span<const double> rv, std::span<double> out) {
    std::fill(out.begin(), out.end(), 0.0);
    if (c.children.empty()) return;
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    // Only the responder's value vectors are allocated per child.
    std::span<Child> children = deal_children(w.e, at, c, rh, rv, w.hero, !w.hero, arena);
    // The units test counts both sides' reach lengths at this node.
    run_children(children, at.level, rh.size() + rv.size(),
                 [&](Child& ch) { br_walk(w, ch.at, ch.rh, ch.rv, w.hero ? ch.vh : ch.vv); });
    const double weight = card_weight(w.e, static_cast<std::uint8_t>(at.level + 1));
    // Scattering runs serially in card order, so the sum is the same for any thread count.
    for (const Child& ch : children)
        scatter_values(w.e.units.level(w.hero, ch.at.level), ch.at.ctx, w.hero ? ch.vh : ch.vv, weight, out);
    scratch_reset(arena, mark);
}

void br_walk(const BrWalk& w, const At& at, std::span<const double> rh, std::span<const double> rv,
             std::span<double> out) {
    // Returns without writing, so callers must pass zeroed output.
    if (out.empty() || both_idle(rh, rv)) return;
    const TreeNode& tn = w.e.shapes.tree.nodes[at.node];
    if (const auto* d = std::get_if<Decision>(&tn)) br_decision(w, at, *d, rh, rv, out);
    else if (const auto* c = std::get_if<Chance>(&tn)) {
        // When stopped, the Chance subtree is skipped and out keeps the zeros br_chance would have
        // started from.
        if (w.poll != nullptr && w.poll->stopped()) return;
        br_chance(w, at, *c, rh, rv, out);
    }
    else terminal_values(w.e, tn, at, rh, rv, w.hero ? out : std::span<double>{}, w.hero ? std::span<double>{} : out);
}

double weighted_sum(std::span<const double> w, std::span<const double> x) {
    double s = 0.0;
    // Stops at the shorter span.
    for (std::size_t i = 0; i < w.size() && i < x.size(); ++i) s += w[i] * x[i];
    return s;
}

}  // namespace

void strategy_values(const Engine& e, const CfrTables& t, const At& at, std::span<const double> hero_reach,
                     std::span<const double> villain_reach, std::span<double> hero_values,
                     std::span<double> villain_values, ActionEvRecorder* recorder, const NodePath& path) {
    // The walk pushes and pops on its path, so the caller's path is copied.
    NodePath p = path;
    // Guards the recorder against tasks on several threads; with no poll this walk never gives up.
    std::mutex lock;
    ev_walk_from(EvWalk{e, t, recorder, &lock}, at, hero_reach, villain_reach, hero_values, villain_values, p);
}

void best_response_values(const Engine& e, const CfrTables& t, bool hero_responds, const At& at,
                          std::span<const double> hero_reach, std::span<const double> villain_reach,
                          std::span<double> values) {
    // No poll is given, so this walk is never stopped.
    br_walk(BrWalk{e, t, hero_responds}, at, hero_reach, villain_reach, values);
}

double possible_pair_weight(const Engine& e) {
    const std::span<const double> wh = root_reach(e, true), wv = root_reach(e, false);
    std::vector<double> meet(wh.size());
    // Per hero unit, the villain root weight it can meet; the weighted sum gives the pair weight.
    meet_weights(e, true, At{e.shapes.tree.root, 0, 0}, wv, meet);
    return weighted_sum(wh, meet);
}

ExploitabilityResult exploitability_from(double hero_avg_sum, double villain_avg_sum, double hero_br_sum,
                                         double villain_br_sum, double weight) {
    ExploitabilityResult r;
    r.hero_avg_ev = hero_avg_sum / weight;
    r.villain_avg_ev = villain_avg_sum / weight;
    r.hero_br_ev = hero_br_sum / weight;
    r.villain_br_ev = villain_br_sum / weight;
    // Each gain is what a best response adds over the average strategy; exploitability adds both
    // players' gains.
    r.hero_br_gain = r.hero_br_ev - r.hero_avg_ev;
    r.villain_br_gain = r.villain_br_ev - r.villain_avg_ev;
    r.exploitability = r.hero_br_gain + r.villain_br_gain;
    return r;
}

ExploitabilityResult no_pairs(double pot) {
    // No pair can meet: nothing to respond to.
    ExploitabilityResult r;
    // Hero figures and all gains keep their defaults.
    r.villain_avg_ev = pot;
    r.villain_br_ev = pot;
    return r;
}

namespace {

ExploitabilityResult exploitability_walks(const Engine& e, const CfrTables& t, double pot, const StopPoll& poll,
                                          EvCapture* capture) {
    const double weight = possible_pair_weight(e);
    // The negated test also sends a NaN weight to no_pairs.
    if (!(weight > 1e-18)) return no_pairs(pot);
    const std::span<const double> wh = root_reach(e, true), wv = root_reach(e, false);
    const At root{e.shapes.tree.root, 0, 0};
    std::vector<double> vh(wh.size(), 0.0), vv(wv.size(), 0.0), bh(wh.size(), 0.0), bv(wv.size(), 0.0);
    NodePath path;
    std::mutex lock;
    // The recorder and release-style reading are used only when a capture is given.
    EvWalk ev{e, t, capture != nullptr ? &capture->recorder : nullptr, &lock, &poll};
    ev.as_released = capture != nullptr;
    ev_walk_from(ev, root, wh, wv, vh, vv, path);
    // A walk that gave up leaves the capture incomplete.
    if (capture != nullptr && !poll.gave_up.load()) {
        capture->complete = true;
        capture->hero_values = vh;
        capture->villain_values = vv;
    }
    // The BR walks use the same as_released flag, so all four sums read the same strategies.
    br_walk(BrWalk{e, t, true, &poll, ev.as_released}, root, wh, wv, bh);
    br_walk(BrWalk{e, t, false, &poll, ev.as_released}, root, wh, wv, bv);
    return exploitability_from(weighted_sum(wh, vh), weighted_sum(wv, vv), weighted_sum(wh, bh), weighted_sum(wv, bv),
                               weight);
}

}  // namespace

ExploitabilityResult exploitability(const Engine& e, const CfrTables& t, double pot) {
    // A default StopPoll has no flag and never gives up.
    return exploitability_walks(e, t, pot, StopPoll{}, nullptr);
}

std::optional<ExploitabilityResult> exploitability_unless_stopped(const Engine& e, const CfrTables& t, double pot,
                                                                  const std::atomic<bool>& stop, EvCapture* capture) {
    const StopPoll poll{&stop};
    ExploitabilityResult r = exploitability_walks(e, t, pot, poll, capture);
    // A stop raised after the last poll also discards the answer, so a true stop always yields
    // nullopt.
    if (poll.gave_up.load() || stop.load()) {
        if (capture != nullptr) capture->complete = false;
        return std::nullopt;
    }
    return r;
}

}  // namespace tevlo
