/*
 * Walks the multi-street game tree once for both players together, carrying each player's reach
 * vector down and returning each one's counterfactual value per combo. A decision node takes its
 * strategy from regret matching, walks each action, combines the action values, then updates its
 * regrets and, after the warmup, its strategy sums. A chance node switches to the dealt card's
 * equity matrix, adds up its children's values and scales them; a terminal pays from equity and
 * overlap products formed on the GPU or the processor. Walk holds what a root call fixes, Lane one
 * thread's arena and counters.
 */
#include "flop/cfr_traverse.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "common/solve_control.h"
#include "common/worker_pool.h"
#include "flop/cfr_kernels.h"
#include "flop/deal_matrices.h"
#include "flop/eval_walk.h"
#include "flop/traversal_counters.h"

namespace tevlo {
namespace {

// A reach summing below this counts as none, for pruning whole nodes and single actions.
constexpr double kNegligibleReach = 1e-7;
// A river-dealing node fans out only for this many visited children and
// combo pairs; a turn-dealing node for more than two children.
constexpr std::size_t kRiverFanOutChildren = 8;
constexpr std::uint64_t kRiverFanOutPairs = 2048;
// With block sampling, a chance node of more than this many children visits at most this many per
// iteration.
constexpr std::uint64_t kChanceBlock = 8;

using Clock = std::chrono::steady_clock;

std::uint64_t nanos_since(Clock::time_point start) {
    const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    // A negative clock difference reads as 0.
    return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

// What stays fixed for a whole root call.
struct Walk {
    const std::vector<TreeNode>& nodes;
    std::span<const EquityMatrix> runouts;
    std::uint64_t stride;
    std::span<const EquityMatrix> turns;
    CfrStorage& st;
    // Iteration number: it picks the sampled chance block and weights the strategy sums.
    std::uint64_t t;
    // Strategy sums are added only on iterations after this one.
    std::uint64_t warmup;
    bool block_mccfr;
    // Row counts of hero and villain; every reach and value vector has this length.
    std::uint64_t h;
    std::uint64_t v;
    const GpuContext* gpu;
    const GpuMatrixSet* gpu_matrices;
};

// What belongs to one thread of the walk: its arena and its counter tally.
struct Lane {
    ScratchArena& arena;
    CounterTally tally;
};

// Adds left to right, so the same reach always gives the same sum and the same prune decision.
double sum_in_order(std::span<const double> x) {
    double s = 0.0;
    for (double e : x) s += e;
    return s;
}

void walk(const Walk& w, Lane& lane, std::uint64_t node, std::span<const double> rh,
          std::span<const double> rv, std::span<double> vh, std::span<double> vv, const EquityMatrix& m,
          const RunoutContext& ctx);

[[noreturn]] void table_fault(std::uint64_t node, const char* what) {
    throw std::invalid_argument(fmt::format("cfr_traverse: node {}: {}", node, what));
}

void terminal(const Walk& w, Lane& lane, const TreeNode& tn, std::span<const double> rh,
              std::span<const double> rv, std::span<double> vh, std::span<double> vv,
              const EquityMatrix& m, const RunoutContext& ctx) {
    const Clock::time_point start = Clock::now();
    // Everything taken from the arena here is given back at the end.
    const ScratchMark mark = scratch_mark(lane.arena);
    const auto* sd = std::get_if<Showdown>(&tn);
    // A fold pays by the overlap sums alone, so its equity sums are not formed.
    // The kernels overwrite every entry of their outputs.
    std::span<double> eh = sd ? scratch_take_uninit(lane.arena, w.h) : std::span<double>{};
    std::span<double> ev = sd ? scratch_take_uninit(lane.arena, w.v) : std::span<double>{};
    std::span<double> oh = scratch_take_uninit(lane.arena, w.h);
    std::span<double> ov = scratch_take_uninit(lane.arena, w.v);

    // A failed dispatch leaves the products to the processor kernels.
    const GpuMatrix* g = w.gpu != nullptr && w.gpu_matrices != nullptr && w.h * w.v > kGpuDispatchThreshold
                             ? gpu_matrix_at(*w.gpu_matrices, ctx.turn_index, ctx.river_index, w.stride)
                             : nullptr;
    // Both sides must succeed on the GPU; if the villain side fails, the processor branch
    // recomputes all four outputs, the hero side's included.
    if (g != nullptr && gpu_dual_dot(*w.gpu, g->hero_rows, rv, eh, oh) &&
        gpu_dual_dot(*w.gpu, g->villain_rows, rh, ev, ov)) {
        lane.tally.gpu += 1;
    } else {
        const TerminalEngine engine = cpu_engine(m);
        hero_side_products(m, engine, rv, eh, oh);
        villain_side_products(m, engine, rh, ev, ov);
        (engine == TerminalEngine::Dense ? lane.tally.dense : lane.tally.cpu) += 1;
    }

    if (sd != nullptr) {
        // Pot times the equity sum minus the stake times the overlap sum: pot 10, hero stake 5, eh
        // 0.6 and oh 1 give 1.
        for (std::size_t i = 0; i < w.h; ++i) vh[i] = sd->pot * eh[i] - sd->hero_invested * oh[i];
        // The villain's share is ov - ev: with ov 1, ev 0.6, pot 10 and stake 5 the value is 4 - 5
        // = -1.
        for (std::size_t j = 0; j < w.v; ++j)
            vv[j] = sd->pot * (ov[j] - ev[j]) - sd->villain_invested * ov[j];
    } else {
        const auto& fw = std::get<FoldWin>(tn);
        // The winner gets the pot less his stake, the loser loses his stake: pot 10 with stakes 6
        // and 4 won by the villain gives -6 to the hero and 6 to the villain.
        const double uh = fw.winner == Player::Hero ? fw.pot - fw.hero_invested : -fw.hero_invested;
        const double uv = fw.winner == Player::Villain ? fw.pot - fw.villain_invested : -fw.villain_invested;
        for (std::size_t i = 0; i < w.h; ++i) vh[i] = uh * oh[i];
        for (std::size_t j = 0; j < w.v; ++j) vv[j] = uv * ov[j];
    }
    scratch_reset(lane.arena, mark);
    lane.tally.terminal_ns += nanos_since(start);
    lane.tally.terminal_calls += 1;
}

// other_idle: the opponent's reach at the node is negligible (or he has no
// combos).
void decision(const Walk& w, Lane& lane, std::uint64_t node, const Decision& d,
              std::span<const double> rh, std::span<const double> rv, std::span<double> vh,
              std::span<double> vv, const EquityMatrix& m, const RunoutContext& ctx, bool other_idle) {
    // The children's time is subtracted at the end, so decision_ns counts this node's own work
    // only.
    const Clock::time_point start = Clock::now();
    std::uint64_t child_ns = 0;
    const ScratchMark mark = scratch_mark(lane.arena);
    const std::size_t na = d.edges.size();
    std::span<double> rows_h = scratch_take(lane.arena, na * w.h);
    std::span<double> rows_v = scratch_take(lane.arena, na * w.v);

    const bool hero = d.to_act == Player::Hero;
    const NodeSlot& slot = w.st.slots[node];
    // Regrets, strategy and updates run only when the slot belongs to the player to act; otherwise
    // nothing is written to vh or vv.
    if (slot.kind == (hero ? kSlotHero : kSlotVillain)) {
        const std::size_t n = hero ? w.h : w.v;
        std::vector<float>& regret_table = hero ? w.st.hero_regret_sum : w.st.villain_regret_sum;
        std::vector<double>& sum_table = hero ? w.st.hero_strategy_sum : w.st.villain_strategy_sum;
        std::vector<double>& den_table = hero ? w.st.hero_den : w.st.villain_den;
        // The slot must match the edge count and fit inside the tables before the regret span is
        // formed.
        if (slot.n_actions != na) table_fault(node, "slot action count differs from the edge count");
        if (slot.offset + na * n > regret_table.size() || slot.den_offset + n > den_table.size())
            table_fault(node, "slot lies outside the tables");
        // Action a's row of n combos starts at a * n.
        const std::span<float> regrets(regret_table.data() + slot.offset, na * n);

        std::span<float> sigma = scratch_take_f32(lane.arena, na * n);
        // The strategy comes from the regrets as they stand before this node's update.
        regret_matching(regrets, sigma, n, na);

        const std::span<const double> own_reach = hero ? rh : rv;
        std::span<double> child_reach = scratch_take_uninit(lane.arena, n);
        for (std::size_t a = 0; a < na; ++a) {
            double reach_sum = 0.0;
            for (std::size_t c = 0; c < n; ++c) {
                // Only the acting player's reach is scaled by the action probability; the
                // opponent's passes down unchanged.
                child_reach[c] = static_cast<double>(sigma[a * n + c]) * own_reach[c];
                reach_sum += child_reach[c];
            }
            // The acting player's regret for an action needs the action's
            // counterfactual values, which are weighted by the opponent's
            // reach, not his own: an action he has stopped playing is still
            // walked. Only when the opponent's reach is negligible too is
            // there nothing to learn below it.
            if (n == 0 || (reach_sum < kNegligibleReach && other_idle)) {
                (hero ? lane.tally.act_pruned_h : lane.tally.act_pruned_v) += 1;
                continue;
            }
            const std::uint64_t child = d.edges[a].child;
            const Clock::time_point child_start = Clock::now();
            // The child's values land in action a's rows of rows_h and rows_v.
            walk(w, lane, child, hero ? std::span<const double>(child_reach) : rh,
                 hero ? rv : std::span<const double>(child_reach), rows_h.subspan(a * w.h, w.h),
                 rows_v.subspan(a * w.v, w.v), m, ctx);
            child_ns += nanos_since(child_start);
        }

        std::span<double> own_values = hero ? vh : vv;
        std::span<const double> own_rows = hero ? rows_h : rows_v;
        // The acting player's value is the strategy-weighted sum of his action rows; the
        // opponent's is the plain sum, since the acting player's strategy is already in the reach
        // each child received.
        strategy_weighted_sum(sigma, own_rows, own_values, n, na);
        if (hero) action_sum(rows_v, vv, w.v, na);
        else action_sum(rows_h, vh, w.h, na);

        const std::vector<double>& weights = hero ? m.hero_weights : m.villain_weights;
        // Each action's regret row is updated from its action value and the node value, with the
        // matrix's weights for the acting player.
        for (std::size_t a = 0; a < na; ++a)
            regret_update_row(regrets.subspan(a * n, n), weights, own_rows.subspan(a * n, n), own_values);

        // Strategy sums and dens are added only after the warmup, weighted by the iteration number
        // and the acting player's own reach.
        if (w.t > w.warmup)
            accumulate_strategy(std::span<double>(sum_table.data() + slot.offset, na * n),
                                std::span<double>(den_table.data() + slot.den_offset, n), sigma, own_reach,
                                static_cast<double>(w.t), n, na);
    }
    scratch_reset(lane.arena, mark);
    const std::uint64_t total = nanos_since(start);
    // Clamped at 0 when the children's measured time exceeds the total.
    lane.tally.decision_ns += total > child_ns ? total - child_ns : 0;
    lane.tally.decision_calls += 1;
}

void add_into(std::span<double> sum, std::span<const double> x) {
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += x[i];
}

void chance(const Walk& w, Lane& lane, const Chance& c, std::span<const double> rh,
            std::span<const double> rv, std::span<double> vh, std::span<double> vv, const EquityMatrix& m,
            const RunoutContext& ctx) {
    // No turn index yet means this node deals the turn; otherwise it deals the river.
    const bool deals_turn = !ctx.turn_index.has_value();
    const std::vector<std::uint64_t> visit = visited_chance_children(c.children.size(), w.t, w.block_mccfr);
    const std::size_t k = visit.size();

    // Sets the child's turn index (clearing the river index) or its river index, and returns the
    // matrix for the dealt card.
    auto child_board = [&](std::uint64_t pos, RunoutContext& child_ctx) -> const EquityMatrix& {
        if (deals_turn) {
            child_ctx.turn_index = pos;
            child_ctx.river_index.reset();
            return first_card_matrix(w.turns, pos, m);
        }
        child_ctx.river_index = pos;
        return runout_matrix(w.runouts, w.stride, *ctx.turn_index, pos, m);
    };

    // The children's values are added in, so the outputs start at zero.
    std::fill(vh.begin(), vh.end(), 0.0);
    std::fill(vv.begin(), vv.end(), 0.0);
    // A turn node fans out above two children; a river node only outside a parallel task, with at
    // least 8 children and 2048 combo pairs.
    const bool parallel = deals_turn ? k > 2
                                     : !ctx.in_parallel_task && k >= kRiverFanOutChildren &&
                                           w.h * w.v >= kRiverFanOutPairs;
    if (parallel) {
        std::vector<std::vector<double>> out_h(k), out_v(k);
        parallel_for(0, k, [&](std::size_t i) {
            RunoutContext child_ctx = ctx;
            // Turn children mark themselves parallel so the river nodes below them do not fan out
            // again.
            if (deals_turn) child_ctx.in_parallel_task = true;
            const EquityMatrix& board = child_board(visit[i], child_ctx);
            // Each task has its own arena and tally; the tally goes to the shared counters when
            // the task ends.
            PooledScratchArena arena;
            Lane task{arena.arena, {}};
            out_h[i].assign(w.h, 0.0);
            out_v[i].assign(w.v, 0.0);
            walk(w, task, c.children[visit[i]], rh, rv, out_h[i], out_v[i], board, child_ctx);
            add_to_traversal_counters(task.tally);
        });
        // Summed in child order after all tasks end, the same order as the sequential loop, so
        // both paths add the children alike.
        for (std::size_t i = 0; i < k; ++i) {
            add_into(vh, out_h[i]);
            add_into(vv, out_v[i]);
        }
    } else {
        for (std::uint64_t pos : visit) {
            RunoutContext child_ctx = ctx;
            // Sequential turn children are marked not parallel, so river nodes below them may
            // still fan out.
            if (deals_turn) child_ctx.in_parallel_task = false;
            const EquityMatrix& board = child_board(pos, child_ctx);
            const ScratchMark mark = scratch_mark(lane.arena);
            std::span<double> ch = scratch_take(lane.arena, w.h);
            std::span<double> cv = scratch_take(lane.arena, w.v);
            walk(w, lane, c.children[pos], rh, rv, ch, cv, board, child_ctx);
            add_into(vh, ch);
            add_into(vv, cv);
            scratch_reset(lane.arena, mark);
        }
    }
    // Each card weighs its probability given both hands; a sampled block
    // stands for the L blocks of its cycle.
    const std::size_t n = c.children.size();
    // Example: 46 cards with block sampling make 6 blocks, so the visited cards' sum is multiplied
    // by 6 over chance_divisor; without sampling the factor is 1.
    const double blocks = w.block_mccfr && n > kChanceBlock ? static_cast<double>((n + kChanceBlock - 1) / kChanceBlock) : 1.0;
    // Nothing visited gives all-zero values.
    const double scale = k == 0 ? 0.0 : blocks / chance_divisor(n, !deals_turn);
    for (double& x : vh) x *= scale;
    for (double& x : vv) x *= scale;
}

void walk(const Walk& w, Lane& lane, std::uint64_t node, std::span<const double> rh,
          std::span<const double> rv, std::span<double> vh, std::span<double> vv, const EquityMatrix& m,
          const RunoutContext& ctx) {
    // A side with no combos or negligible reach is idle.
    const bool hero_idle = w.h == 0 || sum_in_order(rh) < kNegligibleReach;
    const bool villain_idle = w.v == 0 || sum_in_order(rv) < kNegligibleReach;
    // Both idle: the node counts as pruned and vh and vv are left as they are.
    if (hero_idle && villain_idle) {
        lane.tally.pruned += 1;
        return;
    }
    // A cancel request returns at once, leaving the values unwritten, so the walk winds down
    // without throwing.
    if (solve_cancel_requested.load(std::memory_order_relaxed)) return;
    if (node >= w.nodes.size()) table_fault(node, "child index outside the tree");

    const TreeNode& tn = w.nodes[node];
    if (const auto* d = std::get_if<Decision>(&tn)) {
        // other_idle is the opponent's flag: villain_idle at a hero decision, hero_idle at a
        // villain one.
        decision(w, lane, node, *d, rh, rv, vh, vv, m, ctx, d->to_act == Player::Hero ? villain_idle : hero_idle);
    } else if (const auto* c = std::get_if<Chance>(&tn)) {
        chance(w, lane, *c, rh, rv, vh, vv, m, ctx);
    } else {
        terminal(w, lane, tn, rh, rv, vh, vv, m, ctx);
    }
}

}  // namespace

// Takes offset, offset + stride, and so on for block_size steps, dropping any index at or past
// child_count.
std::vector<std::uint64_t> sampled_runout_indices(std::uint64_t offset, std::uint64_t stride,
                                                  std::uint64_t block_size, std::uint64_t child_count) {
    std::vector<std::uint64_t> out;
    out.reserve(block_size);
    for (std::uint64_t j = 0; j < block_size; ++j) {
        const std::uint64_t x = offset + j * stride;
        if (x < child_count) out.push_back(x);
    }
    return out;
}

std::vector<std::uint64_t> visited_chance_children(std::uint64_t child_count, std::uint64_t t,
                                                   bool block_mccfr) {
    // The children split into ceil(n / 8) interleaved blocks and iteration t takes block t %
    // stride: for 46 children and t = 5 that is 5, 11, ..., 41, seven cards, since 47 is past the
    // end.
    if (block_mccfr && child_count > kChanceBlock) {
        const std::uint64_t stride = (child_count + kChanceBlock - 1) / kChanceBlock;
        return sampled_runout_indices(t % stride, stride, kChanceBlock, child_count);
    }
    // Otherwise every child, in order.
    std::vector<std::uint64_t> all(child_count);
    for (std::uint64_t i = 0; i < child_count; ++i) all[i] = i;
    return all;
}

void cfr_traverse(std::uint64_t node, const GameTree& tree, std::span<const double> hero_reach,
                  std::span<const double> villain_reach, std::span<double> hero_values,
                  std::span<double> villain_values, std::span<const EquityMatrix> runout_matrices,
                  std::uint64_t rivers_per_turn, const EquityMatrix& matrix,
                  std::span<const EquityMatrix> turn_matrices, CfrStorage& storage, std::uint64_t t,
                  std::uint64_t warmup, RunoutContext context, bool block_mccfr, ScratchArena& arena,
                  const GpuContext* gpu, const GpuMatrixSet* gpu_matrices) {
    check_storage_fits("cfr_traverse", storage, tree.nodes.size());
    check_walk_shapes("cfr_traverse", storage, matrix, turn_matrices, runout_matrices);
    const std::uint64_t h = storage.n_hero, v = storage.n_villain;
    // Every reach and value vector must match the storage's row counts, or std::invalid_argument
    // is thrown.
    if (hero_reach.size() != h || villain_reach.size() != v || hero_values.size() != h ||
        villain_values.size() != v)
        throw std::invalid_argument(
            fmt::format("cfr_traverse: reach and value vectors must hold {} hero and {} villain entries", h, v));
    const Walk w{tree.nodes, runout_matrices, rivers_per_turn, turn_matrices, storage, t, warmup,
                 block_mccfr, h, v, gpu, gpu_matrices};
    // The root call walks on the caller's arena in one lane; its tally goes to the shared counters
    // at the end.
    Lane lane{arena, {}};
    walk(w, lane, node, hero_reach, villain_reach, hero_values, villain_values, matrix, context);
    add_to_traversal_counters(lane.tally);
}

}  // namespace tevlo
