/*
 * Computes best-response values on the flop game tree: one player takes his best action per combo
 * while the other plays his average strategy, in a recursive walk over decision, chance and
 * terminal nodes with per-combo value lists held in a scratch arena. flop_best_response_hero and
 * flop_best_response_villain both go through run_best_response, which checks the inputs and starts
 * the walk. flop_exploitability combines the average-strategy EVs with both best responses, each
 * divided by the weight of pairs that can meet, into each player's gain and their sum.
 */
#include "flop/best_response.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "flop/cfr_kernels.h"
#include "flop/eval_walk.h"
#include "flop/strategy_ev.h"

namespace tevlo {
namespace {

// One walk for the responding player `me`; `out` holds his values.
struct Responder {
    bool hero;  // true: the hero best-responds
};

// Declared ahead because the decision and chance handlers below recurse into it.
void br_walk(EvalWalk& w, Responder me, std::uint64_t node, std::span<const double> rh,
             std::span<const double> rv, std::span<double> out, const EquityMatrix& m, DealPosition at);

// At a showdown, the value of responder combo i is the pot times eq[i] less his investment times
// ol[i], with the villain's pot share being ol[i] minus eq[i]. For example, pot 10, each player
// invested 5, eq 0.6, ol 1: the hero gets 6 - 5 = 1 and the villain 4 - 5 = -1.
void br_terminal(EvalWalk& w, Responder me, const TreeNode& tn, std::span<const double> rh,
                 std::span<const double> rv, std::span<double> out, const EquityMatrix& m) {
    const auto* sd = std::get_if<Showdown>(&tn);
    const std::size_t n = out.size();
    // Only a showdown reads eq, so a fold takes no room for it.
    std::span<double> eq = sd ? scratch_take_uninit(w.arena, n) : std::span<double>{};
    std::span<double> ol = scratch_take_uninit(w.arena, n);
    const TerminalEngine engine = cpu_engine(m);
    if (me.hero) hero_side_products(m, engine, rv, eq, ol);
    else villain_side_products(m, engine, rh, eq, ol);
    if (sd != nullptr) {
        const double inv = me.hero ? sd->hero_invested : sd->villain_invested;
        for (std::size_t i = 0; i < n; ++i) {
            // The villain wins the share of the pot the hero does not.
            const double won = me.hero ? sd->pot * eq[i] : sd->pot * (ol[i] - eq[i]);
            out[i] = won - inv * ol[i];
        }
        return;
    }
    const auto& fw = std::get<FoldWin>(tn);
    const Player p = me.hero ? Player::Hero : Player::Villain;
    const double inv = me.hero ? fw.hero_invested : fw.villain_invested;
    // The fold winner gets the pot less his own investment and the loser loses his investment,
    // each times ol[i]; for example, pot 12 with the responder having invested 4 gives +8 if he
    // won and -4 if not.
    const double u = fw.winner == p ? fw.pot - inv : -inv;
    for (std::size_t i = 0; i < n; ++i) out[i] = u * ol[i];
}

void br_decision(EvalWalk& w, Responder me, std::uint64_t node, const Decision& d,
                 std::span<const double> rh, std::span<const double> rv, std::span<double> out,
                 const EquityMatrix& m, DealPosition at) {
    const std::size_t k = d.edges.size();
    const std::size_t n = out.size();
    // True when the node's player is the responder, who then takes, per combo, the best value over
    // his actions.
    const bool mine = (d.to_act == Player::Hero) == me.hero;
    if (mine) {
        // Starting at minus infinity lets the first action's value always replace it in the max.
        std::fill(out.begin(), out.end(), -std::numeric_limits<double>::infinity());
        for (std::size_t a = 0; a < k; ++a) {
            const ScratchMark mark = scratch_mark(w.arena);
            std::span<double> child = scratch_take(w.arena, n);
            br_walk(w, me, d.edges[a].child, rh, rv, child, m, at);
            for (std::size_t i = 0; i < n; ++i)
                if (child[i] > out[i]) out[i] = child[i];
            scratch_reset(w.arena, mark);
        }
        // A decision with no edges would leave minus infinity; non-finite values are set to 0
        // instead.
        for (double& x : out)
            if (!std::isfinite(x)) x = 0.0;
        return;
    }
    // The other player follows his average strategy.
    const bool other_is_hero = !me.hero;
    // The other player's reach is split over his actions by his average-strategy rows, k entries
    // per combo (sigma[c * k + a]); for example, reach 0.5 and sigma 0.3 give a child reach of
    // 0.15. The responder's reach passes down unchanged.
    const std::size_t no = other_is_hero ? w.h : w.v;
    const std::span<const double> other_reach = other_is_hero ? rh : rv;
    const std::span<const double> sigma = strategy_rows_of(w, node, other_is_hero, k);
    // Taken before the per-action mark, so the resets inside the loop leave it in place for every
    // action.
    std::span<double> child_reach = scratch_take(w.arena, no);
    std::fill(out.begin(), out.end(), 0.0);
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t c = 0; c < no; ++c) child_reach[c] = other_reach[c] * sigma[c * k + a];
        const ScratchMark mark = scratch_mark(w.arena);
        std::span<double> child = scratch_take(w.arena, n);
        br_walk(w, me, d.edges[a].child, other_is_hero ? std::span<const double>(child_reach) : rh,
                other_is_hero ? rv : std::span<const double>(child_reach), child, m, at);
        // Summed, not averaged: the child reaches already carry the other player's action weights.
        for (std::size_t i = 0; i < n; ++i) out[i] += child[i];
        scratch_reset(w.arena, mark);
    }
}

// Adds up the responder's values over each dealt card, walking each child with the board and
// child_at that chance_child_board gives. It then hands the sum to scale_by_child_count with the
// child count and whether the first card was already dealt.
void br_chance(EvalWalk& w, Responder me, const Chance& ch, std::span<const double> rh,
               std::span<const double> rv, std::span<double> out, const EquityMatrix& m, DealPosition at) {
    std::fill(out.begin(), out.end(), 0.0);
    const std::size_t n = ch.children.size();
    for (std::size_t c = 0; c < n; ++c) {
        DealPosition child_at;
        const EquityMatrix& board = chance_child_board(w, m, at, c, child_at);
        const ScratchMark mark = scratch_mark(w.arena);
        std::span<double> child = scratch_take(w.arena, out.size());
        br_walk(w, me, ch.children[c], rh, rv, child, board, child_at);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] += child[i];
        scratch_reset(w.arena, mark);
    }
    scale_by_child_count(out, n, at.first_card_dealt);
}

void br_walk(EvalWalk& w, Responder me, std::uint64_t node, std::span<const double> rh,
             std::span<const double> rv, std::span<double> out, const EquityMatrix& m, DealPosition at) {
    // A responder without combos has nothing to fill below here.
    if (out.empty()) return;
    // When side_idle holds for both reach lists, the subtree is skipped and out is left as it
    // came.
    if (side_idle(rh) && side_idle(rv)) return;
    const TreeNode& tn = eval_node(w, node);
    // Everything taken from the arena while this node is handled is given back by the reset before
    // returning.
    const ScratchMark mark = scratch_mark(w.arena);
    if (const auto* d = std::get_if<Decision>(&tn)) br_decision(w, me, node, *d, rh, rv, out, m, at);
    else if (const auto* c = std::get_if<Chance>(&tn)) br_chance(w, me, *c, rh, rv, out, m, at);
    else br_terminal(w, me, tn, rh, rv, out, m);
    scratch_reset(w.arena, mark);
}

void run_best_response(Responder me, std::uint64_t node, std::span<const TreeNode> nodes,
                       std::span<const double> hero_reach, std::span<const double> villain_reach,
                       std::span<double> values, std::span<const EquityMatrix> runouts, std::uint64_t stride,
                       const EquityMatrix& matrix, std::span<const EquityMatrix> first_card, bool dealt,
                       std::uint64_t first_index, const CfrStorage& storage) {
    const char* who = me.hero ? "flop_best_response_hero" : "flop_best_response_villain";
    check_eval_entry(who, nodes, storage, matrix, first_card, runouts, hero_reach.size(), villain_reach.size());
    // The responder's value list must match his own reach list in length; the other inputs go
    // through check_eval_entry first.
    if (values.size() != (me.hero ? hero_reach.size() : villain_reach.size()))
        throw std::invalid_argument(std::string(who) + ": the value list must be as long as the reach list");
    PooledScratchArena arena;
    EvalWalk w{nodes, runouts, stride, first_card, storage, storage.n_hero, storage.n_villain, arena.arena};
    br_walk(w, me, node, hero_reach, villain_reach, values, matrix, {dealt, first_index});
}

}  // namespace

// Sums hero weight times villain weight over pairs whose overlap entry is at least 0.5; each loop
// stops at the shorter of the count and its weight list. For example, hero weights 1 and 2 against
// one villain of weight 3, with the second pair blocked, give 1 * 3 = 3.
double possible_pair_weight(const EquityMatrix& m) {
    const std::size_t h = m.hero_count, v = m.villain_count;
    double sum = 0.0;
    for (std::size_t i = 0; i < h && i < m.hero_weights.size(); ++i) {
        double row = 0.0;
        for (std::size_t j = 0; j < v && j < m.villain_weights.size(); ++j)
            if (m.overlap[i * v + j] >= 0.5f) row += m.villain_weights[j];
        sum += m.hero_weights[i] * row;
    }
    return sum;
}

namespace {

// Entries beyond the shorter list are ignored.
double weighted_sum(std::span<const double> weights, std::span<const double> values) {
    double s = 0.0;
    const std::size_t n = std::min(weights.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) s += weights[i] * values[i];
    return s;
}

}  // namespace

void flop_best_response_hero(std::uint64_t node, std::span<const TreeNode> nodes,
                             std::span<const double> hero_reach, std::span<const double> villain_reach,
                             std::span<double> hero_values, std::span<const EquityMatrix> runout_matrices,
                             std::uint64_t stride, const EquityMatrix& matrix,
                             std::span<const EquityMatrix> first_card_matrices, bool first_card_dealt,
                             std::uint64_t first_index, const CfrStorage& storage) {
    run_best_response({true}, node, nodes, hero_reach, villain_reach, hero_values, runout_matrices, stride,
                      matrix, first_card_matrices, first_card_dealt, first_index, storage);
}

void flop_best_response_villain(std::uint64_t node, std::span<const TreeNode> nodes,
                                std::span<const double> hero_reach, std::span<const double> villain_reach,
                                std::span<double> villain_values,
                                std::span<const EquityMatrix> runout_matrices, std::uint64_t stride,
                                const EquityMatrix& matrix, std::span<const EquityMatrix> first_card_matrices,
                                bool first_card_dealt, std::uint64_t first_index, const CfrStorage& storage) {
    run_best_response({false}, node, nodes, hero_reach, villain_reach, villain_values, runout_matrices, stride,
                      matrix, first_card_matrices, first_card_dealt, first_index, storage);
}

// Both reach lists start as the flop matrix's weights, and the walks start from the root with no
// card dealt; each value list, summed against its weights and divided by the possible-pair weight,
// becomes a per-pair EV.
FlopExploitabilityResult flop_exploitability(const GameTree& tree, std::span<const EquityMatrix> river_matrices,
                                             std::uint64_t rivers_per_turn, const EquityMatrix& flop_matrix,
                                             std::span<const EquityMatrix> turn_matrices,
                                             const CfrStorage& storage, double pot) {
    const std::span<const double> wh = flop_matrix.hero_weights;
    const std::span<const double> wv = flop_matrix.villain_weights;
    std::vector<double> vh(storage.n_hero, 0.0), vv(storage.n_villain, 0.0);
    avg_strategy_ev(tree.root, tree.nodes, wh, wv, vh, vv, river_matrices, rivers_per_turn, flop_matrix,
                    turn_matrices, false, 0, storage);
    const double eh = weighted_sum(wh, vh);
    const double ev = weighted_sum(wv, vv);
    // Every possible pair shares out the pot: the weight of the pairs that
    // can meet turns both players' sums into per-pair figures.
    const double weight = possible_pair_weight(flop_matrix);
    FlopExploitabilityResult r;
    // Negated so that a NaN weight takes this branch too; both villain EVs are then set to pot,
    // and the other fields keep their starting values.
    if (!(weight > 1e-18)) {
        // No pair can meet (or no pot to share): nothing to respond to.
        r.villain_avg_ev = pot;
        r.villain_br_ev = pot;
        return r;
    }
    std::vector<double> bh(storage.n_hero, 0.0), bv(storage.n_villain, 0.0);
    flop_best_response_hero(tree.root, tree.nodes, wh, wv, bh, river_matrices, rivers_per_turn, flop_matrix,
                            turn_matrices, false, 0, storage);
    flop_best_response_villain(tree.root, tree.nodes, wh, wv, bv, river_matrices, rivers_per_turn, flop_matrix,
                               turn_matrices, false, 0, storage);
    r.hero_avg_ev = eh / weight;
    r.villain_avg_ev = ev / weight;
    r.hero_br_ev = weighted_sum(wh, bh) / weight;
    r.villain_br_ev = weighted_sum(wv, bv) / weight;
    r.hero_br_gain = r.hero_br_ev - r.hero_avg_ev;
    r.villain_br_gain = r.villain_br_ev - r.villain_avg_ev;
    // For example, best-response gains of 0.3 for the hero and 0.2 for the villain give an
    // exploitability of 0.5, in the EVs' units.
    r.exploitability = r.hero_br_gain + r.villain_br_gain;
    return r;
}

}  // namespace tevlo
