/*
 * Turns tree edges into the text keys that the result rows use. Each action kind has one key, and
 * bet and raise keys carry the size index. The keys are given either for a whole Decision node or
 * one non-Fold edge at a time, for walks that skip folds.
 */
#include "flop/results/strategy_rows.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace tevlo {

std::string action_key(const Action& a) {
    switch (a.kind) {
        case ActionKind::Check: return "check";
        case ActionKind::Fold: return "fold";
        case ActionKind::Call: return "call";
        case ActionKind::Bet: return fmt::format("bet_{}", a.size_index);
        case ActionKind::Raise: return fmt::format("raise_{}", a.size_index);
    }
    // Only a kind value outside the listed cases reaches this line, and such an action reads as a
    // check.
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

std::optional<std::pair<std::string, std::uint64_t>> next_labelled_edge(std::span<const Edge> edges,
                                                                        std::size_t& cursor) {
    while (cursor < edges.size()) {
        // The cursor also moves past a skipped Fold edge, so the next call resumes after it: edges
        // [fold, call, bet_0] with cursor 0 yield "call" and leave cursor at 2.
        const Edge& e = edges[cursor++];
        if (e.action.kind == ActionKind::Fold) continue;
        return std::make_pair(action_key(e.action), e.child);
    }
    return std::nullopt;
}

}  // namespace tevlo
