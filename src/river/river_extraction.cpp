/*
 * Turns the accumulated CFR+ maps of a solved river spot into readable results: average
 * strategies, average action EVs, per-combo strategies at one node, and the villain's fold and
 * continue shares after each hero bet size. Entries are looked up by NodeComboKey{node, combo}. A
 * missing or near-zero den ends in a uniform list or in zeros rather than a division.
 * villain_bet_responses calls villain_fold_continue once per villain combo and bet size. The last
 * two functions name river actions, as keys and as labels.
 */
#include "river/river_extraction.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/format.h"

namespace tevlo {
namespace {

// Gives max(n, 1) equal shares, so an empty input still yields {1.0}; n = 4 gives four shares of
// 0.25.
std::vector<double> uniform(std::size_t n) {
    const std::size_t m = std::max<std::size_t>(n, 1);
    return std::vector<double>(m, 1.0 / static_cast<double>(m));
}

// Works in two passes. First, each key with a den above 1e-18 gets its strategy sum divided by
// den. Second, a key still missing but holding a regret above 1e-12 gets its regrets scaled by
// their sum, e.g. {3, 1} becomes {0.75, 0.25}; the contains check keeps any first-pass result. A
// key that meets neither test gets no entry.
void average_one_player(const ActionListMap& sums, const NodeComboMap<double>& den,
                        const ActionListMap& regrets, AverageStrategyMap& out) {
    out.reserve(sums.size());
    for (const auto& [key, s] : sums) {
        const auto it = den.find(key);
        if (it != den.end() && it->second > 1e-18) out.emplace(key, divide_or_uniform(s, it->second));
    }
    for (const auto& [key, r] : regrets) {
        const bool positive = std::any_of(r.begin(), r.end(), [](double x) { return x > 1e-12; });
        if (positive && !out.contains(key)) out.emplace(key, normalise_or_uniform(r));
    }
}

}  // namespace

// Example: {2, 6} sums to 8 and gives {0.25, 0.75}; {0, 0} falls back to {0.5, 0.5}.
std::vector<double> normalise_or_uniform(std::span<const double> v) {
    double s = 0.0;
    for (double x : v) s += x;
    if (!v.empty() && s > 1e-18) {
        std::vector<double> out(v.size());
        for (std::size_t k = 0; k < v.size(); ++k) out[k] = v[k] / s;
        return out;
    }
    return uniform(v.size());
}

// Only divides, so the result sums to 1 just when d equals the sum of v: {3, 1} with d = 8 gives
// {0.375, 0.125}.
std::vector<double> divide_or_uniform(std::span<const double> v, double d) {
    if (d > 1e-18) {
        std::vector<double> out(v.size());
        for (std::size_t k = 0; k < v.size(); ++k) out[k] = v[k] / d;
        return out;
    }
    return uniform(v.size());
}

AverageStrategyMaps average_strategy_maps(const ActionListMap& hero_strategy_sum,
                                          const NodeComboMap<double>& hero_den,
                                          const ActionListMap& villain_strategy_sum,
                                          const NodeComboMap<double>& villain_den,
                                          const ActionListMap& hero_regret_sum,
                                          const ActionListMap& villain_regret_sum) {
    AverageStrategyMaps m;
    average_one_player(hero_strategy_sum, hero_den, hero_regret_sum, m.hero);
    average_one_player(villain_strategy_sum, villain_den, villain_regret_sum, m.villain);
    return m;
}

AverageStrategyMaps average_strategy_maps(const StrategySumMaps& sums, const RegretMaps& regrets) {
    return average_strategy_maps(sums.hero_strategy_sum, sums.hero_den, sums.villain_strategy_sum,
                                 sums.villain_den, regrets.hero_regret_sum,
                                 regrets.villain_regret_sum);
}

// Each entry keeps its length; a missing den, or one at most 1e-18, turns the entry into zeros
// rather than dropping it.
ActionEvMap average_ev_map(const ActionListMap& ev_sum, const NodeComboMap<double>& den) {
    ActionEvMap out;
    out.reserve(ev_sum.size());
    for (const auto& [key, e] : ev_sum) {
        const auto it = den.find(key);
        std::vector<double> ev(e.size(), 0.0);
        if (it != den.end() && it->second > 1e-18)
            for (std::size_t k = 0; k < e.size(); ++k) ev[k] = e[k] / it->second;
        out.emplace(key, std::move(ev));
    }
    return out;
}

std::vector<std::vector<double>> node_strategies_by_combo(std::span<const TreeNode> nodes,
                                                          std::uint64_t node, std::uint64_t n,
                                                          const ActionListMap& strategy_sum,
                                                          const NodeComboMap<double>& den) {
    std::vector<std::vector<double>> out;
    if (node >= nodes.size()) return out;
    const auto* d = std::get_if<Decision>(&nodes[node]);
    if (d == nullptr) return out;
    const std::size_t k = d->edges.size();
    out.reserve(n);
    // A combo lacking a den entry divides by 0 and so gets a uniform list over its strategy-sum
    // length. One lacking a strategy-sum entry gets 1/k per edge, e.g. 1/3 each for three edges,
    // or an empty list when k is 0.
    for (std::uint64_t c = 0; c < n; ++c) {
        const NodeComboKey key{node, c};
        const auto dit = den.find(key);
        const double dv = dit != den.end() ? dit->second : 0.0;
        const auto sit = strategy_sum.find(key);
        if (sit != strategy_sum.end()) {
            out.push_back(divide_or_uniform(sit->second, dv));
        } else {
            out.emplace_back(k, k > 0 ? 1.0 / static_cast<double>(k) : 0.0);
        }
    }
    return out;
}

// Any den above 1e-18 at {root, c}, for c below n_hero, shows the root was reached with weight and
// gives false.
bool root_uniform(std::uint64_t root, std::uint64_t n_hero, const NodeComboMap<double>& hero_den) {
    if (n_hero == 0 || hero_den.empty()) return true;
    for (std::uint64_t c = 0; c < n_hero; ++c) {
        const auto it = hero_den.find(NodeComboKey{root, c});
        if (it != hero_den.end() && it->second > 1e-18) return false;
    }
    return true;
}

// Walks from the hero's decision through its first Bet edge of size index b to the villain's
// answer node. The villain's strategy there for combo c is renormalised before its shares are
// summed.
std::pair<double, double> villain_fold_continue(std::span<const TreeNode> nodes, std::uint64_t node,
                                                std::uint64_t b, std::uint64_t c,
                                                const AverageStrategyMap& villain) {
    const std::pair<double, double> none{0.5, 0.5};
    if (node >= nodes.size()) return none;
    const auto* d = std::get_if<Decision>(&nodes[node]);
    if (d == nullptr || d->to_act != Player::Hero || d->edges.empty()) return none;
    const auto bet = std::find_if(d->edges.begin(), d->edges.end(), [&](const Edge& e) {
        return e.action.kind == ActionKind::Bet && e.action.size_index == b;
    });
    if (bet == d->edges.end() || bet->child >= nodes.size()) return none;
    const auto* answer = std::get_if<Decision>(&nodes[bet->child]);
    if (answer == nullptr) return none;
    const std::size_t k = answer->edges.size();
    std::vector<double> sigma;
    const auto it = villain.find(NodeComboKey{bet->child, c});
    if (it != villain.end()) {
        sigma = it->second;
    } else {
        sigma.assign(k, k > 0 ? 1.0 / static_cast<double>(k) : 0.0);
    }
    sigma = normalise_or_uniform(sigma);
    double fold = 0.0;
    double cont = 0.0;
    // Only the first min(|sigma|, k) actions count: Fold adds to fold, Call and Raise add to
    // continue, and other kinds add to neither. Example: edges Fold, Call, Raise with sigma {0.2,
    // 0.5, 0.3} give (0.2, 0.8).
    const std::size_t m = std::min(sigma.size(), k);
    for (std::size_t a = 0; a < m; ++a) {
        const ActionKind kind = answer->edges[a].action.kind;
        if (kind == ActionKind::Fold) fold += sigma[a];
        else if (kind == ActionKind::Call || kind == ActionKind::Raise) cont += sigma[a];
    }
    return {fold, cont};
}

std::vector<std::vector<std::pair<double, double>>> villain_bet_responses(
    std::span<const TreeNode> nodes, std::uint64_t root, std::uint64_t n_villain,
    std::size_t n_sizes, const AverageStrategyMap& villain) {
    // Every (0, 0) start is overwritten, so a size with no matching bet ends as (0.5, 0.5).
    std::vector<std::vector<std::pair<double, double>>> out(
        n_villain, std::vector<std::pair<double, double>>(n_sizes, {0.0, 0.0}));
    for (std::uint64_t c = 0; c < n_villain; ++c)
        for (std::size_t b = 0; b < n_sizes; ++b)
            out[c][b] = villain_fold_continue(nodes, root, b, c, villain);
    return out;
}

std::string river_action_key(const Action& action) {
    switch (action.kind) {
        case ActionKind::Check: return "check";
        case ActionKind::Fold: return "fold";
        case ActionKind::Call: return "call";
        case ActionKind::Bet: return fmt::format("bet_{}", action.size_index);
        case ActionKind::Raise: return fmt::format("raise_{}", action.size_index);
    }
    return "check";
}

std::vector<std::string> river_display_labels(std::span<const Edge> edges,
                                              std::span<const double> sizes) {
    std::vector<std::string> out;
    out.reserve(edges.size());
    for (const Edge& e : edges) {
        switch (e.action.kind) {
            case ActionKind::Check: out.emplace_back("Check"); break;
            case ActionKind::Fold: out.emplace_back("Fold"); break;
            case ActionKind::Call: out.emplace_back("Call"); break;
            case ActionKind::Bet:
            case ActionKind::Raise: {
                // An index beyond the sizes list reads as 0 and gives "Bet0"; a size of 0.75 gives
                // "Bet75", for raises too.
                const double size = e.action.size_index < sizes.size() ? sizes[e.action.size_index] : 0.0;
                out.push_back("Bet" + fmt_fixed(100.0 * size, 0));
                break;
            }
        }
    }
    return out;
}

}  // namespace tevlo
