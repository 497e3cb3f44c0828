// Built with floating-point contraction off (see terminal_lanes.cpp): the
// child reaches here are plain products, as in cfr_walk.
#include "flop/cfr_plus/warm_start_walk.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "common/solve_control.h"
#include "common/worker_pool.h"
#include "flop/tables/cfr_kernels.h"
#include "flop/cfr_plus/terminal_lanes.h"

namespace tevlo {
namespace {

constexpr double kNegligibleReach = 1e-7;

// Whether a reach vector is negligible as the walk of cfr_walk decides it: no
// units, or its sum in index order below kNegligibleReach. `sum` is the same
// sum taken in another order. Reaches are never negative, and two sums of up
// to 65,536 nonnegative terms in different orders differ by at most about
// 1.5e-11 of their size, so only a sum within 1e-9 of the threshold is taken
// again in order.
bool negligible(const double* x, std::uint32_t n, double sum) {
    if (n == 0) return true;
    if (sum < kNegligibleReach * (1.0 - 1e-9)) return true;
    if (sum > kNegligibleReach * (1.0 + 1e-9)) return false;
    double in_order = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) in_order += x[k];
    return in_order < kNegligibleReach;
}

double quick_sum(const double* x, std::uint32_t n) {
    __m256d a = _mm256_setzero_pd(), b = _mm256_setzero_pd();
    std::uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        a = _mm256_add_pd(a, _mm256_loadu_pd(x + k));
        b = _mm256_add_pd(b, _mm256_loadu_pd(x + k + 4));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_add_pd(a, b));
    double s = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; k < n; ++k) s += x[k];
    return s;
}

bool negligible(const double* x, std::uint32_t n) { return negligible(x, n, quick_sum(x, n)); }

}  // namespace

BucketRows warm_start_rows(const Engine& e, CfrTables& tables, bool hero, std::uint8_t level, std::uint64_t node,
                       std::uint64_t ctx) {
    if (tables.narrow[level]) {
        // Packed into the level's strategy sums, which the warm start does not
        // keep: contexts one after another, each its nodes' rows of its units.
        const UnitLevel& u = e.units.level(hero, level);
        const std::uint64_t total = hero ? e.shapes.hero_actions[level] : e.shapes.villain_actions[level];
        float* base = tables.side(hero).sum_narrow[level].data();
        return {base + total * u.offset(ctx) + std::uint64_t{e.shapes.actions_before[node]} * u.count(ctx),
                u.count(ctx)};
    }
    // In the first entries of the combo rows.
    const TableRows rows = table_rows(e.shapes, e.deals, node, ctx);
    return {tables.side(hero).regret[level].data() + rows.offset, rows.stride};
}

bool negligible_reach(std::span<const double> reach) {
    return negligible(reach.data(), static_cast<std::uint32_t>(reach.size()));
}

namespace {

struct Walk {
    const Engine& e;
    const WarmStartPlan& plan;
    CfrTables& tables;
};

// Where one node's walk stands on one board: its reaches and whether each is
// negligible, the vectors its values go to and, for a decision with several
// actions, its strategy and its children's reaches and values.
struct NodeState {
    const double* rh = nullptr;
    const double* rv = nullptr;
    bool idle_h = false, idle_v = false;
    bool live = false;
    double* vh = nullptr;
    double* vv = nullptr;
    // Decisions with two or more actions, once entered.
    float* sigma = nullptr;
    double* child_reach = nullptr;   // actions x own units
    std::uint8_t* child_idle = nullptr;  // per action: 0 walked, 1 walked with a negligible reach, 2 skipped
    double* rows_h = nullptr;        // actions x hero units
    double* rows_v = nullptr;        // actions x villain units
};

template <class T>
T* take_records(ScratchArena& arena, std::size_t n) {
    return reinterpret_cast<T*>(
        scratch_take_uninit(arena, (n * sizeof(T) + sizeof(double) - 1) / sizeof(double)).data());
}

// The current strategy of each unit by regret matching (regrets of action a
// at r + a * stride), and each action's reach for the acting player with its
// sum, in one pass over the units: per unit the operations of
// regret_matching_rows (eight units at a time, the rest one by one) and of
// cfr_walk's child reaches. The sums are taken in another order than the
// reaches' index order (see negligible).
void strategy_and_reaches(const float* r, std::size_t stride, std::size_t na, std::uint32_t n, const double* own,
                          float* sigma, double* child_reach, double* sums, __m256d* acc) {
    const float uniform = 1.0f / static_cast<float>(na);
    const __m256 zero = _mm256_setzero_ps();
    for (std::size_t a = 0; a < na; ++a) acc[a] = _mm256_setzero_pd();
    std::uint32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        __m256 sum = zero;
        for (std::size_t a = 0; a < na; ++a) sum = _mm256_add_ps(sum, _mm256_max_ps(_mm256_loadu_ps(r + a * stride + c), zero));
        const __m256 positive = _mm256_cmp_ps(sum, _mm256_set1_ps(1e-12f), _CMP_GT_OQ);
        const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), sum);
        const __m256d own_lo = _mm256_loadu_pd(own + c), own_hi = _mm256_loadu_pd(own + c + 4);
        for (std::size_t a = 0; a < na; ++a) {
            const __m256 p = _mm256_mul_ps(_mm256_max_ps(_mm256_loadu_ps(r + a * stride + c), zero), inv);
            const __m256 sg = _mm256_blendv_ps(_mm256_set1_ps(uniform), p, positive);
            _mm256_storeu_ps(sigma + a * n + c, sg);
            const __m256d lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(sg)), own_lo);
            const __m256d hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(sg, 1)), own_hi);
            _mm256_storeu_pd(child_reach + a * n + c, lo);
            _mm256_storeu_pd(child_reach + a * n + c + 4, hi);
            acc[a] = _mm256_add_pd(_mm256_add_pd(acc[a], lo), hi);
        }
    }
    for (std::size_t a = 0; a < na; ++a) {
        alignas(32) double part[4];
        _mm256_store_pd(part, acc[a]);
        sums[a] = (part[0] + part[1]) + (part[2] + part[3]);
    }
    for (; c < n; ++c) {
        float sum = 0.0f;
        for (std::size_t a = 0; a < na; ++a) sum += std::max(r[a * stride + c], 0.0f);
        const float inv = 1.0f / sum;
        for (std::size_t a = 0; a < na; ++a) {
            const float sg = sum > 1e-12f ? std::max(r[a * stride + c], 0.0f) * inv : uniform;
            sigma[a * n + c] = sg;
            child_reach[a * n + c] = static_cast<double>(sg) * own[c];
            sums[a] += child_reach[a * n + c];
        }
    }
}

// The acting player's values (strategy-weighted children's values) and the
// CFR+ regret update of every action, in one pass over the units: per unit
// the operations of strategy_weighted_sum and regret_update_row, four units
// at a time and the rest one by one, as they take them.
void values_and_regrets(const float* sigma, const double* rows, std::size_t na, std::uint32_t n,
                        const double* weight, double* values, float* r, std::size_t stride) {
    const __m256d zero = _mm256_setzero_pd();
    std::uint32_t c = 0;
    for (; c + 4 <= n; c += 4) {
        __m256d v = _mm256_setzero_pd();
        for (std::size_t a = 0; a < na; ++a)
            v = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_loadu_ps(sigma + a * n + c)), _mm256_loadu_pd(rows + a * n + c), v);
        _mm256_storeu_pd(values + c, v);
        const __m256d w = _mm256_loadu_pd(weight + c);
        const __m256d mask = _mm256_cmp_pd(w, zero, _CMP_GT_OQ);
        if (_mm256_movemask_pd(mask) == 0) continue;
        for (std::size_t a = 0; a < na; ++a) {
            float* ra = r + a * stride + c;
            const __m256d old = _mm256_cvtps_pd(_mm_loadu_ps(ra));
            const __m256d diff = _mm256_sub_pd(_mm256_loadu_pd(rows + a * n + c), v);
            const __m256d upd = _mm256_max_pd(_mm256_fmadd_pd(w, diff, old), zero);
            _mm_storeu_ps(ra, _mm256_cvtpd_ps(_mm256_blendv_pd(old, upd, mask)));
        }
    }
    for (; c < n; ++c) {
        double v = 0.0;
        for (std::size_t a = 0; a < na; ++a) v = std::fma(static_cast<double>(sigma[a * n + c]), rows[a * n + c], v);
        values[c] = v;
        if (!(weight[c] > 0.0)) continue;
        for (std::size_t a = 0; a < na; ++a) {
            float& ra = r[a * stride + c];
            ra = static_cast<float>(std::max(0.0, std::fma(weight[c], rows[a * n + c] - v, static_cast<double>(ra))));
        }
    }
}

// Entering a decision node with several actions: the current strategy by
// regret matching, each action's reach for the acting player and whether the
// action is walked (as cfr_walk's decision does, action by action).
void enter_decision(const Walk& w, std::uint8_t level, std::uint64_t ctx, std::uint64_t node, const Decision& d,
                    std::uint32_t nh, std::uint32_t nv, NodeState& s, ScratchArena& arena) {
    const bool hero = d.to_act == Player::Hero;
    const std::size_t na = d.edges.size();
    const std::uint32_t n = hero ? nh : nv;
    // A child's rows are zeroed where it is not walked (see skip); a walked
    // child overwrites them.
    s.rows_h = scratch_take_uninit(arena, na * nh).data();
    s.rows_v = scratch_take_uninit(arena, na * nv).data();
    const BucketRows rows = warm_start_rows(w.e, w.tables, hero, level, node, ctx);
    s.sigma = take_records<float>(arena, na * n);
    s.child_reach = scratch_take_uninit(arena, na * n).data();
    s.child_idle = take_records<std::uint8_t>(arena, na);
    const ScratchMark mark = scratch_mark(arena);
    double* sums = scratch_take_uninit(arena, na).data();
    __m256d* acc = take_records<__m256d>(arena, na + 1);
    acc = reinterpret_cast<__m256d*>((reinterpret_cast<std::uintptr_t>(acc) + 31) & ~std::uintptr_t{31});
    strategy_and_reaches(rows.regrets, rows.stride, na, n, hero ? s.rh : s.rv, s.sigma, s.child_reach, sums, acc);
    const bool other_idle = hero ? s.idle_v : s.idle_h;
    for (std::size_t a = 0; a < na; ++a) {
        const bool own_idle = negligible(s.child_reach + a * n, n, sums[a]);
        s.child_idle[a] = (n == 0 || (own_idle && other_idle)) ? 2 : own_idle ? 1 : 0;
    }
    scratch_reset(arena, mark);
}

// A node that is not walked has values 0.
void skip(NodeState& s, std::uint32_t nh, std::uint32_t nv) {
    s.live = false;
    std::fill(s.vh, s.vh + nh, 0.0);
    std::fill(s.vv, s.vv + nv, 0.0);
}

// The state of child `a` of an entered decision: its values' place in the
// node's rows, and its reaches unless the action is skipped.
void child_state(const Decision& d, std::uint32_t nh, std::uint32_t nv, const NodeState& p, std::size_t a,
                 NodeState& c) {
    c.vh = p.rows_h + a * nh;
    c.vv = p.rows_v + a * nv;
    c.sigma = nullptr;
    if (p.child_idle[a] == 2) {
        skip(c, nh, nv);
        return;
    }
    const bool hero = d.to_act == Player::Hero;
    const std::size_t n = hero ? nh : nv;
    c.rh = hero ? p.child_reach + a * n : p.rh;
    c.rv = hero ? p.rv : p.child_reach + a * n;
    c.idle_h = hero ? p.child_idle[a] == 1 : p.idle_h;
    c.idle_v = hero ? p.idle_v : p.child_idle[a] == 1;
    c.live = true;
}

// Leaving it: its values from its children's and the CFR+ regret update,
// which weighs each unit by its range weight (`weight_h`, `weight_v`: per
// unit of the board).
void leave_decision(const Walk& w, std::uint8_t level, std::uint64_t ctx, std::uint64_t node, const Decision& d,
                    std::uint32_t nh, std::uint32_t nv, const NodeState& s, const double* weight_h,
                    const double* weight_v) {
    const bool hero = d.to_act == Player::Hero;
    const std::size_t na = d.edges.size();
    const std::uint32_t n = hero ? nh : nv;
    if (hero) action_sum(std::span<const double>(s.rows_v, na * nv), std::span<double>(s.vv, nv), nv, na);
    else action_sum(std::span<const double>(s.rows_h, na * nh), std::span<double>(s.vh, nh), nh, na);
    const BucketRows rows = warm_start_rows(w.e, w.tables, hero, level, node, ctx);
    values_and_regrets(s.sigma, hero ? s.rows_h : s.rows_v, na, n, hero ? weight_h : weight_v, hero ? s.vh : s.vv,
                       rows.regrets, rows.stride);
}

// Each unit's range weight on one board.
double* board_weights(const Walk& w, bool hero, std::uint8_t level, std::uint64_t ctx, ScratchArena& arena) {
    const UnitLevel& u = w.e.units.level(hero, level);
    const auto all = w.e.units.weights(hero);
    double* out = scratch_take_uninit(arena, u.count(ctx)).data();
    for (std::uint32_t c = 0; c < u.count(ctx); ++c) out[c] = all[u.id[u.offset(ctx) + c]];
    return out;
}

// A street's root on one board, with its reaches and the vectors its values
// go to.
struct Entry {
    std::uint64_t node = 0;
    const double* rh = nullptr;
    const double* rv = nullptr;
    bool idle_h = false, idle_v = false;
    double* vh = nullptr;
    double* vv = nullptr;
};

// The children a Chance node at `level` deals on board `ctx`: their
// contexts and the weight of each one's values.
struct Deal {
    std::uint64_t ordinal = 0;
    std::uint64_t ctx = 0;
    double weight = 0.0;
};

std::vector<Deal> deals_below(const Engine& e, std::uint8_t level, std::uint64_t ctx, std::uint64_t children) {
    const std::uint8_t below = static_cast<std::uint8_t>(level + 1);
    const ChanceVisit visit = chance_visit(e.deals, below, children, 0, false);
    const std::vector<std::uint32_t>& class_rep = e.units.class_rep[below];
    const bool classes = !class_rep.empty();
    std::vector<Deal> out;
    for (std::uint64_t k = 0; k < visit.count; ++k) {
        const std::uint64_t ordinal = visit.ordinal(k);
        const std::uint64_t c = child_context(e.deals, level, ctx, ordinal);
        double weight = visit.weight;
        if (classes) {
            if (class_rep[c] != c) continue;
            weight *= static_cast<double>(e.units.class_size[below][c]);
        }
        out.push_back({ordinal, c, weight});
    }
    return out;
}

void run_street(const Walk& w, std::uint8_t level, std::uint64_t ctx, std::span<const Entry> entries, bool in_task);

// The next street below Chance nodes of one street on one board (all with the
// same cards to deal), card by card: each card's street is run for every
// Chance node's child together, and its values are added into the Chance
// nodes' values in card order. Cards run as parallel tasks below the first
// deal, and below the second where no task runs them already.
void deal_street(const Walk& w, std::uint8_t level, std::uint64_t ctx, std::span<const std::uint64_t> chance_nodes,
                 std::span<NodeState* const> states, bool in_task) {
    const std::size_t m = chance_nodes.size();
    if (m == 0) return;
    const auto& nodes = w.e.shapes.tree.nodes;
    const std::vector<Deal> deals =
        deals_below(w.e, level, ctx, std::get<Chance>(nodes[chance_nodes[0]]).children.size());
    if (deals.empty()) return;
    const std::uint8_t below = static_cast<std::uint8_t>(level + 1);
    const UnitLevel& uh = w.e.units.level(true, below);
    const UnitLevel& uv = w.e.units.level(false, below);
    const std::uint32_t ph = unit_count(w.e, true, level, ctx), pv = unit_count(w.e, false, level, ctx);

    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const bool parallel = deals.size() >= 2 && (level == 0 || !in_task);
    // Values of every card's streets (one card's at a time when sequential),
    // taken before any task runs so that tasks write only into this frame.
    const std::size_t slots = parallel ? deals.size() : 1;
    std::vector<std::uint64_t> offset(slots + 1, 0);
    for (std::size_t k = 0; k < slots; ++k)
        offset[k + 1] = offset[k] + m * (uh.count(deals[k].ctx) + uv.count(deals[k].ctx));
    double* values = parallel ? scratch_take_uninit(arena, offset[slots]).data() : nullptr;

    auto play = [&](std::size_t k, double* out, bool task) {
        const Deal& deal = deals[k];
        ScratchArena& a = thread_scratch_arena();
        const ScratchMark m2 = scratch_mark(a);
        const std::uint32_t nh = uh.count(deal.ctx), nv = uv.count(deal.ctx);
        Entry* entries = take_records<Entry>(a, m);
        std::size_t count = 0;
        for (std::size_t j = 0; j < m; ++j) {
            const NodeState& p = *states[j];
            std::span<double> rh = scratch_take_uninit(a, nh), rv = scratch_take_uninit(a, nv);
            gather_reach(uh, deal.ctx, std::span<const double>(p.rh, ph), rh);
            gather_reach(uv, deal.ctx, std::span<const double>(p.rv, pv), rv);
            const std::uint64_t child = std::get<Chance>(nodes[chance_nodes[j]]).children[deal.ordinal];
            double* vh = out + j * (nh + nv);
            const Entry entry{child, rh.data(), rv.data(), negligible(rh.data(), nh), negligible(rv.data(), nv),
                              vh, vh + nh};
            if (entry.idle_h && entry.idle_v) {
                std::fill(vh, vh + nh + nv, 0.0);
                continue;
            }
            entries[count++] = entry;
        }
        run_street(w, below, deal.ctx, std::span<const Entry>(entries, count), task);
        scratch_reset(a, m2);
    };
    auto add = [&](std::size_t k, const double* out) {
        const Deal& deal = deals[k];
        const std::uint32_t nh = uh.count(deal.ctx), nv = uv.count(deal.ctx);
        for (std::size_t j = 0; j < m; ++j) {
            const double* vh = out + j * (nh + nv);
            scatter_values(uh, deal.ctx, std::span<const double>(vh, nh), deal.weight,
                           std::span<double>(states[j]->vh, ph));
            scatter_values(uv, deal.ctx, std::span<const double>(vh + nh, nv), deal.weight,
                           std::span<double>(states[j]->vv, pv));
        }
    };
    if (parallel) {
        parallel_for(0, deals.size(), [&](std::size_t k) { play(k, values + offset[k], true); });
        for (std::size_t k = 0; k < deals.size(); ++k) add(k, values + offset[k]);
    } else {
        std::uint64_t most = 0;
        for (const Deal& d : deals) most = std::max<std::uint64_t>(most, m * (uh.count(d.ctx) + uv.count(d.ctx)));
        double* out = scratch_take_uninit(arena, most).data();
        for (std::size_t k = 0; k < deals.size(); ++k) {
            play(k, out, in_task);
            add(k, out);
        }
    }
    scratch_reset(arena, mark);
}

// The terminals of one street on one board: as lanes of one pass where the
// lanes apply, else one by one.
void street_terminals(const Walk& w, std::uint8_t level, std::uint64_t ctx, std::span<const std::uint64_t> nodes,
                      std::span<NodeState* const> states, std::uint32_t nh, std::uint32_t nv) {
    const auto& tree = w.e.shapes.tree.nodes;
    const bool last = level + 1 == w.e.deals.levels;
    const bool lanes = terminal_lanes_apply(w.e, level);
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    TerminalLane* showdowns = take_records<TerminalLane>(arena, nodes.size());
    TerminalLane* folds = take_records<TerminalLane>(arena, nodes.size());
    std::size_t ns = 0, nf = 0;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const TreeNode& tn = tree[nodes[k]];
        const NodeState& s = *states[k];
        const bool showdown = std::holds_alternative<Showdown>(tn);
        if (lanes && (last || !showdown)) {
            (showdown ? showdowns[ns++] : folds[nf++]) = terminal_lane(tn, s.rh, s.rv, s.vh, s.vv);
        } else {
            terminal_values(w.e, tn, At{nodes[k], level, ctx}, std::span<const double>(s.rh, nh),
                            std::span<const double>(s.rv, nv), std::span<double>(s.vh, nh),
                            std::span<double>(s.vv, nv));
        }
    }
    showdown_lanes(w.e, ctx, std::span<const TerminalLane>(showdowns, ns));
    fold_lanes(w.e, level, ctx, std::span<const TerminalLane>(folds, nf));
    scratch_reset(arena, mark);
}

// Asks for the bucket regrets of a decision node a few steps ahead of the
// walk's own reads: each row is a short run in memory the hardware cannot
// foresee, and the walk waits on them otherwise.
constexpr std::size_t kAhead = 8;

void prefetch_rows(const Walk& w, std::uint8_t level, std::uint64_t ctx, std::uint64_t node) {
    const TreeNode& tn = w.e.shapes.tree.nodes[node];
    if (!has_table_rows(tn)) return;
    const auto& d = std::get<Decision>(tn);
    const bool hero = d.to_act == Player::Hero;
    const BucketRows rows = warm_start_rows(w.e, w.tables, hero, level, node, ctx);
    const std::uint32_t n = w.e.units.level(hero, level).count(ctx);
    for (std::size_t a = 0; a < d.edges.size(); ++a) {
        const char* p = reinterpret_cast<const char*>(rows.regrets + a * rows.stride);
        for (std::size_t b = 0; b < n * sizeof(float); b += 64) _mm_prefetch(p + b, _MM_HINT_T0);
    }
}

// One street below its roots on one board (see the header), in rounds: a
// round enters every node it can, top down; evaluates the terminals entered;
// runs the next street below the Chance nodes entered; and leaves, bottom
// up, every entered decision whose children are all done. A node's later
// visit is entered only once its earlier one is done, so it sees the regrets
// that one left; with no node visited twice there is one round.
void run_street(const Walk& w, std::uint8_t level, std::uint64_t ctx, std::span<const Entry> entries, bool in_task) {
    if (entries.empty()) return;
    const auto& nodes = w.e.shapes.tree.nodes;
    const std::uint32_t nh = unit_count(w.e, true, level, ctx), nv = unit_count(w.e, false, level, ctx);
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    std::size_t total = 0;
    for (const Entry& en : entries) total += w.plan.programs[w.plan.program[en.node]].steps.size();
    NodeState* st = take_records<NodeState>(arena, total);
    enum : std::uint8_t { kWaiting = 0, kEntered = 1, kDone = 2 };
    std::uint8_t* status = take_records<std::uint8_t>(arena, total);
    std::fill(status, status + total, kWaiting);
    std::uint64_t* chance_nodes = take_records<std::uint64_t>(arena, total);
    NodeState** chance_states = take_records<NodeState*>(arena, total);
    std::uint32_t* chance_steps = take_records<std::uint32_t>(arena, total);
    std::uint64_t* terminal_nodes = take_records<std::uint64_t>(arena, total);
    NodeState** terminal_states = take_records<NodeState*>(arena, total);
    std::uint32_t* terminal_steps = take_records<std::uint32_t>(arena, total);
    const double* weight_h = board_weights(w, true, level, ctx, arena);
    const double* weight_v = board_weights(w, false, level, ctx, arena);

    std::size_t done = 0;
    while (done < total) {
        std::size_t chances = 0, terminals = 0;
        std::size_t base = 0;
        for (const Entry& en : entries) {
            const StreetProgram& prog = w.plan.programs[w.plan.program[en.node]];
            for (std::size_t i = 0; i < prog.steps.size(); ++i) {
                if (i + kAhead < prog.steps.size()) prefetch_rows(w, level, ctx, prog.steps[i + kAhead].node);
                const std::size_t at = base + i;
                if (status[at] != kWaiting) continue;
                const StreetProgram::Step& step = prog.steps[i];
                NodeState& s = st[at];
                if (step.parent < 0) {
                    s.rh = en.rh;
                    s.rv = en.rv;
                    s.idle_h = en.idle_h;
                    s.idle_v = en.idle_v;
                    s.vh = en.vh;
                    s.vv = en.vv;
                    s.sigma = nullptr;
                    s.live = true;
                } else {
                    const std::size_t pa = base + static_cast<std::size_t>(step.parent);
                    if (status[pa] == kWaiting) continue;
                    const NodeState& p = st[pa];
                    if (!p.live) {
                        // Its place in the parent's rows was never made.
                        s.live = false;
                        status[at] = kDone;
                        ++done;
                        continue;
                    }
                    const auto& d = std::get<Decision>(nodes[prog.steps[static_cast<std::size_t>(step.parent)].node]);
                    if (d.edges.size() == 1) {
                        // The only action: the child stands in the node's place.
                        s = p;
                        s.sigma = nullptr;
                    } else {
                        child_state(d, nh, nv, p, step.edge, s);
                        if (!s.live) {
                            status[at] = kDone;
                            ++done;
                            continue;
                        }
                    }
                }
                if (step.earlier >= 0 && status[base + static_cast<std::size_t>(step.earlier)] != kDone) continue;
                if ((s.idle_h && s.idle_v) || solve_cancel_requested.load(std::memory_order_relaxed)) {
                    skip(s, nh, nv);
                    status[at] = kDone;
                    ++done;
                    continue;
                }
                status[at] = kEntered;
                const TreeNode& tn = nodes[step.node];
                if (const auto* d = std::get_if<Decision>(&tn)) {
                    if (d->edges.size() > 1) enter_decision(w, level, ctx, step.node, *d, nh, nv, s, arena);
                } else if (std::holds_alternative<Chance>(tn)) {
                    // Its values are sums over the cards dealt.
                    std::fill(s.vh, s.vh + nh, 0.0);
                    std::fill(s.vv, s.vv + nv, 0.0);
                    chance_nodes[chances] = step.node;
                    chance_states[chances] = &s;
                    chance_steps[chances] = static_cast<std::uint32_t>(at);
                    ++chances;
                } else {
                    terminal_nodes[terminals] = step.node;
                    terminal_states[terminals] = &s;
                    terminal_steps[terminals] = static_cast<std::uint32_t>(at);
                    ++terminals;
                }
            }
            base += prog.steps.size();
        }

        street_terminals(w, level, ctx, std::span<const std::uint64_t>(terminal_nodes, terminals),
                         std::span<NodeState* const>(terminal_states, terminals), nh, nv);
        deal_street(w, level, ctx, std::span<const std::uint64_t>(chance_nodes, chances),
                    std::span<NodeState* const>(chance_states, chances), in_task);
        for (std::size_t k = 0; k < terminals; ++k) status[terminal_steps[k]] = kDone;
        for (std::size_t k = 0; k < chances; ++k) status[chance_steps[k]] = kDone;
        done += terminals + chances;

        // Up: values and regret updates, children before parents.
        base = 0;
        for (const Entry& en : entries) {
            const StreetProgram& prog = w.plan.programs[w.plan.program[en.node]];
            for (std::size_t i = prog.steps.size(); i-- > 0;) {
                if (i >= kAhead) prefetch_rows(w, level, ctx, prog.steps[i - kAhead].node);
                const std::size_t at = base + i;
                if (status[at] != kEntered) continue;
                const StreetProgram::Step& step = prog.steps[i];
                // Below a root with no node visited twice everything is
                // entered in the first round, so every entered decision's
                // children are done when the way up reaches it.
                bool ready = true;
                for (std::uint32_t c = 0; c < step.children && ready && prog.merged; ++c)
                    ready = status[base + prog.child[step.first_child + c]] == kDone;
                if (!ready) continue;
                const NodeState& s = st[at];
                if (s.sigma != nullptr)
                    leave_decision(w, level, ctx, step.node, std::get<Decision>(nodes[step.node]), nh, nv, s,
                                   weight_h, weight_v);
                status[at] = kDone;
                ++done;
            }
            base += prog.steps.size();
        }
    }
    scratch_reset(arena, mark);
}

// The visits a walk makes from `root` down to the street's terminals and
// Chance nodes, in the order it makes them.
StreetProgram street_program(const std::vector<TreeNode>& nodes, std::uint64_t root) {
    StreetProgram p;
    std::unordered_map<std::uint64_t, std::int32_t> last;
    std::vector<StreetProgram::Step> stack{{root, -1, 0, -1, 0, 0}};
    while (!stack.empty()) {
        StreetProgram::Step s = stack.back();
        stack.pop_back();
        const std::int32_t at = static_cast<std::int32_t>(p.steps.size());
        const auto seen = last.find(s.node);
        s.earlier = seen == last.end() ? -1 : seen->second;
        p.merged = p.merged || s.earlier >= 0;
        last[s.node] = at;
        p.steps.push_back(s);
        if (const auto* d = std::get_if<Decision>(&nodes[s.node])) {
            for (std::size_t a = d->edges.size(); a-- > 0;)
                stack.push_back({d->edges[a].child, at, static_cast<std::uint32_t>(a), -1, 0, 0});
        }
    }
    std::vector<std::vector<std::uint32_t>> children(p.steps.size());
    for (std::size_t i = 1; i < p.steps.size(); ++i)
        children[static_cast<std::size_t>(p.steps[i].parent)].push_back(static_cast<std::uint32_t>(i));
    for (std::size_t i = 0; i < p.steps.size(); ++i) {
        p.steps[i].first_child = static_cast<std::uint32_t>(p.child.size());
        p.steps[i].children = static_cast<std::uint32_t>(children[i].size());
        p.child.insert(p.child.end(), children[i].begin(), children[i].end());
    }
    return p;
}

}  // namespace

WarmStartPlan warm_start_plan(const ShapeTree& shapes) {
    const auto& nodes = shapes.tree.nodes;
    WarmStartPlan plan;
    plan.program.assign(nodes.size(), WarmStartPlan::kNone);
    std::vector<std::uint64_t> roots{shapes.tree.root};
    for (const TreeNode& t : nodes)
        if (const auto* c = std::get_if<Chance>(&t)) roots.insert(roots.end(), c->children.begin(), c->children.end());
    for (std::uint64_t root : roots) {
        if (plan.program[root] != WarmStartPlan::kNone) continue;
        plan.program[root] = static_cast<std::uint32_t>(plan.programs.size());
        plan.programs.push_back(street_program(nodes, root));
    }
    return plan;
}

void expand_bucket_regrets(const Engine& e, CfrTables& tables) {
    const DealContexts& d = e.deals;
    const ShapeTree& shapes = e.shapes;
    std::vector<std::uint64_t> nodes;
    for (std::uint64_t n = 0; n < shapes.tree.nodes.size(); ++n)
        if (has_table_rows(shapes.tree.nodes[n])) nodes.push_back(n);
    auto hero_of = [&](std::uint64_t node) { return std::get<Decision>(shapes.tree.nodes[node]).to_act == Player::Hero; };
    for (std::uint8_t l = 0; l < shapes.levels; ++l) {
        const std::vector<std::uint32_t>& rep = e.units.class_rep[l];
        const bool packed = tables.narrow[l];
        if (!packed && !rep.empty()) {
            // Bucket rows that live in combo rows: a class member takes its
            // representative's before any row is expanded in place.
            parallel_for(0, d.contexts(l), [&](std::size_t ctx) {
                if (rep[ctx] == ctx) return;
                for (std::uint64_t node : nodes) {
                    if (shapes.level[node] != l) continue;
                    const bool hero = hero_of(node);
                    const BucketRows from = warm_start_rows(e, tables, hero, l, node, rep[ctx]);
                    const BucketRows to = warm_start_rows(e, tables, hero, l, node, ctx);
                    const std::uint32_t nb = e.units.level(hero, l).count(ctx);
                    for (std::uint64_t a = 0; a < std::get<Decision>(shapes.tree.nodes[node]).edges.size(); ++a)
                        std::copy_n(from.regrets + a * from.stride, nb, to.regrets + a * to.stride);
                }
            });
        }
        parallel_for(0, d.contexts(l), [&](std::size_t ctx) {
            const std::uint64_t from = packed && !rep.empty() ? rep[ctx] : ctx;
            std::vector<float> row;
            for (std::uint64_t node : nodes) {
                if (shapes.level[node] != l) continue;
                const bool hero = hero_of(node);
                const UnitLevel& units = e.units.level(hero, l);
                const BucketRows b = warm_start_rows(e, tables, hero, l, node, from);
                const TableRows c = table_rows(shapes, d, node, ctx);
                float* regrets = tables.side(hero).regret[l].data() + c.offset;
                const std::uint32_t nb = units.count(from);
                const std::uint16_t* unit = units.unit_of_combo.data() + d.live(hero, l).offset(ctx);
                for (std::uint32_t a = 0; a < c.actions; ++a) {
                    // Read whole before it is written: the bucket row may
                    // be the combo row's first entries.
                    row.assign(b.regrets + std::uint64_t{a} * b.stride, b.regrets + std::uint64_t{a} * b.stride + nb);
                    float* out = regrets + std::uint64_t{a} * c.stride;
                    for (std::uint32_t k = 0; k < c.stride; ++k) out[k] = row[unit[k]];
                }
            }
        });
    }
}

void warm_start_iteration(const Engine& e, const WarmStartPlan& plan, CfrTables& tables) {
    const std::span<const double> rh = root_reach(e, true);
    const std::span<const double> rv = root_reach(e, false);
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    const std::uint32_t nh = static_cast<std::uint32_t>(rh.size()), nv = static_cast<std::uint32_t>(rv.size());
    const Entry root{e.shapes.tree.root, rh.data(), rv.data(), negligible(rh.data(), nh), negligible(rv.data(), nv),
                     scratch_take(arena, nh).data(), scratch_take(arena, nv).data()};
    if (!(root.idle_h && root.idle_v))
        run_street(Walk{e, plan, tables}, 0, 0, std::span<const Entry>(&root, 1), false);
    scratch_reset(arena, mark);
}

}  // namespace tevlo
