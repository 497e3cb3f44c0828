/*
 * Builds the solved flop output from the solver state. Per-combo values under the average strategy
 * come from one avg_strategy_ev walk and are turned into float values with two divisors. Root
 * rows, check and bet responses are read from the tables, with equities taken from a row matrix.
 * flop_lines then finds each flop line ending at a chance node, and turn_card_bundle builds one
 * bundle per turn card below it. Frames carry action paths and float reach products down
 * depth-first walks. A walk halts at chance nodes, so each one stays on a single street.
 */
#include "flop/flop_results.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "common/console.h"
#include "common/format.h"
#include "flop/bucketing.h"
#include "flop/strategy_ev.h"
#include "flop/strategy_rows.h"
#include "river/debug_switch.h"

namespace tevlo {
namespace {

using Clock = std::chrono::steady_clock;

// A walk position: the keys from the street's root, both reach products and
// the node; depth counts actions from the walk's start.
struct Frame {
    // Action labels from the walk's start node, one per Decision edge taken.
    std::vector<std::string> path;
    // Product of the hero's action frequencies along the path, one entry per hero combo; only the
    // acting player's list changes at each step.
    std::vector<float> hero_reach;
    std::vector<float> villain_reach;
    std::uint64_t node = 0;
    std::uint64_t depth = 0;
};

struct Walk {
    const FlopSolveState& s;
    std::span<const TreeNode> nodes;
    // Rows for `node` read as the given player's, one per combo text of that player, ordered by
    // `keys`.
    std::vector<ComboResult> rows_at(std::uint64_t node, bool hero, std::span<const std::string> keys) const {
        return strategy_rows(s.storage, node, hero, hero ? s.hero_combo_texts : s.villain_combo_texts, keys);
    }
};

std::vector<float> f32(std::span<const double> v) { return to_f32_list(v); }

void set_row_evs(std::vector<ComboResult>& rows, std::span<const float> evs) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows past the end of `evs` get 0, and every action of a row carries the same combo
        // value.
        const float ev = i < evs.size() ? evs[i] : 0.0f;
        for (ActionResult& a : rows[i].actions) a.ev = ev;
    }
}

// Child of the first Check edge of a Decision node.
std::optional<std::uint64_t> check_child(std::span<const TreeNode> nodes, std::uint64_t node) {
    const auto* d = std::get_if<Decision>(&nodes[node]);
    if (!d) return std::nullopt;
    for (const Edge& e : d->edges) {
        // The first Check edge wins if a node has more than one.
        if (e.action.kind == ActionKind::Check) return e.child;
    }
    return std::nullopt;
}

// Children frames of a Decision node (Fold edges passed over), in edge order,
// the acting player's reach multiplied by the frequency of each action.
std::vector<Frame> child_frames(const Frame& f, const Decision& d, const std::vector<std::string>& keys,
                                const std::vector<ComboResult>& rows) {
    std::vector<Frame> out;
    const bool hero = d.to_act == Player::Hero;
    std::size_t cursor = 0;
    while (auto next = next_labelled_edge(d.edges, cursor)) {
        // A label absent from `keys` gives keys.size(); such a child then reads a frequency only
        // if a row has that many actions, and 0 otherwise.
        const auto pos = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), next->first) - keys.begin());
        Frame c{f.path, f.hero_reach, f.villain_reach, next->second, f.depth + 1};
        c.path.push_back(next->first);
        auto& reach = hero ? c.hero_reach : c.villain_reach;
        for (std::size_t i = 0; i < reach.size(); ++i) {
            // Combos without a row are cut to zero reach, so they drop out of all deeper frames.
            const float freq = i < rows.size() && pos < rows[i].actions.size() ? rows[i].actions[pos].frequency : 0.0f;
            reach[i] *= freq;
        }
        out.push_back(std::move(c));
    }
    return out;
}

void push_in_edge_order(std::vector<Frame>& stack, std::vector<Frame> children) {
    // Pushed last-to-first so the stack pops children in edge order, keeping the output
    // depth-first in edge order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
}

// Decision nodes of one street at depth >= min_depth, walked depth-first.
// The per-combo values, when given, go into every action's ev.
std::vector<TurnNodeStrategy> street_node_strategies(const Walk& w, Frame start, std::uint64_t min_depth,
                                                     std::span<const float> hero_evs,
                                                     std::span<const float> villain_evs) {
    std::vector<TurnNodeStrategy> out;
    std::vector<Frame> stack;
    stack.push_back(std::move(start));
    while (!stack.empty()) {
        Frame f = std::move(stack.back());
        stack.pop_back();
        const auto* d = std::get_if<Decision>(&w.nodes[f.node]);
        // Chance and terminal nodes are dropped without expanding them, so the walk never leaves
        // the street it starts on.
        if (!d) continue;
        const bool hero = d->to_act == Player::Hero;
        auto keys = action_labels(w.nodes, f.node);
        auto rows = w.rows_at(f.node, hero, keys);
        // Children are built before the depth test, so nodes above min_depth still lead the walk
        // to deeper ones.
        auto children = child_frames(f, *d, keys, rows);
        if (f.depth >= min_depth) {
            // Values are only set on emitted rows; for a strategy at a villain node the villain's
            // values are used.
            set_row_evs(rows, hero ? hero_evs : villain_evs);
            out.push_back(TurnNodeStrategy{f.path, hero, std::move(keys), std::move(rows), f.hero_reach, f.villain_reach});
        }
        push_in_edge_order(stack, std::move(children));
    }
    return out;
}

RiverBundle turn_card_bundle(const Walk& w, std::uint64_t t_node, const EquityMatrix& m, const Frame& line) {
    const auto hero_w = f32(m.hero_weights);
    const auto villain_w = f32(m.villain_weights);
    RiverBundle b;
    b.action_keys = action_labels(w.nodes, t_node);
    // The turn-card node's rows are read as the hero's, with equity against the villain's weights
    // from this card's matrix.
    b.hero = w.rows_at(t_node, true, b.action_keys);
    fill_row_equity(b.hero, m, true, villain_w);
    if (const auto c = check_child(w.nodes, t_node)) {
        b.villain = w.rows_at(*c, false, action_labels(w.nodes, *c));
        fill_row_equity(b.villain, m, false, hero_w);
        if (const auto* cd = std::get_if<Decision>(&w.nodes[*c])) {
            std::size_t cursor = 0;
            // One hero row set per bet edge of the villain's node after the check, in edge order.
            while (auto rows = next_bet_rows(cd->edges, cursor, w.nodes, w.s.storage, w.s.hero_combo_texts)) {
                fill_row_equity(*rows, m, true, villain_w);
                b.hero_facing_bet_by_bet.push_back(std::move(*rows));
            }
        }
    }
    // hero_facing_bet repeats the first bet's rows; it stays empty when there is no check child or
    // no bet after it.
    if (!b.hero_facing_bet_by_bet.empty()) b.hero_facing_bet = b.hero_facing_bet_by_bet.front();
    if (const auto* d = std::get_if<Decision>(&w.nodes[t_node])) {
        for (const Edge& e : d->edges) {
            if (e.action.kind != ActionKind::Bet) continue;
            auto rows = w.rows_at(e.child, false, action_labels(w.nodes, e.child));
            fill_row_equity(rows, m, false, hero_w);
            b.villain_facing_bet_by_bet.push_back(std::move(rows));
        }
    }
    b.river_node_strategies =
        street_node_strategies(w, Frame{{}, line.hero_reach, line.villain_reach, t_node, 0}, 1, {}, {});
    return b;
}

// Flop lines that reach the turn, in depth-first edge order.
std::vector<Frame> flop_lines(const Walk& w, std::uint64_t root, std::size_t h, std::size_t v) {
    std::vector<Frame> kept, stack;
    // Both players start at reach 1 for every combo, so a kept line's reaches are just the
    // products of its strategy frequencies.
    stack.push_back(Frame{{}, std::vector<float>(h, 1.0f), std::vector<float>(v, 1.0f), root, 0});
    while (!stack.empty()) {
        Frame f = std::move(stack.back());
        stack.pop_back();
        const TreeNode& n = w.nodes[f.node];
        if (const auto* d = std::get_if<Decision>(&n)) {
            const bool hero = d->to_act == Player::Hero;
            auto keys = action_labels(w.nodes, f.node);
            auto rows = w.rows_at(f.node, hero, keys);
            push_in_edge_order(stack, child_frames(f, *d, keys, rows));
        } else if (std::holds_alternative<Chance>(n)) {
            // A chance node ends a flop line and is kept unexpanded; terminal nodes are dropped.
            kept.push_back(std::move(f));
        }
    }
    return kept;
}

// With the debug switch on: the hero's tables at the flop root, combo by
// combo, flagging strategies that never left uniform.
void dump_root_tables(const FlopSolveState& s) {
    // Nothing is printed unless the root has a slot and that slot belongs to the hero.
    if (s.root >= s.storage.slots.size()) return;
    const NodeSlot& slot = s.storage.slots[s.root];
    if (slot.kind != kSlotHero) return;
    const std::uint64_t k = slot.n_actions, h = s.storage.n_hero;
    console_errf("[FLOP POST-CFR] flop_root={}, na={}, h_len={}", s.root, k, h);
    for (std::uint64_t c = 0; slot.den_offset + c < s.storage.hero_den.size() && c < h; ++c) {
        const double d = s.storage.hero_den[slot.den_offset + c];
        std::vector<std::string> sums, regs, strat;
        std::vector<double> p;
        for (std::uint64_t a = 0; a < k; ++a) {
            // Sums are action-major: action a of combo c sits at offset + a*h + c, while the
            // denominator is per combo at den_offset + c.
            const std::uint64_t x = slot.offset + a * h + c;
            const double sum = s.storage.hero_strategy_sum[x];
            sums.push_back(fmt::format("{:.2f}", sum));
            regs.push_back(fmt::format("{:.2f}", s.storage.hero_regret_sum[x]));
            // A denominator of 1e-12 or less gives the uniform 1/k for every action.
            p.push_back(d > 1e-12 ? sum / d : 1.0 / static_cast<double>(k));
            strat.push_back(fmt::format("{:.4f}", p.back()));
        }
        bool uniform = true;
        // Uniform means every pair of adjacent actions differs by less than 0.01; a single action
        // always counts as uniform.
        for (std::size_t a = 1; a < p.size(); ++a) uniform = uniform && std::abs(p[a] - p[a - 1]) < 0.01;
        const std::string& key = c < s.hero_combo_texts.size() ? s.hero_combo_texts[c] : std::string();
        // Printed for the first 20 combos, for any uniform combo, and for combos whose text
        // contains either of the two substrings.
        if (uniform || c < 20 || key.find("Qs") != std::string::npos || key.find("6s") != std::string::npos) {
            console_errf("  hero[{}] {} den={:.4f} sums={} regs={} strat={} {}", c, key, d, fmt_list_quoted(sums),
                         fmt_list_quoted(regs), fmt_list_quoted(strat), uniform ? "** UNIFORM **" : "");
        }
    }
}

}  // namespace

SolveTurnOutput build_flop_results(const FlopSolveState& s) {
    SolveTurnOutput out;
    const std::span<const TreeNode> nodes = s.tree.nodes;
    const Walk w{s, nodes};
    const std::uint64_t root = s.root;
    const std::size_t h = s.hero_combo_texts.size(), v = s.villain_combo_texts.size();

    if (debug_enabled()) dump_root_tables(s);
    const auto ev_start = Clock::now();
    // Value lists are sized by the storage's row counts, while the later output rows follow the
    // combo text counts h and v.
    std::vector<double> vh(s.storage.n_hero, 0.0), vv(s.storage.n_villain, 0.0);
    avg_strategy_ev(root, nodes, s.flop_matrix.hero_weights, s.flop_matrix.villain_weights, vh, vv,
                    s.runout_matrices, s.rivers_per_turn, s.flop_matrix, s.turn_matrices, false, 0, s.storage);
    double eh = 0.0, evl = 0.0;
    // Reach-weighted value totals over the combos both lists cover.
    for (std::size_t i = 0; i < vh.size() && i < s.flop_matrix.hero_weights.size(); ++i)
        eh += s.flop_matrix.hero_weights[i] * vh[i];
    for (std::size_t j = 0; j < vv.size() && j < s.flop_matrix.villain_weights.size(); ++j)
        evl += s.flop_matrix.villain_weights[j] * vv[j];
    // Example: eh = 30, evl = 70, pot = 10 gives mass 10; with h = 100, hero_div = 0.1 and
    // hero_avg = 30 / 10 = 3.
    const double mass = s.pot > 0.0 ? (eh + evl) / s.pot : 0.0;
    double hero_div = 1.0, villain_div = 1.0, hero_avg = 0.0, villain_avg = 0.0;
    // At a mass of 1e-18 or less (including pot at or below zero), both divisors stay 1 and both
    // averages stay 0.
    if (mass > 1e-18) {
        hero_div = mass / static_cast<double>(h);
        villain_div = mass / static_cast<double>(v);
        hero_avg = eh / mass;
        villain_avg = evl / mass;
    }
    const auto hero_evs = scale_to_f32(vh, hero_div);
    const auto villain_evs = scale_to_f32(vv, villain_div);
    console_outf("   [FLOP EV] Computed per-combo EVs in {:.1f}s — hero_avg={:.3f} villain_avg={:.3f}",
                 std::chrono::duration<double>(Clock::now() - ev_start).count(), hero_avg, villain_avg);

    out.turn_action_keys = action_labels(nodes, root);
    // Equity of every row comes from one matrix: the flop matrix when there are no runout
    // matrices, else the mean of all of them under the flop weights.
    const EquityMatrix row_matrix =
        s.runout_matrices.empty()
            ? s.flop_matrix
            : mean_bucket_matrix(s.runout_matrices, 0, s.runout_matrices.size(), s.flop_matrix.hero_weights,
                                 s.flop_matrix.villain_weights);
    const auto hero_w = f32(row_matrix.hero_weights);
    const auto villain_w = f32(row_matrix.villain_weights);
    console_outf("   [FLOP] Extracting strategies directly from CFR state ({} nodes, {} hero, {} villain)...",
                 nodes.size(), h, v);
    const auto rows_start = Clock::now();
    out.turn_hero = w.rows_at(root, true, out.turn_action_keys);
    fill_row_equity(out.turn_hero, row_matrix, true, villain_w);
    // Root rows carry the hero values and the after-check rows the villain values; the
    // bet-response rows get theirs inside the collect helpers.
    set_row_evs(out.turn_hero, hero_evs);
    const auto* root_decision = std::get_if<Decision>(&nodes[root]);
    if (const auto c = check_child(nodes, root)) {
        out.turn_villain_after_check = w.rows_at(*c, false, action_labels(nodes, *c));
        fill_row_equity(out.turn_villain_after_check, row_matrix, false, hero_w);
        set_row_evs(out.turn_villain_after_check, villain_evs);
        if (const auto* cd = std::get_if<Decision>(&nodes[*c])) {
            out.turn_hero_facing_bet_by_bet = collect_hero_bet_rows(cd->edges, nodes, s.storage, s.hero_combo_texts,
                                                                    row_matrix, villain_w, hero_evs);
        }
    }
    if (root_decision) {
        out.turn_villain_by_hero_bet_by_bet = collect_villain_bet_rows(
            root_decision->edges, nodes, s.storage, s.villain_combo_texts, row_matrix, hero_w, villain_evs);
    }
    console_outf("   [FLOP] Root strategies extracted in {:.1f}s",
                 std::chrono::duration<double>(Clock::now() - rows_start).count());

    // Reaches in each line start from all ones and are not weighted by the flop matrix.
    const auto lines = flop_lines(w, root, h, v);
    console_outf("   [FLOP BUNDLES] Found {} flop-level Chance nodes", lines.size());
    for (std::size_t n = 0; n < lines.size(); ++n) {
        console_outf("   [FLOP BUNDLES] Processing chance node {}/{}", n + 1, lines.size());
        const auto& chance = std::get<Chance>(nodes[lines[n].node]);
        TurnPathBundle pb{lines[n].path, {}};
        pb.river_bundles.reserve(chance.children.size());
        for (std::size_t i = 0; i < chance.children.size(); ++i) {
            // Turn card i uses turn matrix i, and the flop matrix when the turn matrices run out.
            const EquityMatrix& m = i < s.turn_matrices.size() ? s.turn_matrices[i] : s.flop_matrix;
            pb.river_bundles.push_back(turn_card_bundle(w, chance.children[i], m, lines[n]));
        }
        out.turn_path_bundles.push_back(std::move(pb));
    }
    console_outf("   [FLOP BUNDLES] Built {} turn_path_bundles", out.turn_path_bundles.size());
    // river_bundles repeats the bundles of the first flop line only.
    if (!out.turn_path_bundles.empty()) out.river_bundles = out.turn_path_bundles.front().river_bundles;

    out.turn_node_strategies = street_node_strategies(
        w, Frame{{}, std::vector<float>(h, 1.0f), std::vector<float>(v, 1.0f), root, 0}, 2, hero_evs, villain_evs);
    console_outf("   [FLOP] Collected {} flop-level depth-2+ node strategies", out.turn_node_strategies.size());
    out.river_cards = s.turn_cards;
    console_outf("   [FLOP] Payload: {} flop combos, {} river_bundles, {} turn_path_bundles, {} node_strats",
                 out.turn_hero.size(), out.river_bundles.size(), out.turn_path_bundles.size(),
                 out.turn_node_strategies.size());
    return out;
}

}  // namespace tevlo
