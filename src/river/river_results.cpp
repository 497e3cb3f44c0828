/*
 * Turns a solved river tree into result tables. hero_strategy_map and villain_strategy_map key
 * per-combo action frequencies and EVs by combo text, for the hero's root and for the villain's
 * node after a root check. node_rows normalises one node's average strategy for each combo of the
 * acting player. facing_bet_rows applies node_rows to the nodes after each bet, and
 * river_node_strategies applies it to every node two or more actions deep. Action EVs are
 * addressed by a visit index carried alongside the node index; it starts at 0 only when the
 * recorded EVs begin at the tree root and moves to children through child_visit, and EVs that
 * cannot be found are NaN.
 */
#include "river/river_results.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/console.h"
#include "common/format.h"
#include "river/river_best_response.h"
#include "river/river_extraction.h"
#include "river/river_report_common.h"

namespace tevlo {
namespace {

// Out-of-range indices and non-decision nodes both give nullptr, so callers test a single pointer.
const Decision* decision_at(const GameTree& tree, std::uint64_t node) {
    if (node >= tree.nodes.size()) return nullptr;
    return std::get_if<Decision>(&tree.nodes[node]);
}

// Position of the first edge of the given kind (and size index for bets).
std::optional<std::size_t> first_edge(const Decision& d, ActionKind kind, std::uint64_t size = 0) {
    for (std::size_t k = 0; k < d.edges.size(); ++k) {
        const Action& a = d.edges[k].action;
        if (a.kind == kind && (kind != ActionKind::Bet || a.size_index == size)) return k;
    }
    return std::nullopt;
}

constexpr std::uint64_t kNoVisit = RiverActionEvs::kNone;

// The root's visit, when the action EVs are of this tree.
std::uint64_t root_visit(const RiverResultInputs& in) {
    const RiverActionEvs* evs = in.action_evs;
    // Visit 0 is used only when action EVs exist and their first visit is the tree's root;
    // otherwise every EV lookup starts from kNoVisit.
    return evs != nullptr && !evs->node.empty() && evs->node[0] == in.tree->root ? 0 : kNoVisit;
}

std::uint64_t visit_below(const RiverResultInputs& in, std::uint64_t visit, std::size_t edge) {
    // Without action EVs, every descendant visit is kNoVisit too.
    return in.action_evs != nullptr ? child_visit(*in.action_evs, visit, edge) : kNoVisit;
}

// A combo's action EVs at a visit, m values; NaN (no EV) where there are none.
std::vector<double> visit_evs(const RiverResultInputs& in, std::uint64_t visit, std::uint64_t combo,
                              std::size_t m) {
    // Positions that the combo's EV span does not cover stay NaN, so a missing EV can be told
    // apart from an EV of 0.
    std::vector<double> out(m, std::numeric_limits<double>::quiet_NaN());
    if (in.action_evs == nullptr) return out;
    const std::span<const double> evs = combo_action_evs(*in.action_evs, visit, combo);
    std::copy_n(evs.begin(), std::min(m, evs.size()), out.begin());
    return out;
}

// Cut or padded with zeros to m values.
std::vector<double> fitted(const ActionListMap& map, std::uint64_t node, std::uint64_t c, std::size_t m) {
    // A missing (node, combo) entry gives m zeros, which node_rows turns into a uniform strategy.
    std::vector<double> out(m, 0.0);
    const auto it = map.find(NodeComboKey{node, c});
    if (it != map.end()) std::copy_n(it->second.begin(), std::min(m, it->second.size()), out.begin());
    return out;
}

std::vector<ComboResult> sorted_by_combo(std::vector<ComboResult> rows) {
    // The sort by combo text is stable, so rows with equal text keep their input order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ComboResult& a, const ComboResult& b) { return a.combo < b.combo; });
    return rows;
}

// A node's EVs as the root names take them: entry 0 for the check, entry
// k + 1 for the bet of size index k.
std::vector<double> named_action_evs(const CheckAndBetEdges& edges, std::span<const double> evs) {
    // evs is indexed by edge position, and absent edges leave 0. With the check at edge 0 and bets
    // {edge 1, none}, the result is {evs[0], evs[1], 0}.
    std::vector<double> e(edges.bets.size() + 1, 0.0);
    if (edges.check) e[0] = evs[*edges.check];
    for (std::size_t k = 0; k < edges.bets.size(); ++k)
        if (edges.bets[k]) e[k + 1] = evs[*edges.bets[k]];
    return e;
}

// Action map and triples of one combo: "check" and every bet size the node
// offers; the triples (read by the report) keep the check and the first two.
ComboStrategy strategy_entry(std::span<const std::string> names, const CheckAndBetEdges& edges,
                             std::span<const double> s, std::span<const double> e) {
    ComboStrategy out;
    // An edge position past the strategy vector is skipped, which leaves that action out of the
    // map.
    if (edges.check && *edges.check < s.size()) {
        out.actions["check"] = {s[*edges.check], e[0]};
        out.strategy[0] = s[*edges.check];
        out.ev[0] = e[0];
    }
    // names[k + 1] names bet size k. The loop stops at the shorter of the bet names and the bet
    // slots, and only positions that fit in strategy also go into the triples.
    for (std::size_t k = 0; k + 1 < names.size() && k < edges.bets.size(); ++k) {
        if (!edges.bets[k] || *edges.bets[k] >= s.size()) continue;
        const double freq = s[*edges.bets[k]];
        out.actions[names[k + 1]] = {freq, e[k + 1]};
        if (k + 1 < out.strategy.size()) {
            out.strategy[k + 1] = freq;
            out.ev[k + 1] = e[k + 1];
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> root_action_names(std::span<const double> bet_sizes) {
    std::vector<std::string> names{"check"};
    std::vector<std::int32_t> seen;
    for (std::size_t k = 0; k < bet_sizes.size(); ++k) {
        // A repeated percent gets a suffix counting its earlier repeats: percents 50, 50, 100 give
        // check, bet_50, bet_50_1, bet_100.
        const std::int32_t p = size_percent(bet_sizes[k]);
        const auto repeats = std::count(seen.begin(), seen.end(), p);
        names.push_back(repeats == 0 ? fmt::format("bet_{}", p) : fmt::format("bet_{}_{}", p, repeats));
        seen.push_back(p);
    }
    return names;
}

ComboStrategyMap hero_strategy_map(const RiverResultInputs& in) {
    ComboStrategyMap map;
    const GameTree& tree = *in.tree;
    const auto& roots = *in.root_strategies;
    // Only combos present in all three lists are reported.
    const std::size_t h = std::min({roots.size(), in.hero_texts.size(), in.hero_weights.size()});
    if (h == 0 || tree.nodes.empty()) return map;
    const std::vector<std::string> names = root_action_names(in.bet_sizes);
    const CheckAndBetEdges edges = check_and_bet_edges(tree.nodes, tree.root, in.bet_sizes.size());
    const Decision* root = decision_at(tree, tree.root);
    // m sizes the EV list read for each combo, since the root's EVs are stored per edge.
    const std::size_t m = root != nullptr ? root->edges.size() : 0;
    const std::uint64_t visit = root_visit(in);
    for (std::size_t i = 0; i < h; ++i) {
        const std::vector<double>& s = roots[i];
        double sum = 0.0;
        for (double x : s) sum += x;
        // A sum off 1.0 by 1e-6 or more is only reported; the combo is still recorded with its
        // unnormalised values.
        if (std::abs(sum - 1.0) >= 1e-6)
            console_errf("?? hero strategy sum = {} (expected 1.0) for combo index {}", fmt_fixed(sum, 6), i);
        const std::vector<double> e = named_action_evs(edges, visit_evs(in, visit, i, m));
        // A repeated hero text keeps the last combo's entry.
        map.insert_or_assign(in.hero_texts[i], strategy_entry(names, edges, s, e));
    }
    return map;
}

ComboStrategyMap villain_strategy_map(const RiverResultInputs& in) {
    ComboStrategyMap map;
    const GameTree& tree = *in.tree;
    const Decision* root = decision_at(tree, tree.root);
    // A villain node after a check exists to be read only when the hero acts at the root with at
    // least one edge.
    if (root == nullptr || root->to_act != Player::Hero || root->edges.empty()) return map;
    const auto check = first_edge(*root, ActionKind::Check);
    if (!check) return map;
    const std::uint64_t after_check = root->edges[*check].child;
    const Decision* node = decision_at(tree, after_check);
    if (node == nullptr) return map;
    // The villain node's visit is the child of the root visit through the check edge, matching the
    // node followed in the tree.
    const std::uint64_t visit = visit_below(in, root_visit(in), *check);
    const std::size_t v = std::min(in.villain_texts.size(), in.villain_weights.size());
    const std::size_t m = node->edges.size();
    const std::vector<std::string> names = root_action_names(in.bet_sizes);
    const CheckAndBetEdges edges = check_and_bet_edges(tree.nodes, after_check, in.bet_sizes.size());
    for (std::size_t j = 0; j < v; ++j) {
        std::vector<double> s;
        const auto it = in.villain_strategy->find(NodeComboKey{after_check, j});
        if (it != in.villain_strategy->end()) s = it->second;
        else s.assign(m, m > 0 ? 1.0 / static_cast<double>(m) : 0.0);
        double sum = 0.0;
        for (double x : s) sum += x;
        if (std::abs(sum - 1.0) >= 1e-6)
            console_errf("?? villain strategy sum = {} (expected 1.0) for hand index {}", fmt_fixed(sum, 6), j);
        const std::vector<double> e = named_action_evs(edges, visit_evs(in, visit, j, m));
        map.insert_or_assign(in.villain_texts[j], strategy_entry(names, edges, s, e));
    }
    return map;
}

std::vector<ComboResult> node_rows(const RiverResultInputs& in, std::uint64_t node, std::uint64_t visit) {
    std::vector<ComboResult> rows;
    const Decision* d = decision_at(*in.tree, node);
    if (d == nullptr) return rows;
    // The acting player chooses both the combo texts and the strategy map, so rows follow that
    // player's combo order.
    const bool hero = d->to_act == Player::Hero;
    const std::span<const std::string> texts = hero ? in.hero_texts : in.villain_texts;
    const AverageStrategyMap& strat = hero ? *in.hero_strategy : *in.villain_strategy;
    const std::size_t m = d->edges.size();
    std::vector<std::string> keys;
    keys.reserve(m);
    for (const Edge& e : d->edges) keys.push_back(river_action_key(e.action));
    rows.reserve(texts.size());
    for (std::size_t c = 0; c < texts.size(); ++c) {
        std::vector<double> sigma = fitted(strat, node, c, m);
        double sum = 0.0;
        for (double x : sigma) sum += x;
        // Each row is normalised: {2, 6} becomes {0.25, 0.75}. A sum of at most 1e-18 gives 1/m
        // per action.
        for (double& x : sigma) x = sum > 1e-18 ? x / sum : 1.0 / static_cast<double>(m);
        const std::vector<double> ev = visit_evs(in, visit, c, m);
        ComboResult row;
        row.combo = texts[c];
        row.actions.reserve(m);
        for (std::size_t k = 0; k < m; ++k)
            row.actions.push_back({keys[k], static_cast<float>(sigma[k]), static_cast<float>(ev[k])});
        rows.push_back(std::move(row));
    }
    return rows;
}

FacingBetRows facing_bet_rows(const RiverResultInputs& in) {
    const std::size_t nb = in.bet_sizes.size();
    FacingBetRows out;
    // Both lists get one slot per bet size, left empty when the tree lacks that bet or the
    // expected responder.
    out.hero_facing_bet_by_bet.resize(nb);
    out.villain_facing_bet_by_bet.resize(nb);
    const GameTree& tree = *in.tree;
    const Decision* root = decision_at(tree, tree.root);
    if (root == nullptr || root->edges.empty()) return out;
    // For bet size b from node from, this returns the rows of the player acting after that bet,
    // sorted by combo text. It is empty when the bet edge is missing or the child is not that
    // player's decision.
    const auto facing = [&](const Decision& from, std::uint64_t from_visit, std::uint64_t b, Player player)
        -> std::vector<ComboResult> {
        const auto bet = first_edge(from, ActionKind::Bet, b);
        if (!bet) return {};
        const std::uint64_t child = from.edges[*bet].child;
        const Decision* n = decision_at(tree, child);
        if (n == nullptr || n->to_act != player || n->edges.empty()) return {};
        return sorted_by_combo(node_rows(in, child, visit_below(in, from_visit, *bet)));
    };
    const std::uint64_t top = root_visit(in);
    const auto check = first_edge(*root, ActionKind::Check);
    // The hero's facing-bet rows follow the root check and then the villain's bet; the villain's
    // rows come from the hero's own root bets.
    const Decision* checked = check ? decision_at(tree, root->edges[*check].child) : nullptr;
    const std::uint64_t checked_visit = check ? visit_below(in, top, *check) : kNoVisit;
    for (std::size_t b = 0; b < nb; ++b) {
        if (checked != nullptr && !checked->edges.empty())
            out.hero_facing_bet_by_bet[b] = facing(*checked, checked_visit, b, Player::Hero);
        out.villain_facing_bet_by_bet[b] = facing(*root, top, b, Player::Villain);
    }
    return out;
}

std::vector<TurnNodeStrategy> river_node_strategies(const RiverResultInputs& in) {
    struct Frame {
        std::vector<std::string> path;
        std::uint64_t node;
        std::uint64_t visit;
        std::size_t depth;
        std::vector<float> hero_reach;
        std::vector<float> villain_reach;
    };
    std::vector<TurnNodeStrategy> out;
    const GameTree& tree = *in.tree;
    if (tree.nodes.empty()) return out;
    std::vector<Frame> stack;
    // The tree is walked depth-first with an explicit stack, and the root frame starts with reach
    // 1 for every combo of both players.
    stack.push_back({{}, tree.root, root_visit(in), 0, std::vector<float>(in.hero_texts.size(), 1.0f),
                     std::vector<float>(in.villain_texts.size(), 1.0f)});
    while (!stack.empty()) {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        const Decision* d = decision_at(tree, frame.node);
        if (d == nullptr || d->edges.empty()) continue;
        const bool hero = d->to_act == Player::Hero;
        const std::size_t m = d->edges.size();
        std::vector<std::string> keys;
        keys.reserve(m);
        for (const Edge& e : d->edges) keys.push_back(river_action_key(e.action));
        // Nodes at depth 0 and 1 are not recorded, only nodes two or more actions deep.
        if (frame.depth >= 2) {
            TurnNodeStrategy rec;
            rec.path_keys = frame.path;
            rec.is_hero = hero;
            rec.action_keys = keys;
            rec.combos = node_rows(in, frame.node, frame.visit);
            rec.hero_weights = frame.hero_reach;
            rec.villain_weights = frame.villain_reach;
            out.push_back(std::move(rec));
        }
        const AverageStrategyMap& strat = hero ? *in.hero_strategy : *in.villain_strategy;
        // Children are pushed in reverse edge order, so they pop, and are recorded, in edge order;
        // fold edges are never followed.
        for (std::size_t k = m; k-- > 0;) {
            const Edge& e = d->edges[k];
            if (e.action.kind == ActionKind::Fold) continue;
            Frame child{frame.path, e.child, visit_below(in, frame.visit, k), frame.depth + 1, frame.hero_reach,
                        frame.villain_reach};
            child.path.push_back(keys[k]);
            // Only the acting player's reach is scaled; the other player's reach is copied
            // unchanged.
            std::vector<float>& reach = hero ? child.hero_reach : child.villain_reach;
            for (std::size_t c = 0; c < reach.size(); ++c) {
                // The factor is the combo's normalised average probability of edge k, or 1/m when
                // there is no entry or the sum is at most 1e-18. Reach 1 with strategy {1, 3}
                // gives 0.75 on edge 1.
                double p = 1.0 / static_cast<double>(m);
                const auto it = strat.find(NodeComboKey{frame.node, c});
                if (it != strat.end()) {
                    double sum = 0.0;
                    for (double x : it->second) sum += x;
                    if (sum > 1e-18) p = (k < it->second.size() ? it->second[k] : 0.0) / sum;
                }
                reach[c] = static_cast<float>(static_cast<double>(reach[c]) * p);
            }
            stack.push_back(std::move(child));
        }
    }
    return out;
}

}  // namespace tevlo
