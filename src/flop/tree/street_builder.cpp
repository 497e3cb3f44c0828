/*
 * Grows one street's tree depth-first in a private vector, then appends it to the arena. Each
 * continuing node starts as a Showdown placeholder whose state waits in `open`. Expanding it turns
 * the placeholder into a Decision whose edges lead to new nodes or, when merging, to an existing
 * node with an equal key. Folds and closes become FoldWin and Chance leaves, and indices stay
 * local until the final copy adds `base`.
 */
#include "flop/tree/street_builder.h"

#include <optional>
#include <unordered_map>

#include "flop/tree/street_betting.h"

namespace tevlo {

StreetTree build_street(std::vector<TreeNode>& arena, double pot, double hero_stack, double villain_stack,
                        std::span<const double> sizes, ExpandOrder order, StreetLimit limit,
                        StateSharing sharing) {
    const std::uint64_t base = arena.size();
    StreetTree out;
    std::vector<TreeNode> local;
    std::vector<std::optional<StreetBettingState>> open;  // parallel to local
    std::unordered_map<StreetStateKey, std::uint64_t, StreetStateKeyHash> keys;
    std::vector<std::uint64_t> work;

    StreetBettingState start;
    start.pot = pot;
    start.hero_stack = hero_stack;
    start.villain_stack = villain_stack;
    local.emplace_back(Showdown{});
    open.emplace_back(start);
    keys.emplace(street_state_key(start), 0);
    work.push_back(0);

    std::vector<std::uint64_t> fresh;
    while (!work.empty()) {
        // The arena's earlier nodes count too. With base 0 and node_limit 100000, expansion stops
        // once 100001 local nodes exist, and the nodes still open become empty Showdowns below.
        if (base + local.size() >= limit.node_limit + 1) break;
        const std::uint64_t idx = work.back();
        work.pop_back();
        if (!open[idx]) continue;
        const StreetBettingState state = *open[idx];
        // Cleared so the final copy keeps this node's Decision; a node still holding a state there
        // was never expanded.
        open[idx].reset();

        Decision decision{state.to_act, {}};
        fresh.clear();
        for (const ActionOutcome& oc : legal_actions(to_rules_state(state), sizes)) {
            std::uint64_t child = local.size();
            if (oc.outcome == Outcome::Fold) {
                local.emplace_back(FoldWin{oc.winner, state.pot, state.hero_in_street, state.villain_in_street});
                open.emplace_back();
            } else if (oc.outcome == Outcome::Showdown) {
                const BettingState& n = oc.next;
                local.emplace_back(Chance{});
                open.emplace_back();
                // Measured from the street's starting stacks, so the put-in covers every bet of
                // the street, not only the closing call.
                out.ends.push_back({child, n.pot, n.hero_stack, n.villain_stack, hero_stack - n.hero_stack,
                                    villain_stack - n.villain_stack});
            } else {
                const StreetBettingState next =
                    oc.action.kind == ActionKind::Check ? after_check(state) : from_rules_state(oc.next);
                const StreetStateKey key = street_state_key(next);
                // Without merging the key is still stored but never looked up, so each continuing
                // line gets a node of its own.
                auto it = sharing == StateSharing::Merge ? keys.find(key) : keys.end();
                if (it != keys.end()) {
                    child = it->second;
                } else if (!limit.cap_new_nodes || base + local.size() < limit.node_limit) {
                    local.emplace_back(Showdown{});
                    open.emplace_back(next);
                    keys.emplace(key, child);
                    fresh.push_back(child);
                } else {
                    // Past the cap the line ends here, worth nothing.
                    local.emplace_back(Showdown{});
                    open.emplace_back();
                }
            }
            decision.edges.push_back({oc.action, child});
        }
        local[idx] = std::move(decision);
        // `work` is a stack. Pushing the fresh children in order pops the last one first; pushing
        // them reversed pops the first one first.
        if (order == ExpandOrder::LastActionFirst) {
            work.insert(work.end(), fresh.begin(), fresh.end());
        } else {
            work.insert(work.end(), fresh.rbegin(), fresh.rend());
        }
    }

    // Lines cut off by the node limit end in a Showdown worth nothing.
    arena.reserve(arena.size() + local.size());
    for (std::size_t i = 0; i < local.size(); ++i) {
        if (open[i]) {
            arena.emplace_back(Showdown{});
            continue;
        }
        if (auto* d = std::get_if<Decision>(&local[i]))
            for (Edge& e : d->edges) e.child += base;
        arena.push_back(std::move(local[i]));
    }
    for (StreetEnd& e : out.ends) e.node += base;
    out.root = base;
    return out;
}

}  // namespace tevlo
