/*
 * Builds the per-combo row sets of one street from frames. street_root_rows takes the root, the
 * node after the hero's first check and the nodes after each Bet edge, while node_strategies walks
 * the decision nodes depth-first with an explicit stack. Both get rows through rows_at, which
 * labels the node's actions, asks frame_rows for strategies and EVs, and lets the caller's
 * EquityFill set equities. root_action_evs produces the EV recorder these rows read, from one walk
 * or from a reusable capture. street_bundle and set_first_street_rows move the finished rows into
 * the result records.
 */
#include "flop/results/street_rows.h"

#include <chrono>
#include <unordered_set>

#include "common/console.h"
#include "flop/eval/eval_walks.h"
#include "flop/results/strategy_rows.h"

namespace tevlo {
namespace {

// Null for any node that is not a Decision, which callers use to stop a walk or skip a node.
const Decision* decision_of(const RowSource& src, const RowFrame& f) {
    return std::get_if<Decision>(&src.e.shapes.tree.nodes[f.at.node]);
}

std::vector<ComboResult> rows_at(const RowSource& src, const RowFrame& f, bool hero, const ActionEvRecorder* evs,
                                 const EquityFill& equity) {
    const std::vector<std::string> keys = action_labels(src.e.shapes.tree.nodes, f.at.node);
    std::vector<ComboResult> rows = frame_rows(src, f, hero, keys, evs);
    // Equity is filled only when rows exist and an EquityFill is set; an empty std::function
    // leaves every equity at the 0 that frame_rows wrote.
    if (!rows.empty() && equity) equity(f, hero, rows);
    return rows;
}

// The child frame of a node along edge `a` (Fold edges have none).
const RowFrame* child_along(const std::vector<RowFrame>& children, const Decision& d, std::size_t a) {
    // child_frames drops Fold edges, so the edge index is mapped to a child position by counting
    // the non-Fold edges before it. For example, edges [fold, check, bet_0] with a=2 give pos 1.
    // The result is null when the position falls past the children.
    std::size_t pos = 0;
    for (std::size_t k = 0; k < a; ++k)
        if (d.edges[k].action.kind != ActionKind::Fold) ++pos;
    return pos < children.size() ? &children[pos] : nullptr;
}

}  // namespace

ActionEvRecorder root_action_evs(const RowSource& src, const RowFrame& root, std::uint8_t below_level,
                                 const char* tag, EvCapture* walked, double* hero_average) {
    const auto started = std::chrono::steady_clock::now();
    ActionEvRecorder evs;
    evs.below_level = below_level;
    std::vector<double> vh(root.hero_reach.size()), vv(root.villain_reach.size());
    // The capture is used only when it is complete, was recorded for the same level and is sized
    // like both reach vectors; otherwise one strategy_values walk from the root fills both value
    // vectors and the recorder. Using it moves its contents out.
    if (walked != nullptr && walked->complete && walked->recorder.below_level == below_level &&
        walked->hero_values.size() == vh.size() && walked->villain_values.size() == vv.size()) {
        evs = std::move(walked->recorder);
        vh = std::move(walked->hero_values);
        vv = std::move(walked->villain_values);
    } else {
        strategy_values(src.e, src.t, root.at, root.hero_reach, root.villain_reach, vh, vv, &evs);
    }
    // These are the reach-weighted totals of each player's values. Divided by the possible pair
    // weight, they give the logged averages and the returned hero average; a weight at or below
    // 1e-18 reports 0 instead of dividing.
    double hsum = 0.0, vsum = 0.0;
    for (std::size_t i = 0; i < vh.size(); ++i) hsum += root.hero_reach[i] * vh[i];
    for (std::size_t j = 0; j < vv.size(); ++j) vsum += root.villain_reach[j] * vv[j];
    const double weight = possible_pair_weight(src.e);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    console_outf("   [{} EV] Computed per-combo EVs in {:.1f}s — hero_avg={:.3f} villain_avg={:.3f}", tag, secs,
                 weight > 1e-18 ? hsum / weight : 0.0, weight > 1e-18 ? vsum / weight : 0.0);
    if (hero_average != nullptr) *hero_average = weight > 1e-18 ? hsum / weight : 0.0;
    return evs;
}

StreetRows street_root_rows(const RowSource& src, const RowFrame& root, const ActionEvRecorder* evs,
                            const EquityFill& equity) {
    StreetRows out;
    out.action_keys = action_labels(src.e.shapes.tree.nodes, root.at.node);
    out.hero = rows_at(src, root, true, evs, equity);
    const Decision* d = decision_of(src, root);
    // A root that is not a Decision ends here with only the hero rows and its empty action keys.
    if (d == nullptr) return out;
    const std::vector<RowFrame> children = child_frames(src, root);
    // Only the first Check edge is followed. It gives the villain rows there and, when the villain
    // then acts, one hero list per villain Bet edge; the break after it stops the loop.
    for (std::size_t a = 0; a < d->edges.size(); ++a) {
        if (d->edges[a].action.kind != ActionKind::Check) continue;
        const RowFrame* checked = child_along(children, *d, a);
        // When the check has no child frame, the loop stops and the villain rows stay empty.
        if (checked == nullptr) break;
        out.villain = rows_at(src, *checked, false, evs, equity);
        if (const Decision* cd = decision_of(src, *checked)) {
            const std::vector<RowFrame> below = child_frames(src, *checked);
            for (std::size_t b = 0; b < cd->edges.size(); ++b) {
                if (cd->edges[b].action.kind != ActionKind::Bet) continue;
                if (const RowFrame* bet = child_along(below, *cd, b))
                    out.hero_facing_bet_by_bet.push_back(rows_at(src, *bet, true, evs, equity));
            }
        }
        break;
    }
    // This gives one villain list per hero Bet edge at the root, in edge order, built from the
    // root's children.
    for (std::size_t a = 0; a < d->edges.size(); ++a) {
        if (d->edges[a].action.kind != ActionKind::Bet) continue;
        if (const RowFrame* bet = child_along(children, *d, a))
            out.villain_facing_bet_by_bet.push_back(rows_at(src, *bet, false, evs, equity));
    }
    return out;
}

std::vector<TurnNodeStrategy> node_strategies(const RowSource& src, const RowFrame& start, const NodeListing& listing,
                                              const ActionEvRecorder* evs, const EquityFill& equity) {
    std::vector<TurnNodeStrategy> out;
    std::unordered_set<std::uint64_t> seen;
    std::vector<RowFrame> stack;
    stack.push_back(start);
    while (!stack.empty()) {
        RowFrame f = std::move(stack.back());
        stack.pop_back();
        const Decision* d = decision_of(src, f);
        if (d == nullptr) continue;
        // With once_per_node, a node reached again by another path is skipped together with
        // everything below it, so the first path popped wins.
        if (listing.once_per_node && !seen.insert(f.at.node).second) continue;
        const bool hero = d->to_act == Player::Hero;
        // Children are made even for frames below min_depth, so the walk still reaches the deeper
        // nodes that qualify.
        std::vector<RowFrame> children = child_frames(src, f);
        if (f.depth >= listing.min_depth) {
            TurnNodeStrategy s;
            s.path_keys = f.keys;
            s.is_hero = hero;
            s.action_keys = action_labels(src.e.shapes.tree.nodes, f.at.node);
            s.combos = rows_at(src, f, hero, evs, equity);
            if (listing.products_as_weights) {
                s.hero_weights = f.hero_product;
                s.villain_weights = f.villain_product;
            } else {
                s.hero_weights.assign(src.hero_texts.size(), 1.0f);
                s.villain_weights.assign(src.villain_texts.size(), 1.0f);
            }
            out.push_back(std::move(s));
        }
        // Frames pop from the back. Pushing the children as given visits the last edge first, and
        // pushing them in reverse keeps edge order.
        if (listing.last_edge_first) {
            for (RowFrame& c : children) stack.push_back(std::move(c));
        } else {
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
        }
    }
    return out;
}

RiverBundle river_street_bundle(const RowSource& src, const RowFrame& root) {
    const ActionEvRecorder evs = record_action_evs(src, root, 3);
    // The opponent's weights per unit at the root's context are computed once and captured by
    // reference in the fill. Hero rows are measured against villain weights, and villain rows
    // against hero weights.
    const std::vector<double> hero_w = unit_weights(src, true, root.at, src.e.units.hero_weight);
    const std::vector<double> villain_w = unit_weights(src, false, root.at, src.e.units.villain_weight);
    const EquityFill equity = [&](const RowFrame& f, bool hero, std::vector<ComboResult>& rows) {
        fill_equity(src, f.at, hero, hero ? villain_w : hero_w, rows);
    };
    return street_bundle(street_root_rows(src, root, &evs, equity),
                         node_strategies(src, root, NodeListing{2, true, true, false}, &evs, equity));
}

RiverBundle street_bundle(StreetRows r, std::vector<TurnNodeStrategy> nodes) {
    RiverBundle b;
    b.hero = std::move(r.hero);
    b.villain = std::move(r.villain);
    b.hero_facing_bet_by_bet = std::move(r.hero_facing_bet_by_bet);
    b.villain_facing_bet_by_bet = std::move(r.villain_facing_bet_by_bet);
    // This is a copy of the first facing-bet list, and it is left unset when no villain Bet edge
    // produced one.
    if (!b.hero_facing_bet_by_bet.empty()) b.hero_facing_bet = b.hero_facing_bet_by_bet.front();
    b.action_keys = std::move(r.action_keys);
    b.river_node_strategies = std::move(nodes);
    return b;
}

void set_first_street_rows(SolveTurnOutput& out, StreetRows rows) {
    out.turn_action_keys = std::move(rows.action_keys);
    out.turn_hero = std::move(rows.hero);
    out.turn_villain_after_check = std::move(rows.villain);
    out.turn_hero_facing_bet_by_bet = std::move(rows.hero_facing_bet_by_bet);
    out.turn_villain_by_hero_bet_by_bet = std::move(rows.villain_facing_bet_by_bet);
}

}  // namespace tevlo
