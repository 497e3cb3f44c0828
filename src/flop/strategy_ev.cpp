/*
 * Computes each combo's counterfactual value under both players' average strategies by a recursive
 * walk over the node list. avg_strategy_ev checks the inputs, opens a pooled scratch arena and
 * starts ev_walk. ev_walk picks ev_decision, ev_chance or ev_terminal by node kind, and the first
 * two call ev_walk again on each child. Every level takes its temporary spans from the shared
 * arena and rolls the arena back to a mark when it is done, so scratch use follows the depth of
 * the tree rather than its size.
 */
#include "flop/strategy_ev.h"

#include <algorithm>
#include <stdexcept>

#include "flop/cfr_kernels.h"
#include "flop/eval_walk.h"

namespace tevlo {
namespace {

void ev_walk(EvalWalk& w, std::uint64_t node, std::span<const double> rh, std::span<const double> rv,
             std::span<double> vh, std::span<double> vv, const EquityMatrix& m, DealPosition at);

void ev_terminal(EvalWalk& w, const TreeNode& tn, std::span<const double> rh, std::span<const double> rv,
                 std::span<double> vh, std::span<double> vv, const EquityMatrix& m) {
    // Only a Showdown needs the eh and ev sums, so a FoldWin skips taking them from the arena.
    const auto* sd = std::get_if<Showdown>(&tn);
    std::span<double> eh = sd ? scratch_take_uninit(w.arena, w.h) : std::span<double>{};
    std::span<double> ev = sd ? scratch_take_uninit(w.arena, w.v) : std::span<double>{};
    std::span<double> oh = scratch_take_uninit(w.arena, w.h);
    std::span<double> ov = scratch_take_uninit(w.arena, w.v);
    const TerminalEngine engine = cpu_engine(m);
    // Each side's sums are built from the opponent's reach: the hero's from rv, the villain's from
    // rh.
    hero_side_products(m, engine, rv, eh, oh);
    villain_side_products(m, engine, rh, ev, ov);
    if (sd != nullptr) {
        // The pot is weighted by the eh sum and the player's own stake by the oh sum. For the
        // villain, ov minus ev is the part of ov that ev does not count, so the villain's pot
        // weight mirrors the hero's.
        for (std::size_t i = 0; i < w.h; ++i) vh[i] = sd->pot * eh[i] - sd->hero_invested * oh[i];
        for (std::size_t j = 0; j < w.v; ++j)
            vv[j] = sd->pot * (ov[j] - ev[j]) - sd->villain_invested * ov[j];
        return;
    }
    // Any node that is neither Decision nor Chance and not Showdown is read as a FoldWin; std::get
    // throws std::bad_variant_access for any other alternative.
    const auto& fw = std::get<FoldWin>(tn);
    // Each player's payoff is flat, so every combo's value is that payoff times its oh or ov sum.
    // For example, with a pot of 10, a hero stake of 4, a villain stake of 6 and the hero winning,
    // uh is 6 and uv is -6.
    const double uh = fw.winner == Player::Hero ? fw.pot - fw.hero_invested : -fw.hero_invested;
    const double uv = fw.winner == Player::Villain ? fw.pot - fw.villain_invested : -fw.villain_invested;
    for (std::size_t i = 0; i < w.h; ++i) vh[i] = uh * oh[i];
    for (std::size_t j = 0; j < w.v; ++j) vv[j] = uv * ov[j];
}

void ev_decision(EvalWalk& w, std::uint64_t node, const Decision& d, std::span<const double> rh,
                 std::span<const double> rv, std::span<double> vh, std::span<double> vv,
                 const EquityMatrix& m, DealPosition at) {
    const bool hero = d.to_act == Player::Hero;
    const std::size_t k = d.edges.size();
    const std::size_t n = hero ? w.h : w.v;
    const std::span<const double> own_reach = hero ? rh : rv;
    std::span<double> own_values = hero ? vh : vv;
    std::span<double> other_values = hero ? vv : vh;
    // Both outputs are zeroed because the action loop below only adds to them.
    std::fill(vh.begin(), vh.end(), 0.0);
    std::fill(vv.begin(), vv.end(), 0.0);

    // sigma is combo-major: the row for combo c holds k frequencies, and the frequency of action a
    // sits at c * k + a.
    const std::span<const double> sigma = strategy_rows_of(w, node, hero, k);
    // child_reach is taken before the per-action mark, so it survives each reset and is rewritten
    // for every action.
    std::span<double> child_reach = scratch_take(w.arena, n);
    for (std::size_t a = 0; a < k; ++a) {
        // Only the acting player's reach is scaled by that action's frequency; the other player's
        // reach passes to the child unchanged.
        for (std::size_t c = 0; c < n; ++c) child_reach[c] = own_reach[c] * sigma[c * k + a];
        const ScratchMark mark = scratch_mark(w.arena);
        std::span<double> ch = scratch_take(w.arena, w.h);
        std::span<double> cv = scratch_take(w.arena, w.v);
        ev_walk(w, d.edges[a].child, hero ? std::span<const double>(child_reach) : rh,
                hero ? rv : std::span<const double>(child_reach), ch, cv, m, at);
        const std::span<const double> own_child = hero ? ch : cv;
        const std::span<const double> other_child = hero ? cv : ch;
        // The actor's value is the frequency-weighted mean of its child values. The opponent's
        // child values already carry the actor's frequency through child_reach, so they are added
        // without weights.
        for (std::size_t c = 0; c < n; ++c) own_values[c] += sigma[c * k + a] * own_child[c];
        for (std::size_t c = 0; c < other_values.size(); ++c) other_values[c] += other_child[c];
        // Rolling back after each action frees ch, cv and the child's scratch, so k actions never
        // stack up arena space.
        scratch_reset(w.arena, mark);
    }
}

void ev_chance(EvalWalk& w, const Chance& ch, std::span<const double> rh, std::span<const double> rv,
               std::span<double> vh, std::span<double> vv, const EquityMatrix& m, DealPosition at) {
    std::fill(vh.begin(), vh.end(), 0.0);
    std::fill(vv.begin(), vv.end(), 0.0);
    // With no villain combo every payoff below is an empty sum: the hero's
    // values stay 0 whatever the subtree holds, so it is not walked.
    if (w.v == 0) return;
    const std::size_t n = ch.children.size();
    for (std::size_t c = 0; c < n; ++c) {
        DealPosition child_at;
        // chance_child_board chooses the matrix for child c and writes that child's deal position
        // into child_at.
        const EquityMatrix& board = chance_child_board(w, m, at, c, child_at);
        const ScratchMark mark = scratch_mark(w.arena);
        std::span<double> cvh = scratch_take(w.arena, w.h);
        std::span<double> cvv = scratch_take(w.arena, w.v);
        ev_walk(w, ch.children[c], rh, rv, cvh, cvv, board, child_at);
        for (std::size_t i = 0; i < w.h; ++i) vh[i] += cvh[i];
        for (std::size_t j = 0; j < w.v; ++j) vv[j] += cvv[j];
        scratch_reset(w.arena, mark);
    }
    // The summed child values are handed to scale_by_child_count together with the child count and
    // whether the first card has already been dealt.
    scale_by_child_count(vh, n, at.first_card_dealt);
    scale_by_child_count(vv, n, at.first_card_dealt);
}

void ev_walk(EvalWalk& w, std::uint64_t node, std::span<const double> rh, std::span<const double> rv,
             std::span<double> vh, std::span<double> vv, const EquityMatrix& m, DealPosition at) {
    // When both reaches are idle, the node is not read and vh and vv are left exactly as the
    // caller gave them.
    if (side_idle(rh) && side_idle(rv)) return;
    const TreeNode& tn = eval_node(w, node);
    // ev_terminal takes spans without rolling them back, so this mark and reset release whatever
    // the chosen kernel took.
    const ScratchMark mark = scratch_mark(w.arena);
    if (const auto* d = std::get_if<Decision>(&tn)) ev_decision(w, node, *d, rh, rv, vh, vv, m, at);
    else if (const auto* c = std::get_if<Chance>(&tn)) ev_chance(w, *c, rh, rv, vh, vv, m, at);
    else ev_terminal(w, tn, rh, rv, vh, vv, m);
    scratch_reset(w.arena, mark);
}

}  // namespace

void avg_strategy_ev(std::uint64_t node, std::span<const TreeNode> nodes, std::span<const double> hero_reach,
                     std::span<const double> villain_reach, std::span<double> hero_values,
                     std::span<double> villain_values, std::span<const EquityMatrix> runout_matrices,
                     std::uint64_t stride, const EquityMatrix& matrix,
                     std::span<const EquityMatrix> first_card_matrices, bool first_card_dealt,
                     std::uint64_t first_index, const CfrStorage& storage) {
    check_eval_entry("avg_strategy_ev", nodes, storage, matrix, first_card_matrices, runout_matrices,
                     hero_reach.size(), villain_reach.size());
    // The walk writes through these spans by combo index, so a length mismatch would write past
    // their ends.
    if (hero_values.size() != hero_reach.size() || villain_values.size() != villain_reach.size())
        throw std::invalid_argument("avg_strategy_ev: value lists must be as long as the reach lists");
    // One arena is made per call, which keeps separate calls from sharing scratch state.
    PooledScratchArena arena;
    EvalWalk w{nodes, runout_matrices, stride, first_card_matrices, storage, storage.n_hero, storage.n_villain,
               arena.arena};
    ev_walk(w, node, hero_reach, villain_reach, hero_values, villain_values, matrix,
            {first_card_dealt, first_index});
}

// The division is done in double before narrowing, so for example 3.0 / 4 gives exactly 0.75f.
std::vector<float> scale_to_f32(std::span<const double> values, double divisor) {
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = static_cast<float>(values[i] / divisor);
    return out;
}

}  // namespace tevlo
