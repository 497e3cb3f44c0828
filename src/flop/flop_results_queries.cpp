/*
 * Answers lookups on a finished multi-street solve without changing it. Two helpers locate nodes:
 * walk_to_chance_node follows action keys to the next street, and chance_child picks one dealt
 * card below it. build_river_bundle turns the strategy storage under a street root into labelled
 * rows. local_node_ev evaluates per-combo EVs there, then feeds pair_mask_from_matrix and
 * aggregate_by_hand_class to give per-class means. Every function reads its inputs only, so
 * callers supply the tree, storage, matrices and reach in a consistent state.
 */
#include "flop/flop_results_queries.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "flop/strategy_ev.h"
#include "flop/strategy_rows.h"
#include "poker/hand_parse.h"

namespace tevlo {

std::optional<std::uint64_t> walk_to_chance_node(std::span<const TreeNode> nodes, std::uint64_t start,
                                                 std::span<const std::string> keys) {
    // `k` counts the keys used so far, one for each Decision passed; an index past the end of
    // `nodes` ends the loop with no result.
    std::uint64_t current = start;
    std::size_t k = 0;
    while (current < nodes.size()) {
        const TreeNode& n = nodes[current];
        if (std::holds_alternative<Chance>(n)) return current;
        const auto* d = std::get_if<Decision>(&n);
        if (!d || k == keys.size()) return std::nullopt;
        const Edge* next = nullptr;
        // Edges are searched in order and the first whose action_key equals the key is taken.
        for (const Edge& e : d->edges) {
            if (action_key(e.action) == keys[k]) {
                next = &e;
                break;
            }
        }
        if (!next) return std::nullopt;
        current = next->child;
        ++k;
    }
    return std::nullopt;
}

std::optional<std::size_t> position_of_name(std::span<const std::string> names, const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> chance_child(std::span<const TreeNode> nodes, std::uint64_t node, std::uint64_t ordinal) {
    if (node >= nodes.size()) return std::nullopt;
    const auto* c = std::get_if<Chance>(&nodes[node]);
    if (!c || ordinal >= c->children.size()) return std::nullopt;
    return c->children[ordinal];
}

LiveMasks pair_mask_from_matrix(const EquityMatrix& m) {
    const std::uint64_t h = m.hero_count, v = m.villain_count;
    LiveMasks out{std::vector<bool>(h, false), std::vector<bool>(v, false)};
    for (std::uint64_t i = 0; i < h; ++i) {
        for (std::uint64_t j = 0; j < v; ++j) {
            // The overlap is row-major with the villain index fastest; with v = 3, hero 1 against
            // villain 2 reads entry 5.
            const std::uint64_t x = i * v + j;
            // A value above 0.5 counts as a possible pairing and marks both combos live. Entries
            // past the end of `overlap` are never read, so their combos stay dead.
            if (x < m.overlap.size() && m.overlap[x] > 0.5f) {
                out.hero[i] = true;
                out.villain[j] = true;
            }
        }
    }
    return out;
}

HandClassValues aggregate_by_hand_class(std::span<const std::string> texts, std::span<const double> values,
                                        const std::vector<bool>& mask, double divisor) {
    const double d = std::abs(divisor) > 1e-18 ? divisor : 1.0;
    // `index` maps each class to its slot in `sums`, which keeps first-appearance order for the
    // output.
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::pair<std::string, std::pair<double, std::uint64_t>>> sums;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // A mask shorter than `texts` leaves the combos beyond it included; a missing value counts
        // as 0.
        if (k < mask.size() && !mask[k]) continue;
        const std::string c = hand_class(texts[k]);
        const double v = k < values.size() ? values[k] : 0.0;
        const auto [it, fresh] = index.try_emplace(c, sums.size());
        if (fresh) sums.push_back({c, {0.0, 0}});
        sums[it->second].second.first += v / d;
        sums[it->second].second.second += 1;
    }
    HandClassValues out;
    out.reserve(sums.size());
    // Example: AKs values 2 and 4 and QQ value 6 with divisor 2 give AKs (1 + 2) / 2 = 1.5 and QQ
    // 3.
    for (const auto& [c, sc] : sums) out.emplace_back(c, sc.second ? sc.first / static_cast<double>(sc.second) : 0.0);
    return out;
}

RiverBundle build_river_bundle(std::span<const TreeNode> nodes, const CfrStorage& storage, std::uint64_t root,
                               std::span<const std::string> hero_texts, std::span<const std::string> villain_texts) {
    auto rows = [&](std::uint64_t node, bool hero) {
        return strategy_rows(storage, node, hero, hero ? hero_texts : villain_texts, action_labels(nodes, node));
    };
    RiverBundle b;
    b.action_keys = action_labels(nodes, root);
    b.hero = strategy_rows(storage, root, true, hero_texts, b.action_keys);
    // Villain's rows come from the child of the first Check edge at the root. Each Bet answering
    // that check adds a hero-facing-bet row set. Each Bet at the root adds a villain-facing-bet
    // set, in edge order.
    if (const auto* d = std::get_if<Decision>(&nodes[root])) {
        for (const Edge& e : d->edges) {
            if (e.action.kind != ActionKind::Check) continue;
            b.villain = rows(e.child, false);
            if (const auto* cd = std::get_if<Decision>(&nodes[e.child])) {
                for (const Edge& ce : cd->edges)
                    if (ce.action.kind == ActionKind::Bet) b.hero_facing_bet_by_bet.push_back(rows(ce.child, true));
            }
            break;
        }
        for (const Edge& e : d->edges)
            if (e.action.kind == ActionKind::Bet) b.villain_facing_bet_by_bet.push_back(rows(e.child, false));
    }
    if (!b.hero_facing_bet_by_bet.empty()) b.hero_facing_bet = b.hero_facing_bet_by_bet.front();

    struct Entry {
        std::uint64_t node;
        std::vector<std::string> path;
        std::uint64_t depth;
    };
    const std::vector<float> hero_ones(hero_texts.size(), 1.0f), villain_ones(villain_texts.size(), 1.0f);
    // A depth-first walk over Decision nodes. Chance and terminal nodes are not expanded, so it
    // stays on this street, and Fold edges are not followed. Nodes at depth 0 and 1 are skipped
    // here because the rows above already cover them.
    std::vector<Entry> stack{{root, {}, 0}};
    std::unordered_set<std::uint64_t> visited;
    while (!stack.empty()) {
        Entry e = std::move(stack.back());
        stack.pop_back();
        // A node reached by two paths is recorded once, under whichever path is popped first; the
        // stack is LIFO, so later edges are explored first.
        if (!visited.insert(e.node).second) continue;
        const auto* d = std::get_if<Decision>(&nodes[e.node]);
        if (!d) continue;
        if (e.depth > 1) {
            const bool hero = d->to_act == Player::Hero;
            b.river_node_strategies.push_back(
                TurnNodeStrategy{e.path, hero, action_labels(nodes, e.node), rows(e.node, hero), hero_ones, villain_ones});
        }
        for (const Edge& edge : d->edges) {
            if (edge.action.kind == ActionKind::Fold) continue;
            Entry child{edge.child, e.path, e.depth + 1};
            child.path.push_back(action_key(edge.action));
            stack.push_back(std::move(child));
        }
    }
    return b;
}

LocalNodeEv local_node_ev(const LocalEvQuery& q) {
    // avg_strategy_ev fills one EV per combo at `node` under the average strategies.
    std::vector<double> hero_ev(q.storage.n_hero, 0.0), villain_ev(q.storage.n_villain, 0.0);
    avg_strategy_ev(q.node, q.nodes, q.hero_reach, q.villain_reach, hero_ev, villain_ev, q.runout_matrices, q.stride,
                    q.matrix, {}, true, q.first_index, q.storage);
    double hs = 0.0, vs = 0.0;
    for (std::size_t k = 0; k < hero_ev.size() && k < q.hero_reach.size(); ++k) hs += q.hero_reach[k] * hero_ev[k];
    for (std::size_t k = 0; k < villain_ev.size() && k < q.villain_reach.size(); ++k)
        vs += q.villain_reach[k] * villain_ev[k];
    // `mass` is the reach-weighted EV total of both players in pots. Example: pot 10 and hs + vs =
    // 20 give mass 2; with 100 hero combos hero_div is 0.02, so each hero EV is multiplied by 50.
    const double mass = q.pot > 0.0 ? (hs + vs) / q.pot : 0.0;
    double hero_div = 1.0, villain_div = 1.0;
    // When the pot is not positive or the mass is negligible, both divisors stay 1 and the raw EVs
    // are averaged.
    if (mass > 1e-18) {
        hero_div = mass / static_cast<double>(q.storage.n_hero);
        villain_div = mass / static_cast<double>(q.storage.n_villain);
    }
    // Combos with no possible opponent on this node's board are left out of the class means.
    const LiveMasks masks = pair_mask_from_matrix(q.matrix);
    return LocalNodeEv{aggregate_by_hand_class(q.hero_texts, hero_ev, masks.hero, hero_div),
                       aggregate_by_hand_class(q.villain_texts, villain_ev, masks.villain, villain_div)};
}

}  // namespace tevlo
