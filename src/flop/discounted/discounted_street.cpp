#include "flop/discounted/discounted_street.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "flop/discounted/traverser_rows.h"
#include "flop/engine/cfr_kernels.h"
#include "flop/engine/lane_transpose.h"
#include "flop/engine/terminal_products.h"

namespace tevlo {
namespace {

constexpr std::size_t L = kProductLanes;

using Clock = std::chrono::steady_clock;

// One node on one path down the street.
struct Visit {
    std::uint64_t node = 0;
    bool idle = true;  // no context followed: values 0, nothing below visited
    std::uint32_t first_child = 0;
    std::uint32_t n_children = 0;
    const double* own = nullptr;
    const double* opp = nullptr;
    double* values = nullptr;      // the traverser's
    const float* sigma = nullptr;  // decision: per context, action-major rows of its units
    const std::uint8_t* live = nullptr;
    const std::uint8_t* unreached = nullptr;  // per context: the opponent's reach here is 0
};

struct Pass {
    const Engine& e;
    CfrTables& tables;
    const DiscountedTraversal& step;
    const ContextBatch& b;
    const UnitLevel& u_own;
    const UnitLevel& u_opp;
    std::size_t n_own = 0, n_opp = 0;  // units of the batch
    ScratchArena& arena;
    std::vector<Visit>& visits;
    std::vector<std::uint32_t>& children;
    std::vector<std::uint32_t>& terminals;
    CounterTally& tally;
};

// Whether some entry is above 0 (reaches are never negative).
bool any_positive(const double* x, const BatchSlice& s) {
    for (std::uint32_t k = 0; k < s.n; ++k)
        if (x[s.off + k] > 0.0) return true;
    return false;
}

// Every context of the batch that the parent followed is followed (the
// traverser's sums average below lines the opponent has stopped playing as
// well); `unreached` marks those whose terminals need no products.
std::uint32_t visit_down(Pass& p, std::uint64_t node, const double* own, const double* opp,
                         const std::uint8_t* live, const std::uint8_t* parent_unreached, bool opp_changed) {
    const std::uint32_t v = static_cast<std::uint32_t>(p.visits.size());
    p.visits.push_back(Visit{node});
    const std::uint8_t* unreached = parent_unreached;
    if (opp_changed) {
        std::span<std::uint8_t> u = take_live(p.arena, p.b.size());
        for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
            const std::uint64_t i = ctx - p.b.lo;
            u[i] = live[i] && !any_positive(opp, slice_of(p.u_opp, p.b, ctx));
        }
        unreached = u.data();
    }
    Visit x{node, false};
    x.own = own;
    x.opp = opp;
    x.live = live;
    x.unreached = unreached;
    const TreeNode& tn = p.e.shapes.tree.nodes[node];
    if (const auto* d = std::get_if<Decision>(&tn)) {
        x.values = scratch_take(p.arena, p.n_own).data();
        const bool mine = (d->to_act == Player::Hero) == p.step.hero;
        const std::size_t na = d->edges.size();
        const UnitLevel& units = mine ? p.u_own : p.u_opp;
        const std::size_t n = mine ? p.n_own : p.n_opp;
        float* sigma = nullptr;
        if (na > 1) {
            sigma = scratch_take_f32(p.arena, na * n).data();
            const PlayerTables& pt = p.tables.side(mine == p.step.hero);
            for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
                if (!live[ctx - p.b.lo]) continue;
                const BatchSlice s = slice_of(units, p.b, ctx);
                const TableRows rows = table_rows(p.e.shapes, p.e.deals, node, ctx);
                regret_matching_rows(pt.regret[p.b.level].data() + rows.offset, rows.stride, sigma + na * s.off, s.n,
                                     na);
            }
        }
        x.sigma = sigma;
        x.first_child = static_cast<std::uint32_t>(p.children.size());
        x.n_children = static_cast<std::uint32_t>(na);
        p.children.resize(p.children.size() + na);
        p.visits[v] = x;
        p.tally.decision_calls += 1;
        const double* acting = mine ? own : opp;
        for (std::size_t a = 0; a < na; ++a) {
            const double* child_reach = acting;
            if (na > 1) {
                double* r = scratch_take(p.arena, n).data();
                for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
                    if (!live[ctx - p.b.lo]) continue;
                    const BatchSlice s = slice_of(units, p.b, ctx);
                    const float* sa = sigma + na * s.off + a * s.n;
                    for (std::uint32_t c = 0; c < s.n; ++c) r[s.off + c] = acting[s.off + c] * static_cast<double>(sa[c]);
                }
                child_reach = r;
            }
            const std::uint32_t child = visit_down(p, d->edges[a].child, mine ? child_reach : own,
                                                   mine ? opp : child_reach, live, unreached, !mine && na > 1);
            p.children[x.first_child + a] = child;
        }
    } else if (std::holds_alternative<Chance>(tn)) {
        throw std::logic_error("a Chance node on the last street");
    } else {
        x.values = scratch_take(p.arena, p.n_own).data();
        p.visits[v] = x;
        p.terminals.push_back(v);
    }
    return v;
}

// What the traverser's products are worth per lane, in place of meet (both
// interleaved): at a showdown pot x win less invested x meet, at a fold the
// chips won or lost x meet.
void lane_values(const Pass& p, const std::uint32_t* terminals, std::size_t m, bool showdown, std::uint32_t n,
                 const double* win, double* meet_to_value) {
    alignas(32) double pot[L] = {}, invested[L] = {}, fold[L] = {};
    const bool hero = p.step.hero;
    for (std::size_t l = 0; l < m; ++l) {
        const TreeNode& tn = p.e.shapes.tree.nodes[p.visits[terminals[l]].node];
        if (const auto* sd = std::get_if<Showdown>(&tn)) {
            pot[l] = sd->pot;
            invested[l] = hero ? sd->hero_invested : sd->villain_invested;
        } else {
            const auto& fw = std::get<FoldWin>(tn);
            const Player me = hero ? Player::Hero : Player::Villain;
            const double inv = hero ? fw.hero_invested : fw.villain_invested;
            fold[l] = fw.winner == me ? fw.pot - inv : -inv;
        }
    }
    const __m256d P = _mm256_load_pd(pot), I = _mm256_load_pd(invested), F = _mm256_load_pd(fold);
    for (std::uint32_t k = 0; k < n; ++k) {
        double* x = meet_to_value + std::size_t{k} * L;
        const __m256d meet = _mm256_loadu_pd(x);
        const __m256d v = showdown ? _mm256_fnmadd_pd(I, meet, _mm256_mul_pd(P, _mm256_loadu_pd(win + std::size_t{k} * L)))
                                   : _mm256_mul_pd(F, meet);
        _mm256_storeu_pd(x, v);
    }
}

void terminal_stage(Pass& p) {
    const DealContexts& d = p.e.deals;
    ScratchArena& arena = p.arena;
    std::vector<std::uint32_t> here[2];
    for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
        const std::uint64_t i = ctx - p.b.lo;
        here[0].clear();
        here[1].clear();
        for (std::uint32_t v : p.terminals) {
            if (!p.visits[v].live[i]) continue;
            if (p.visits[v].unreached[i]) {
                p.tally.pruned += 1;
                continue;
            }
            here[std::holds_alternative<Showdown>(p.e.shapes.tree.nodes[p.visits[v].node]) ? 0 : 1].push_back(v);
        }
        if (here[0].empty() && here[1].empty()) continue;
        const Clock::time_point start = Clock::now();
        const BatchSlice so = slice_of(p.u_own, p.b, ctx), sp = slice_of(p.u_opp, p.b, ctx);
        const ScratchMark mark = scratch_mark(arena);
        double* opp4 = scratch_take_uninit(arena, sp.n * L).data();
        double* win4 = scratch_take_uninit(arena, so.n * L).data();
        double* meet4 = scratch_take_uninit(arena, so.n * L).data();
        for (int kind = 0; kind < 2; ++kind) {
            const std::vector<std::uint32_t>& list = here[kind];
            const bool showdown = kind == 0;
            for (std::size_t g = 0; g < list.size(); g += L) {
                const std::size_t m = std::min(L, list.size() - g);
                const double* opp[L] = {};
                double* out[L] = {};
                for (std::size_t l = 0; l < m; ++l) {
                    const Visit& x = p.visits[list[g + l]];
                    opp[l] = x.opp + sp.off;
                    out[l] = x.values + so.off;
                }
                interleave(opp, sp.n, opp4);
                side_products_lanes(d, p.step.hero, p.b.level, ctx, showdown, opp4, win4, meet4);
                lane_values(p, list.data() + g, m, showdown, so.n, win4, meet4);
                deinterleave(meet4, so.n, out);
                p.tally.terminal_calls += m;
                p.tally.cpu += m;
            }
        }
        scratch_reset(arena, mark);
        p.tally.terminal_ns += elapsed_nanos(start);
    }
}

// out[c] += strategy[c] * x[c], the product fused into the addition.
void add_weighted(double* out, const float* strategy, const double* x, std::size_t n) {
    std::size_t c = 0;
    for (; c + 4 <= n; c += 4)
        _mm256_storeu_pd(out + c, _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_loadu_ps(strategy + c)), _mm256_loadu_pd(x + c),
                                                  _mm256_loadu_pd(out + c)));
    for (; c < n; ++c) out[c] = std::fma(static_cast<double>(strategy[c]), x[c], out[c]);
}

// The traverser's decisions: his values from his strategy, then his regret
// and strategy-sum updates, context by context; the opponent's: the sum of
// the children's values.
void values_up(Pass& p) {
    ScratchArena& arena = p.arena;
    const bool hero = p.step.hero;
    const std::uint8_t level = p.b.level;
    for (std::size_t v = p.visits.size(); v-- > 0;) {
        const Visit& x = p.visits[v];
        if (x.idle || x.n_children == 0) continue;
        const auto& d = std::get<Decision>(p.e.shapes.tree.nodes[x.node]);
        const bool mine = (d.to_act == Player::Hero) == hero;
        const std::size_t na = x.n_children;
        if (!mine || na == 1) {
            for (std::size_t a = 0; a < na; ++a) {
                const Visit& c = p.visits[p.children[x.first_child + a]];
                if (c.idle) continue;
                for (std::size_t k = 0; k < p.n_own; ++k) x.values[k] += c.values[k];
            }
            continue;
        }
        const ScratchMark mark = scratch_mark(arena);
        for (std::uint64_t ctx = p.b.lo; ctx < p.b.hi; ++ctx) {
            if (!x.live[ctx - p.b.lo]) continue;
            const BatchSlice s = slice_of(p.u_own, p.b, ctx);
            const float* sigma = x.sigma + na * s.off;
            // Each action's values at this context (zeros where the child was
            // not followed), and the node's: their sum weighted by the
            // strategy, actions in order.
            const double** child = reinterpret_cast<const double**>(scratch_take_uninit(arena, na).data());
            const double* zeros = nullptr;
            double* node_values = x.values + s.off;
            for (std::size_t a = 0; a < na; ++a) {
                const Visit& c = p.visits[p.children[x.first_child + a]];
                if (c.idle || !c.live[ctx - p.b.lo]) {
                    if (zeros == nullptr) zeros = scratch_take(arena, s.n).data();
                    child[a] = zeros;
                } else {
                    child[a] = c.values + s.off;
                }
                add_weighted(node_values, sigma + a * s.n, child[a], s.n);
            }
            update_traverser_rows(p.e, p.tables, p.step, At{x.node, level, ctx}, sigma, std::span(child, na),
                                  std::span<const double>(node_values, s.n), std::span(x.own + s.off, s.n));
            scratch_reset(arena, mark);
        }
    }
}

}  // namespace

bool discounted_last_street_applies(const Engine& e) {
    const DealContexts& d = e.deals;
    return !e.units.buckets && !d.repeated && !(d.levels > 1 && d.deal[1].by_class);
}

void discounted_last_street(const Engine& e, CfrTables& tables, const DiscountedTraversal& step, std::uint64_t node,
                            const ContextBatch& b, std::span<const double> own, std::span<const double> opp,
                            std::span<double> values, std::span<const std::uint8_t> live, CounterTally& tally) {
    thread_local std::vector<Visit> visits;
    thread_local std::vector<std::uint32_t> children, terminals;
    visits.clear();
    children.clear();
    terminals.clear();
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    Pass p{e,        tables,  step,     b,         e.units.level(step.hero, b.level), e.units.level(!step.hero, b.level),
           own.size(), opp.size(), arena, visits, children, terminals, tally};
    visit_down(p, node, own.data(), opp.data(), live.data(), nullptr, true);
    terminal_stage(p);
    values_up(p);
    if (!visits.front().idle) std::copy_n(visits.front().values, values.size(), values.begin());
    scratch_reset(arena, mark);
}

}  // namespace tevlo
