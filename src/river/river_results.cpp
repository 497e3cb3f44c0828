#include "river/river_results.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/console.h"
#include "common/format.h"
#include "common/worker_pool.h"
#include "river/river_best_response.h"
#include "river/river_extraction.h"
#include "river/river_report_common.h"
#include "river/river_strategy_view.h"

namespace tevlo {
namespace {

const Decision* decision_at(const GameTree& tree, std::uint64_t node) {
    if (node >= tree.nodes.size()) return nullptr;
    return std::get_if<Decision>(&tree.nodes[node]);
}

// Child of the first edge of the given kind (and size index for bets).
std::optional<std::uint64_t> first_child(const Decision& d, ActionKind kind, std::uint64_t size = 0) {
    for (const Edge& e : d.edges)
        if (e.action.kind == kind && (kind != ActionKind::Bet || e.action.size_index == size))
            return e.child;
    return std::nullopt;
}

// Cut or padded with zeros to m values.
std::vector<double> fitted(const ActionListMap& map, std::uint64_t node, std::uint64_t c,
                           std::size_t m, bool& present) {
    std::vector<double> out(m, 0.0);
    const auto it = map.find(NodeComboKey{node, c});
    present = it != map.end();
    if (present) std::copy_n(it->second.begin(), std::min(m, it->second.size()), out.begin());
    return out;
}

std::vector<ComboResult> sorted_by_combo(std::vector<ComboResult> rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ComboResult& a, const ComboResult& b) { return a.combo < b.combo; });
    return rows;
}

struct PlayerSide {
    const std::vector<std::vector<double>>* strategies = nullptr;  // hero: root strategies
    const AverageStrategyMap* map = nullptr;                       // villain: average map
};

// EVs of one combo at `node` with each of its check and bet actions forced:
// entry 0 for the check, entry k + 1 for the bet of size index k.
std::vector<double> forced_action_evs(const RiverResultInputs& in, const RiverStrategyView& view,
                                      std::uint64_t node, const CheckAndBetEdges& edges,
                                      bool hero, std::uint64_t combo) {
    const std::size_t nb = in.bet_sizes.size();
    std::vector<double> e(nb + 1, 0.0);
    const PairTable& t = *in.table;
    const std::span<const double> opp_w = hero ? in.villain_weights : in.hero_weights;
    const auto pair = [&](std::uint64_t k) {
        return hero ? combo * t.stride + k : k * t.stride + combo;
    };
    double total = 0.0;
    for (std::uint64_t k = 0; k < opp_w.size(); ++k)
        if (t.blocked[pair(k)] == 0) total += opp_w[k];
    if (!(total > 0.0)) return e;
    for (std::uint64_t k = 0; k < opp_w.size(); ++k) {
        // A pair of weight 0 adds an exact zero.
        if (t.blocked[pair(k)] != 0 || opp_w[k] == 0.0) continue;
        const double share = opp_w[k] / total;
        const double q = t.equity[pair(k)];
        const std::uint64_t i = hero ? combo : k;
        const std::uint64_t j = hero ? k : combo;
        const auto ev = [&](std::size_t pos) {
            const auto p = pair_ev_view(*in.tree, node, i, j, q, node, true, pos, view);
            return hero ? p.first : p.second;
        };
        if (edges.check) e[0] += share * ev(*edges.check);
        for (std::size_t b = 0; b < nb; ++b)
            if (edges.bets[b]) e[b + 1] += share * ev(*edges.bets[b]);
    }
    return e;
}

// Action map and triples of one combo: "check" and the named bet sizes.
ComboStrategy strategy_entry(std::span<const std::string> names, const CheckAndBetEdges& edges,
                             std::span<const double> s, std::span<const double> e) {
    ComboStrategy out;
    if (edges.check && *edges.check < s.size()) {
        out.actions["check"] = {s[*edges.check], e[0]};
        out.strategy[0] = s[*edges.check];
        out.ev[0] = e[0];
    }
    for (std::size_t k = 0; k + 1 < names.size() && k < edges.bets.size(); ++k) {
        if (!edges.bets[k] || *edges.bets[k] >= s.size()) continue;
        const double freq = s[*edges.bets[k]];
        out.actions[names[k + 1]] = {freq, e[k + 1]};
        out.strategy[k + 1] = freq;
        out.ev[k + 1] = e[k + 1];
    }
    return out;
}

RiverStrategyView view_of(const RiverResultInputs& in) {
    return build_river_strategy_view(*in.tree, in.hero_weights.size(), in.villain_weights.size(),
                                     *in.hero_strategy, *in.villain_strategy);
}

}  // namespace

std::vector<std::string> root_action_names(std::span<const double> bet_sizes) {
    std::vector<std::string> names{"check"};
    std::vector<std::int32_t> seen;
    for (std::size_t k = 0; k < bet_sizes.size() && k < 2; ++k) {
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
    const std::size_t h = std::min({roots.size(), in.hero_texts.size(), in.hero_weights.size()});
    if (h == 0 || tree.nodes.empty()) return map;
    const std::vector<std::string> names = root_action_names(in.bet_sizes);
    const CheckAndBetEdges edges = check_and_bet_edges(tree.nodes, tree.root, in.bet_sizes.size());
    const RiverStrategyView view = view_of(in);
    const auto evs = parallel_map<std::vector<double>>(h, [&](std::size_t i) {
        return forced_action_evs(in, view, tree.root, edges, true, i);
    });
    for (std::size_t i = 0; i < h; ++i) {
        const std::vector<double>& s = roots[i];
        double sum = 0.0;
        for (double x : s) sum += x;
        if (std::abs(sum - 1.0) >= 1e-6)
            console_errf("?? hero strategy sum = {} (expected 1.0) for combo index {}", fmt_fixed(sum, 6), i);
        map.insert_or_assign(in.hero_texts[i], strategy_entry(names, edges, s, evs[i]));
    }
    return map;
}

ComboStrategyMap villain_strategy_map(const RiverResultInputs& in) {
    ComboStrategyMap map;
    const GameTree& tree = *in.tree;
    const Decision* root = decision_at(tree, tree.root);
    if (root == nullptr || root->to_act != Player::Hero || root->edges.empty()) return map;
    const auto after_check = first_child(*root, ActionKind::Check);
    if (!after_check) return map;
    const Decision* node = decision_at(tree, *after_check);
    if (node == nullptr) return map;
    const std::size_t v = std::min(in.villain_texts.size(), in.villain_weights.size());
    const std::size_t m = node->edges.size();
    const std::vector<std::string> names = root_action_names(in.bet_sizes);
    const CheckAndBetEdges edges = check_and_bet_edges(tree.nodes, *after_check, in.bet_sizes.size());
    const RiverStrategyView view = view_of(in);
    const auto evs = parallel_map<std::vector<double>>(v, [&](std::size_t j) {
        return forced_action_evs(in, view, *after_check, edges, false, j);
    });
    for (std::size_t j = 0; j < v; ++j) {
        std::vector<double> s;
        const auto it = in.villain_strategy->find(NodeComboKey{*after_check, j});
        if (it != in.villain_strategy->end()) s = it->second;
        else s.assign(m, m > 0 ? 1.0 / static_cast<double>(m) : 0.0);
        double sum = 0.0;
        for (double x : s) sum += x;
        if (std::abs(sum - 1.0) >= 1e-6)
            console_errf("?? villain strategy sum = {} (expected 1.0) for hand index {}", fmt_fixed(sum, 6), j);
        map.insert_or_assign(in.villain_texts[j], strategy_entry(names, edges, s, evs[j]));
    }
    return map;
}

std::vector<ComboResult> node_rows(const RiverResultInputs& in, std::uint64_t node) {
    std::vector<ComboResult> rows;
    const Decision* d = decision_at(*in.tree, node);
    if (d == nullptr) return rows;
    const bool hero = d->to_act == Player::Hero;
    const std::span<const std::string> texts = hero ? in.hero_texts : in.villain_texts;
    const AverageStrategyMap& strat = hero ? *in.hero_strategy : *in.villain_strategy;
    const ActionEvMap& evs = hero ? *in.hero_ev : *in.villain_ev;
    const std::size_t m = d->edges.size();
    std::vector<std::string> keys;
    keys.reserve(m);
    for (const Edge& e : d->edges) keys.push_back(river_action_key(e.action));
    rows.reserve(texts.size());
    for (std::size_t c = 0; c < texts.size(); ++c) {
        bool present = false;
        std::vector<double> sigma = fitted(strat, node, c, m, present);
        double sum = 0.0;
        for (double x : sigma) sum += x;
        for (double& x : sigma) x = sum > 1e-18 ? x / sum : 1.0 / static_cast<double>(m);
        const std::vector<double> ev = fitted(evs, node, c, m, present);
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
    out.hero_facing_bet_by_bet.resize(nb);
    out.villain_facing_bet_by_bet.resize(nb);
    const GameTree& tree = *in.tree;
    const Decision* root = decision_at(tree, tree.root);
    if (root == nullptr || root->edges.empty()) return out;
    const auto facing = [&](const Decision& from, std::uint64_t b, Player player)
        -> std::vector<ComboResult> {
        const auto child = first_child(from, ActionKind::Bet, b);
        if (!child) return {};
        const Decision* n = decision_at(tree, *child);
        if (n == nullptr || n->to_act != player || n->edges.empty()) return {};
        return sorted_by_combo(node_rows(in, *child));
    };
    const auto after_check = first_child(*root, ActionKind::Check);
    const Decision* checked = after_check ? decision_at(tree, *after_check) : nullptr;
    for (std::size_t b = 0; b < nb; ++b) {
        if (checked != nullptr && !checked->edges.empty())
            out.hero_facing_bet_by_bet[b] = facing(*checked, b, Player::Hero);
        out.villain_facing_bet_by_bet[b] = facing(*root, b, Player::Villain);
    }
    return out;
}

std::vector<TurnNodeStrategy> river_node_strategies(const RiverResultInputs& in) {
    struct Frame {
        std::vector<std::string> path;
        std::uint64_t node;
        std::size_t depth;
        std::vector<float> hero_reach;
        std::vector<float> villain_reach;
    };
    std::vector<TurnNodeStrategy> out;
    const GameTree& tree = *in.tree;
    if (tree.nodes.empty()) return out;
    std::vector<Frame> stack;
    stack.push_back({{}, tree.root, 0, std::vector<float>(in.hero_texts.size(), 1.0f),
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
        if (frame.depth >= 2) {
            TurnNodeStrategy rec;
            rec.path_keys = frame.path;
            rec.is_hero = hero;
            rec.action_keys = keys;
            rec.combos = node_rows(in, frame.node);
            rec.hero_weights = frame.hero_reach;
            rec.villain_weights = frame.villain_reach;
            out.push_back(std::move(rec));
        }
        const AverageStrategyMap& strat = hero ? *in.hero_strategy : *in.villain_strategy;
        for (std::size_t k = m; k-- > 0;) {
            const Edge& e = d->edges[k];
            if (e.action.kind == ActionKind::Fold) continue;
            Frame child{frame.path, e.child, frame.depth + 1, frame.hero_reach, frame.villain_reach};
            child.path.push_back(keys[k]);
            std::vector<float>& reach = hero ? child.hero_reach : child.villain_reach;
            for (std::size_t c = 0; c < reach.size(); ++c) {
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
