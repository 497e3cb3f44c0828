/*
 * Builds diagnostic keys for river nodes. Each action becomes a token made of "R", a one-based
 * position, "O" for the hero or "I" otherwise, and an action code, and join_river_key fixes every
 * key at exactly four tokens. build_river_node_keys walks the tree breadth-first from the root. It
 * copies each parent's token list to a newly found child and appends one token while the list
 * holds fewer than four.
 */
#include "river/node_keys.h"

#include <deque>

namespace tevlo {
namespace {

// Keys always hold exactly this many tokens, so actions past the fourth are not recorded.
constexpr std::size_t kKeyTokens = 4;
constexpr const char* kFiller = "RNNNN";

std::string action_code(const Action& a) {
    switch (a.kind) {
        case ActionKind::Check: return "CH";
        case ActionKind::Fold: return "FO";
        case ActionKind::Call: return "CA";
        case ActionKind::Bet:
        // Bet and raise share one code numbered by size index from 1, so size_index 0 gives "B1".
        case ActionKind::Raise: return "B" + std::to_string(a.size_index + 1);
    }
    return "??";
}

}  // namespace

std::string river_key_token(std::size_t position, Player player, const Action& action) {
    std::string t = "R";
    t += std::to_string(position + 1);
    t += player == Player::Hero ? "O" : "I";
    t += action_code(action);
    return t;
}

std::string join_river_key(std::span<const std::string> tokens) {
    std::string key;
    for (std::size_t i = 0; i < kKeyTokens; ++i) {
        if (i > 0) key += '_';
        // Missing tokens become the filler and tokens past the fourth are ignored, so a single
        // "R1OCH" yields "R1OCH_RNNNN_RNNNN_RNNNN".
        key += i < tokens.size() ? tokens[i] : std::string(kFiller);
    }
    return key;
}

std::string river_node_key(std::span<const RiverPathStep> path) {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < path.size() && i < kKeyTokens; ++i)
        tokens.push_back(river_key_token(i, path[i].player, path[i].action));
    return join_river_key(tokens);
}

RiverNodeKeys build_river_node_keys(const GameTree& tree, const DecisionStates& states) {
    const std::size_t n = tree.nodes.size();
    RiverNodeKeys keys(n);
    // A root index outside the node list leaves every key empty.
    if (tree.root >= n) return keys;

    std::vector<std::optional<std::vector<std::string>>> tokens(n);
    tokens[tree.root].emplace();
    std::deque<std::uint64_t> work{tree.root};
    while (!work.empty()) {
        const std::uint64_t idx = work.front();
        work.pop_front();
        const auto* d = std::get_if<Decision>(&tree.nodes[idx]);
        if (d == nullptr) continue;
        auto st = states.find(idx);
        // The actor comes from the decision states when they hold this node, and from the tree
        // node otherwise.
        const Player actor = st != states.end() ? st->second.to_act : d->to_act;
        for (const Edge& e : d->edges) {
            // In breadth-first order the first path to reach a child has the fewest edges, with
            // ties going to the earlier edge; this test keeps later paths from overwriting its
            // tokens.
            if (e.child >= n || tokens[e.child]) continue;
            std::vector<std::string> copy = *tokens[idx];
            if (copy.size() < kKeyTokens) copy.push_back(river_key_token(copy.size(), actor, e.action));
            tokens[e.child] = std::move(copy);
            work.push_back(e.child);
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (tokens[i]) keys[i] = join_river_key(*tokens[i]);
    return keys;
}

}  // namespace tevlo
