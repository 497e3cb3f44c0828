/*
 * Builds the per-combo strategy rows shown for decision nodes of a solved tree, reading
 * average-strategy sums, regret sums and denominators out of CfrStorage. action_labels turns a
 * node's edges into keys, and strategy_rows maps those keys to frequencies per combo.
 * fill_row_equity then adds each row's showdown share from an EquityMatrix. collect_bet_rows
 * chains these three steps for every Bet child. next_bet_rows and next_labelled_edge walk edges
 * one step per call through a cursor that the caller owns.
 */
#include "flop/strategy_rows.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace tevlo {
namespace {

// An index past the table's end reads as 0, so a short table gives zero sums instead of reading
// out of bounds.
template <class T>
double entry_or_zero(const std::vector<T>& v, std::uint64_t i) {
    return i < v.size() ? static_cast<double>(v[i]) : 0.0;
}

// A combo with no entry in the weight list counts with full weight 1.
float weight_at(std::span<const float> w, std::size_t i) { return i < w.size() ? w[i] : 1.0f; }

// The acting player's rows at each Bet child, equity and ev filled.
std::vector<std::vector<ComboResult>> collect_bet_rows(std::span<const Edge> edges,
                                                       std::span<const TreeNode> nodes,
                                                       const CfrStorage& storage, bool is_hero,
                                                       std::span<const std::string> texts,
                                                       const EquityMatrix& matrix,
                                                       std::span<const float> opponent_weights,
                                                       std::span<const float> values) {
    std::vector<std::vector<ComboResult>> out;
    for (const Edge& e : edges) {
        // Only Bet edges give an entry, while Raise, Call, Check and Fold edges are skipped.
        if (e.action.kind != ActionKind::Bet) continue;
        const std::vector<std::string> keys = action_labels(nodes, e.child);
        std::vector<ComboResult> rows = strategy_rows(storage, e.child, is_hero, texts, keys);
        if (!rows.empty()) {
            fill_row_equity(rows, matrix, is_hero, opponent_weights);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // Each combo has one value, and every action of that combo gets it. For example,
                // with values {2.5, -1}, every action of row 0 gets an ev of 2.5, and rows past
                // index 1 get 0.
                const float ev = i < values.size() ? values[i] : 0.0f;
                for (ActionResult& a : rows[i].actions) a.ev = ev;
            }
        }
        // An empty list is still pushed, so entry positions stay aligned with the order of the Bet
        // edges.
        out.push_back(std::move(rows));
    }
    return out;
}

}  // namespace

std::string action_key(const Action& a) {
    switch (a.kind) {
        case ActionKind::Check: return "check";
        case ActionKind::Fold: return "fold";
        case ActionKind::Call: return "call";
        case ActionKind::Bet: return fmt::format("bet_{}", a.size_index);
        case ActionKind::Raise: return fmt::format("raise_{}", a.size_index);
    }
    // This return is reached only for a kind outside the five handled cases.
    return "check";
}

std::vector<std::string> action_labels(std::span<const TreeNode> nodes, std::uint64_t node) {
    if (node >= nodes.size())
        throw std::out_of_range(fmt::format("action_labels: node {} outside a tree of {} nodes", node, nodes.size()));
    std::vector<std::string> keys;
    if (const auto* d = std::get_if<Decision>(&nodes[node]))
        for (const Edge& e : d->edges) keys.push_back(action_key(e.action));
    return keys;
}

std::vector<ComboResult> strategy_rows(const CfrStorage& storage, std::uint64_t node, bool is_hero,
                                       std::span<const std::string> combo_texts,
                                       std::span<const std::string> action_keys) {
    const std::size_t k = action_keys.size();
    // This check comes before the slot bounds check, so no keys give no rows even for a node
    // outside the tables.
    if (k == 0) return {};
    if (node >= storage.slots.size())
        throw std::out_of_range(
            fmt::format("strategy_rows: node {} outside tables of {} slots", node, storage.slots.size()));

    std::vector<ComboResult> rows(combo_texts.size());
    const NodeSlot& slot = storage.slots[node];
    // A node whose slot does not belong to the requested player gets uniform rows. For example, 4
    // keys give 0.25 per action.
    if (slot.kind != (is_hero ? kSlotHero : kSlotVillain)) {
        const float uniform = 1.0f / static_cast<float>(k);
        for (std::size_t c = 0; c < rows.size(); ++c) {
            rows[c].combo = combo_texts[c];
            for (const std::string& key : action_keys) rows[c].actions.push_back({key, uniform, 0.0f});
        }
        return rows;
    }

    // Only actions present in both the slot and the key list are read.
    const std::size_t m = std::min<std::size_t>(slot.n_actions, k);
    // Tables are action-major with n combos per action, so the entry for action a of combo c is at
    // slot.offset + a * n + c, and its denominator is at den_offset + c.
    const std::uint64_t n = is_hero ? storage.n_hero : storage.n_villain;
    const auto& sums = is_hero ? storage.hero_strategy_sum : storage.villain_strategy_sum;
    const auto& regrets = is_hero ? storage.hero_regret_sum : storage.villain_regret_sum;
    const auto& dens = is_hero ? storage.hero_den : storage.villain_den;
    std::vector<double> sigma(m);
    for (std::size_t c = 0; c < rows.size(); ++c) {
        const std::uint64_t di = slot.den_offset + c;
        const double d = di < dens.size() ? dens[di] : 0.0;
        // A denominator at or below 1e-12 means no strategy weight has built up, so the row falls
        // back to the current regrets.
        if (d > 1e-12) {
            for (std::size_t a = 0; a < m; ++a) sigma[a] = entry_or_zero(sums, slot.offset + a * n + c) / d;
        } else {
            double total = 0.0;
            for (std::size_t a = 0; a < m; ++a) {
                // Negative regrets count as 0. For example, regrets {3, -1, 1} give {0.75, 0,
                // 0.25}, and if every regret is 0 or less the row is 1/m for each action.
                sigma[a] = std::max(entry_or_zero(regrets, slot.offset + a * n + c), 0.0);
                total += sigma[a];
            }
            for (std::size_t a = 0; a < m; ++a)
                sigma[a] = total > 1e-18 ? sigma[a] / total : 1.0 / static_cast<double>(m);
        }
        rows[c].combo = combo_texts[c];
        rows[c].actions.reserve(k);
        for (std::size_t a = 0; a < k; ++a)
            rows[c].actions.push_back({action_keys[a], a < m ? static_cast<float>(sigma[a]) : 0.0f, 0.0f});
    }
    return rows;
}

void fill_row_equity(std::vector<ComboResult>& rows, const EquityMatrix& matrix, bool is_hero,
                     std::span<const float> opponent_weights) {
    // Rows at or beyond the player's combo count in the matrix skip the loop and end at 0.5.
    const std::size_t own = is_hero ? matrix.hero_count : matrix.villain_count;
    const std::size_t other = is_hero ? matrix.villain_count : matrix.hero_count;
    // Villain rows read the transposes, which hold the same entries.
    const std::vector<float>& equity = is_hero ? matrix.equity : matrix.equity_t;
    const std::vector<float>& overlap = is_hero ? matrix.overlap : matrix.overlap_t;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        float total = 0.0f, won = 0.0f;
        if (r < own) {
            for (std::size_t o = 0; o < other; ++o) {
                // Only pairs whose overlap entry is at least 0.5 count, and a NaN overlap fails
                // the test and is skipped.
                if (!(overlap[r * other + o] >= 0.5f)) continue;
                const float w = weight_at(opponent_weights, o);
                total += w;
                won += w * equity[r * other + o];
            }
        }
        if (!(total > 1e-9f)) {
            rows[r].equity = 0.5f;
            continue;
        }
        // For example, opponent weights {1, 3} with equities {1.0, 0.0} give won 1, total 4 and a
        // share of 0.25, so a hero row gets 0.25 and a villain row gets 0.75.
        const float share = won / total;
        // The share is read from the hero's equity entries, so a villain row takes its complement.
        rows[r].equity = is_hero ? share : 1.0f - share;
    }
}

std::vector<float> to_f32_list(std::span<const double> values) {
    std::vector<float> out(values.size());
    // The values are narrowed without any scaling; scale_to_f32 is the form that divides first.
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = static_cast<float>(values[i]);
    return out;
}

std::vector<std::vector<ComboResult>> collect_hero_bet_rows(
    std::span<const Edge> edges, std::span<const TreeNode> nodes, const CfrStorage& storage,
    std::span<const std::string> hero_texts, const EquityMatrix& matrix,
    std::span<const float> villain_weights, std::span<const float> hero_values) {
    return collect_bet_rows(edges, nodes, storage, true, hero_texts, matrix, villain_weights, hero_values);
}

std::vector<std::vector<ComboResult>> collect_villain_bet_rows(
    std::span<const Edge> edges, std::span<const TreeNode> nodes, const CfrStorage& storage,
    std::span<const std::string> villain_texts, const EquityMatrix& matrix,
    std::span<const float> hero_weights, std::span<const float> villain_values) {
    return collect_bet_rows(edges, nodes, storage, false, villain_texts, matrix, hero_weights, villain_values);
}

std::optional<std::vector<ComboResult>> next_bet_rows(std::span<const Edge> edges, std::size_t& cursor,
                                                      std::span<const TreeNode> nodes,
                                                      const CfrStorage& storage,
                                                      std::span<const std::string> hero_texts) {
    // The cursor moves past each edge it looks at, including the one returned, so the next call
    // resumes after it. Once the edges run out, the cursor stays at edges.size().
    while (cursor < edges.size()) {
        const Edge& e = edges[cursor++];
        if (e.action.kind != ActionKind::Bet) continue;
        const std::vector<std::string> keys = action_labels(nodes, e.child);
        // These rows are always the hero's, with ev and equity left at 0.
        return strategy_rows(storage, e.child, true, hero_texts, keys);
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::uint64_t>> next_labelled_edge(std::span<const Edge> edges,
                                                                        std::size_t& cursor) {
    while (cursor < edges.size()) {
        const Edge& e = edges[cursor++];
        // Fold edges are the only ones skipped, so Bet, Raise, Call and Check edges are all
        // returned.
        if (e.action.kind == ActionKind::Fold) continue;
        return std::make_pair(action_key(e.action), e.child);
    }
    return std::nullopt;
}

}  // namespace tevlo
