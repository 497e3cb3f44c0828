#include "flop/eval/street_values.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "flop/engine/lane_transpose.h"
#include "flop/engine/terminal_products.h"

namespace tevlo {
namespace {

constexpr std::size_t L = kProductLanes;

// One node on one path down the street (the street may merge equal betting
// states, so a node can be visited along several paths).
struct Visit {
    std::uint64_t node = 0;
    bool idle = true;  // no context followed: values 0, nothing below visited
    std::uint32_t first_child = 0;  // decision: its children's visits in `children`
    std::uint32_t n_children = 0;
    const double* rh = nullptr;
    const double* rv = nullptr;
    double* vh = nullptr;
    double* vv = nullptr;
    const double* sigma = nullptr;  // decision: action a of unit k at a * units + k
    const std::uint8_t* live = nullptr;
};

struct Pass {
    const Engine& e;
    const CfrTables& t;
    const ContextBatch& b;
    const UnitLevel& uh;
    const UnitLevel& uv;
    std::size_t nh = 0, nv = 0;  // units of the batch
    ScratchArena& arena;
    std::vector<Visit>& visits;
    std::vector<std::uint32_t>& children;
    std::vector<std::uint32_t>& terminals;
    bool as_released = false;
};

// Per context, the in-order sum of one side's reach, or NaN until needed.
using ReachSums = double*;

double known_sum(ReachSums sums, std::size_t i, const double* reach, const BatchSlice& s) {
    if (std::isnan(sums[i])) sums[i] = sum_in_order(std::span(reach + s.off, s.n));
    return sums[i];
}

// `hero_sums` and `villain_sums` hold what is known of this node's reach sums
// per context (a side whose reach the parent passed on unchanged keeps the
// parent's); a sum is formed only when the other side's leaves the test open.
std::uint32_t visit_down(Pass& p, std::uint64_t node, const double* rh, const double* rv,
                         const std::uint8_t* parent_live, ReachSums hero_sums, ReachSums villain_sums) {
    const std::uint32_t v = static_cast<std::uint32_t>(p.visits.size());
    p.visits.push_back(Visit{node});
    std::span<std::uint8_t> live = take_live(p.arena, p.b.size());
    bool any = false;
    for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
        const std::uint64_t i = ctx - p.b.lo;
        if (!parent_live[i]) {
            live[i] = 0;
            continue;
        }
        const BatchSlice sh = slice_of(p.uh, p.b, ctx), sv = slice_of(p.uv, p.b, ctx);
        // both_idle, asking first for a sum already known.
        const auto idle = [&](ReachSums sums, const double* reach, const BatchSlice& s) {
            return s.n == 0 || known_sum(sums, i, reach, s) < kIdleReach;
        };
        const bool hero_first = !std::isnan(hero_sums[i]) || std::isnan(villain_sums[i]);
        live[i] = hero_first ? !(idle(hero_sums, rh, sh) && idle(villain_sums, rv, sv))
                             : !(idle(villain_sums, rv, sv) && idle(hero_sums, rh, sh));
        any = any || live[i];
    }
    if (!any) return v;
    Visit x{node, false};
    x.rh = rh;
    x.rv = rv;
    x.live = live.data();
    const TreeNode& tn = p.e.shapes.tree.nodes[node];
    if (const auto* d = std::get_if<Decision>(&tn)) {
        // Values are summed over the children from zero.
        x.vh = scratch_take(p.arena, p.nh).data();
        x.vv = scratch_take(p.arena, p.nv).data();
        const bool hero = d->to_act == Player::Hero;
        const std::size_t na = d->edges.size(), n = hero ? p.nh : p.nv;
        const UnitLevel& own = hero ? p.uh : p.uv;
        double* sigma = scratch_take_uninit(p.arena, na * n).data();
        for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
            const BatchSlice s = slice_of(own, p.b, ctx);
            if (!live[ctx - p.b.lo]) {
                for (std::size_t a = 0; a < na; ++a) std::fill_n(sigma + a * n + s.off, s.n, 0.0);
                continue;
            }
            const TableRows rows = table_rows(p.e.shapes, p.e.deals, node, ctx);
            average_strategy_rows(p.t, hero, p.b.level, rows, s.n, sigma + s.off, n, p.as_released);
        }
        x.sigma = sigma;
        x.first_child = static_cast<std::uint32_t>(p.children.size());
        x.n_children = static_cast<std::uint32_t>(na);
        p.children.resize(p.children.size() + na);
        p.visits[v] = x;
        const double* own_reach = hero ? rh : rv;
        const std::size_t m = p.b.size();
        for (std::size_t a = 0; a < na; ++a) {
            double* child_reach = scratch_take_uninit(p.arena, n).data();
            const double* sa = sigma + a * n;
            for (std::size_t c = 0; c < n; ++c) child_reach[c] = own_reach[c] * sa[c];
            // The acting side's sums are the child's to find; the other side's
            // are this node's.
            ReachSums own_sums = scratch_take_uninit(p.arena, m).data();
            std::fill_n(own_sums, m, std::numeric_limits<double>::quiet_NaN());
            const std::uint32_t child =
                visit_down(p, d->edges[a].child, hero ? child_reach : rh, hero ? rv : child_reach, live.data(),
                           hero ? own_sums : hero_sums, hero ? villain_sums : own_sums);
            p.children[x.first_child + a] = child;
        }
    } else if (std::holds_alternative<Chance>(tn)) {
        throw std::logic_error("a Chance node on the last street");
    } else {
        // Written for every context followed, zero for the others.
        x.vh = scratch_take_uninit(p.arena, p.nh).data();
        x.vv = scratch_take_uninit(p.arena, p.nv).data();
        for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
            if (live[ctx - p.b.lo]) continue;
            const BatchSlice sh = slice_of(p.uh, p.b, ctx), sv = slice_of(p.uv, p.b, ctx);
            std::fill_n(x.vh + sh.off, sh.n, 0.0);
            std::fill_n(x.vv + sv.off, sv.n, 0.0);
        }
        p.visits[v] = x;
        p.terminals.push_back(v);
    }
    return v;
}

// Per lane, what one side's products are worth: at a showdown pot x win less
// invested x meet (that product fused into the subtraction), at a fold chips
// x meet, as terminal_values forms them.
struct LanePayoffs {
    __m256d pot, invested, fold;
    __m256d showdown;  // lanes of showdowns: all bits set
};

LanePayoffs lane_payoffs(const Engine& e, const std::vector<Visit>& visits, const std::uint32_t* terminals,
                         std::size_t m, bool hero) {
    alignas(32) double pot[L] = {}, invested[L] = {}, fold[L] = {}, showdown[L] = {};
    for (std::size_t l = 0; l < m; ++l) {
        const TreeNode& tn = e.shapes.tree.nodes[visits[terminals[l]].node];
        if (const auto* sd = std::get_if<Showdown>(&tn)) {
            pot[l] = sd->pot;
            invested[l] = hero ? sd->hero_invested : sd->villain_invested;
            showdown[l] = 1.0;
        } else {
            const auto& fw = std::get<FoldWin>(tn);
            const Player me = hero ? Player::Hero : Player::Villain;
            const double inv = hero ? fw.hero_invested : fw.villain_invested;
            fold[l] = fw.winner == me ? fw.pot - inv : -inv;
        }
    }
    return {_mm256_load_pd(pot), _mm256_load_pd(invested), _mm256_load_pd(fold),
            _mm256_cmp_pd(_mm256_load_pd(showdown), _mm256_setzero_pd(), _CMP_GT_OQ)};
}

// Values in place of the products (interleaved), win read only for showdowns.
void lane_values(const LanePayoffs& p, bool any_showdown, std::uint32_t n, const double* win, double* meet_to_value) {
    for (std::uint32_t k = 0; k < n; ++k) {
        double* x = meet_to_value + k * L;
        const __m256d meet = _mm256_loadu_pd(x);
        __m256d v = _mm256_mul_pd(p.fold, meet);
        if (any_showdown) {
            const __m256d pot_won = _mm256_mul_pd(p.pot, _mm256_loadu_pd(win + k * L));
            const __m256d at_showdown = _mm256_fnmadd_pd(p.invested, meet, pot_won);
            v = _mm256_blendv_pd(v, at_showdown, p.showdown);
        }
        _mm256_storeu_pd(x, v);
    }
}

// The terminal products of every context, four terminal nodes at a time.
void terminal_stage(Pass& p) {
    const DealContexts& d = p.e.deals;
    // Class-weighted deals and bucket units take terminal_values' own paths.
    const bool lanes = !p.e.units.buckets && !(p.b.level > 0 && d.deal[1].by_class);
    ScratchArena& arena = p.arena;
    // Showdowns and folds of a context in groups of their own: a group of
    // folds needs no showdown sweep.
    std::vector<std::uint32_t> here[2];
    for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
        const std::uint64_t i = ctx - p.b.lo;
        here[0].clear();
        here[1].clear();
        for (std::uint32_t v : p.terminals)
            if (p.visits[v].live[i])
                here[std::holds_alternative<Showdown>(p.e.shapes.tree.nodes[p.visits[v].node]) ? 0 : 1].push_back(v);
        if (here[0].empty() && here[1].empty()) continue;
        const BatchSlice sh = slice_of(p.uh, p.b, ctx), sv = slice_of(p.uv, p.b, ctx);
        if (!lanes) {
            for (const auto& list : here)
                for (std::uint32_t v : list) {
                    const Visit& x = p.visits[v];
                    terminal_values(p.e, p.e.shapes.tree.nodes[x.node], At{x.node, p.b.level, ctx},
                                    std::span(x.rh + sh.off, sh.n), std::span(x.rv + sv.off, sv.n),
                                    std::span(x.vh + sh.off, sh.n), std::span(x.vv + sv.off, sv.n));
                }
            continue;
        }
        const ScratchMark mark = scratch_mark(arena);
        double* rh4 = scratch_take_uninit(arena, sh.n * L).data();
        double* rv4 = scratch_take_uninit(arena, sv.n * L).data();
        double* wh4 = scratch_take_uninit(arena, sh.n * L).data();
        double* mh4 = scratch_take_uninit(arena, sh.n * L).data();
        double* wv4 = scratch_take_uninit(arena, sv.n * L).data();
        double* mv4 = scratch_take_uninit(arena, sv.n * L).data();
        for (int kind = 0; kind < 2; ++kind) {
            const std::vector<std::uint32_t>& list = here[kind];
            const bool showdown = kind == 0;
            for (std::size_t g = 0; g < list.size(); g += L) {
                const std::size_t m = std::min(L, list.size() - g);
                const double* rh[L] = {};
                const double* rv[L] = {};
                double* vh[L] = {};
                double* vv[L] = {};
                for (std::size_t l = 0; l < m; ++l) {
                    const Visit& x = p.visits[list[g + l]];
                    rh[l] = x.rh + sh.off;
                    rv[l] = x.rv + sv.off;
                    vh[l] = x.vh + sh.off;
                    vv[l] = x.vv + sv.off;
                }
                interleave(rh, sh.n, rh4);
                interleave(rv, sv.n, rv4);
                pair_products_lanes(d, p.b.level, ctx, showdown, rh4, rv4, wh4, mh4, wv4, mv4);
                lane_values(lane_payoffs(p.e, p.visits, list.data() + g, m, true), showdown, sh.n, wh4, mh4);
                lane_values(lane_payoffs(p.e, p.visits, list.data() + g, m, false), showdown, sv.n, wv4, mv4);
                deinterleave(mh4, sh.n, vh);
                deinterleave(mv4, sv.n, vv);
            }
        }
        scratch_reset(arena, mark);
    }
}

// out[k] += w[k] * x[k], the product fused into the addition.
void add_weighted(double* out, const double* w, const double* x, std::size_t n) {
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4)
        _mm256_storeu_pd(out + k,
                         _mm256_fmadd_pd(_mm256_loadu_pd(w + k), _mm256_loadu_pd(x + k), _mm256_loadu_pd(out + k)));
    for (; k < n; ++k) out[k] = std::fma(w[k], x[k], out[k]);
}

void add_plain(double* out, const double* x, std::size_t n) {
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4)
        _mm256_storeu_pd(out + k, _mm256_add_pd(_mm256_loadu_pd(out + k), _mm256_loadu_pd(x + k)));
    for (; k < n; ++k) out[k] += x[k];
}

// Decision values from the children's, actions in order, as the node-by-node
// walk adds them (an idle child adds zeros, which change nothing).
void values_up(Pass& p) {
    for (std::size_t v = p.visits.size(); v-- > 0;) {
        const Visit& x = p.visits[v];
        if (x.idle || x.n_children == 0) continue;
        const auto& d = std::get<Decision>(p.e.shapes.tree.nodes[x.node]);
        const bool hero = d.to_act == Player::Hero;
        const std::size_t n = hero ? p.nh : p.nv, no = hero ? p.nv : p.nh;
        double* own_values = hero ? x.vh : x.vv;
        double* other_values = hero ? x.vv : x.vh;
        for (std::size_t a = 0; a < x.n_children; ++a) {
            const Visit& c = p.visits[p.children[x.first_child + a]];
            if (c.idle) continue;
            const double* sa = x.sigma + a * n;
            const double* own_child = hero ? c.vh : c.vv;
            const double* other_child = hero ? c.vv : c.vh;
            add_weighted(own_values, sa, own_child, n);
            add_plain(other_values, other_child, no);
        }
    }
}

// Asks for the table rows of the street below `node` in every context of
// the batch before they are read: each context's rows of one street lie in
// one run of the level's tables (its class representative's, where the
// tables keep those only, as table_rows finds them), and the runs of
// different contexts lie far apart, so that reading them context after
// context would wait on memory each time.
void prefetch_rows(const Engine& e, const CfrTables& t, std::uint64_t node, const ContextBatch& b) {
    const ShapeTree& s = e.shapes;
    std::uint64_t first[2] = {~0ull, ~0ull}, end[2] = {0, 0};
    thread_local std::vector<std::uint64_t> stack;
    stack.assign(1, node);
    while (!stack.empty()) {
        const std::uint64_t n = stack.back();
        stack.pop_back();
        const auto* d = std::get_if<Decision>(&s.tree.nodes[n]);
        if (d == nullptr) continue;
        if (has_table_rows(s.tree.nodes[n])) {
            const int side = d->to_act == Player::Hero ? 0 : 1;
            first[side] = std::min<std::uint64_t>(first[side], s.actions_before[n]);
            end[side] = std::max<std::uint64_t>(end[side], s.actions_before[n] + d->edges.size());
        }
        for (const Edge& x : d->edges) stack.push_back(x.child);
    }
    for (int side = 0; side < 2; ++side) {
        if (end[side] <= first[side]) continue;
        const bool hero = side == 0;
        const PlayerTables& pt = t.side(hero);
        const LevelLive& live = e.deals.live(hero, b.level);
        const TableLayout& layout = e.deals.layout;
        const bool shrunk = layout.active(b.level);
        const std::uint64_t total = hero ? s.hero_actions[b.level] : s.villain_actions[b.level];
        const bool narrow = t.narrow[b.level];
        const char* base = t.compact() ? reinterpret_cast<const char*>(pt.sum16[b.level].data())
                           : narrow    ? reinterpret_cast<const char*>(pt.sum_narrow[b.level].data())
                                       : reinterpret_cast<const char*>(pt.sum[b.level].data());
        const std::size_t size = t.compact() ? sizeof(std::uint16_t) : narrow ? sizeof(float) : sizeof(double);
        for (std::uint64_t ctx = b.lo; ctx < b.hi; ++ctx) {
            const std::uint64_t stride = live.count(ctx);
            const std::uint64_t before = shrunk ? layout.start(hero, b.level)[ctx] : live.offset(ctx);
            const std::uint64_t lo = (total * before + first[side] * stride) * size;
            const std::uint64_t hi = (total * before + end[side] * stride) * size;
            for (std::uint64_t x = lo; x < hi; x += 64) _mm_prefetch(base + x, _MM_HINT_T1);
        }
    }
}

}  // namespace

bool both_idle(std::span<const double> rh, std::span<const double> rv) {
    return (rh.empty() || sum_in_order(rh) < kIdleReach) && (rv.empty() || sum_in_order(rv) < kIdleReach);
}

void last_street_values(const Engine& e, const CfrTables& t, std::uint64_t node, const ContextBatch& b,
                        std::span<const double> hero_reach, std::span<const double> villain_reach,
                        std::span<double> hero_values, std::span<double> villain_values,
                        std::span<const std::uint8_t> live, bool as_released) {
    const PassLists<Visit> lists = thread_pass_lists<Visit>();
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    Pass p{e, t, b, e.units.level(true, b.level), e.units.level(false, b.level), hero_reach.size(),
           villain_reach.size(), arena, lists.visits, lists.children, lists.terminals, as_released};
    prefetch_rows(e, t, node, b);
    ReachSums hero_sums = scratch_take_uninit(arena, b.size()).data();
    ReachSums villain_sums = scratch_take_uninit(arena, b.size()).data();
    std::fill_n(hero_sums, b.size(), std::numeric_limits<double>::quiet_NaN());
    std::fill_n(villain_sums, b.size(), std::numeric_limits<double>::quiet_NaN());
    visit_down(p, node, hero_reach.data(), villain_reach.data(), live.data(), hero_sums, villain_sums);
    terminal_stage(p);
    values_up(p);
    if (!lists.visits.front().idle) {
        std::copy_n(lists.visits.front().vh, hero_values.size(), hero_values.begin());
        std::copy_n(lists.visits.front().vv, villain_values.size(), villain_values.begin());
    }
    scratch_reset(arena, mark);
}

}  // namespace tevlo
