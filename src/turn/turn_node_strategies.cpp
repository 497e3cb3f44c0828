/*
 * Walks the turn street's decision nodes from a root, carrying each player's per-combo reach as
 * the product of the actor's average-strategy frequencies along the path. At each node it records
 * the actor's strategy rows, the action keys, both reach vectors and an equity read from a
 * precomputed hero-by-villain river table, weighted by the opponent's reach. river_avg_equity
 * builds that table. turn_node_strategies fills the rows, then in a last pass stamps every action
 * of a combo with that combo's root EV.
 */
#include "turn/turn_node_strategies.h"

#include <unordered_set>

#include "flop/strategy_rows.h"
#include "poker/hand_eval.h"

namespace tevlo {
namespace {

// One pending node on the walk: the action keys from the root and both players' reach, which each
// child receives as its own copy.
struct NodeVisit {
    std::vector<std::string> path_keys;
    std::vector<float> hero_reach;
    std::uint64_t node = 0;
    std::vector<float> villain_reach;
};

// Frequency of action a for row k, or 0 when either index is past the rows, so a combo without a
// row drops to zero reach below that action.
float frequency_of(const std::vector<ComboResult>& rows, std::size_t k, std::size_t a) {
    if (k >= rows.size() || a >= rows[k].actions.size()) return 0.0f;
    return rows[k].actions[a].frequency;
}

// Equity of each row against the opponent's reach at the node.
void set_row_equity(std::vector<ComboResult>& rows, bool hero, std::span<const float> table, std::size_t h,
                    std::size_t v, std::span<const float> opponent_reach) {
    // Hero rows read their table row (k * v + o), villain rows read their column (o * v + k); a
    // villain's equity is one minus the hero share.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        double num = 0.0, den = 0.0;
        const std::size_t others = hero ? v : h;
        for (std::size_t o = 0; o < others && o < opponent_reach.size(); ++o) {
            const std::size_t at = hero ? k * v + o : o * v + k;
            // Negative entries mark pairs sharing a card and count toward neither sum.
            if (at >= table.size() || table[at] < 0.0f) continue;
            num += double(opponent_reach[o]) * table[at];
            den += opponent_reach[o];
        }
        // Example: opponent reaches 1.0 and 0.5 with shares 0.8 and 0.2 give (0.8 + 0.1) / 1.5 =
        // 0.6 for hero. With no weight left (den at most 1e-9) the row gets an even 0.5.
        if (den > 1e-9) rows[k].equity = static_cast<float>(hero ? num / den : 1.0 - num / den);
        else rows[k].equity = 0.5f;
    }
}

}  // namespace

std::vector<float> river_avg_equity(std::span<const Combo> hero, std::span<const Combo> villain,
                                    const std::array<std::uint8_t, 4>& board) {
    const std::size_t h = hero.size(), v = villain.size();
    std::vector<float> table(h * v, -1.0f);
    std::uint64_t board_mask = 0;
    for (std::uint8_t b : board) board_mask |= card_bit(b);
    for (std::size_t i = 0; i < h; ++i) {
        const std::uint64_t hm = combo_mask(hero[i]);
        for (std::size_t j = 0; j < v; ++j) {
            const std::uint64_t vm = combo_mask(villain[j]);
            if (hm & vm) continue;
            const std::uint64_t known = hm | vm | board_mask;
            float score = 0.0f;
            int n = 0;
            // Every card outside the board and the four hole cards is a possible river, usually 44
            // of them; a win scores 1 and a tie 0.5, so 33 wins and 2 ties give 34 / 44.
            for (std::uint8_t c = 0; c < 52; ++c) {
                if (known & card_bit(c)) continue;
                BoardCards full;
                for (int s = 0; s < 4; ++s) full.slots[s] = board[s];
                full.slots[4] = c;
                const std::uint32_t hv = hand_value(hero[i], full, 5);
                const std::uint32_t vv = hand_value(villain[j], full, 5);
                score += hv > vv ? 1.0f : (hv == vv ? 0.5f : 0.0f);
                ++n;
            }
            table[i * v + j] = n == 0 ? 0.5f : score / static_cast<float>(n);
        }
    }
    return table;
}

std::vector<TurnNodeStrategy> turn_node_strategies(std::span<const TreeNode> nodes, std::uint64_t root,
                                                   const CfrStorage& storage,
                                                   std::span<const std::string> hero_texts,
                                                   std::span<const std::string> villain_texts,
                                                   std::span<const float> avg_equity,
                                                   std::span<const float> hero_ev,
                                                   std::span<const float> villain_ev) {
    const std::size_t h = hero_texts.size(), v = villain_texts.size();
    std::vector<TurnNodeStrategy> out;
    std::unordered_set<std::uint64_t> visited;
    std::vector<NodeVisit> stack;
    // The root starts both reaches at 1.0 per combo.
    stack.push_back({{}, std::vector<float>(h, 1.0f), root, std::vector<float>(v, 1.0f)});

    while (!stack.empty()) {
        NodeVisit e = std::move(stack.back());
        stack.pop_back();
        // A node reached again keeps the path and reach it had on its first visit; later copies
        // are dropped unread.
        if (!visited.insert(e.node).second) continue;
        if (e.node >= nodes.size()) continue;
        const auto* d = std::get_if<Decision>(&nodes[e.node]);
        if (!d) continue;

        const bool hero = d->to_act == Player::Hero;
        std::vector<std::string> keys = action_labels(nodes, e.node);
        std::vector<ComboResult> rows =
            strategy_rows(storage, e.node, hero, hero ? hero_texts : villain_texts, keys);
        // Equity is weighted by the opponent's reach at this node, not the actor's own.
        set_row_equity(rows, hero, avg_equity, h, v, hero ? e.villain_reach : e.hero_reach);
        out.push_back({e.path_keys, hero, keys, rows, e.hero_reach, e.villain_reach});

        for (const Edge& edge : d->edges) {
            const std::string label = action_key(edge.action);
            NodeVisit next{e.path_keys, e.hero_reach, edge.child, e.villain_reach};
            next.path_keys.push_back(label);
            std::size_t a = 0;
            while (a < keys.size() && keys[a] != label) ++a;
            if (a < keys.size()) {
                std::vector<float>& reach = hero ? next.hero_reach : next.villain_reach;
                for (std::size_t k = 0; k < reach.size(); ++k) reach[k] *= frequency_of(rows, k, a);
            }
            stack.push_back(std::move(next));
        }
    }

    // EVs come from the root values: every action of combo k gets the same figure, or 0 when the
    // list is shorter than the rows.
    for (TurnNodeStrategy& s : out) {
        std::span<const float> ev = s.is_hero ? hero_ev : villain_ev;
        for (std::size_t k = 0; k < s.combos.size(); ++k) {
            const float x = k < ev.size() ? ev[k] : 0.0f;
            for (ActionResult& a : s.combos[k].actions) a.ev = x;
        }
    }
    return out;
}

}  // namespace tevlo
