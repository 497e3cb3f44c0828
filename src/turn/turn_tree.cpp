/*
 * Builds the turn solve's game tree in one node arena: the turn street first, then, below each of
 * its closing nodes, one copy of a river street per river card. The street builder keeps a stack
 * of node indexes still to expand. A pending list, kept index-aligned with the arena, holds each
 * unexpanded node's betting state. A map from state key to node index lets equal continuing states
 * share one node. Every node that closes the street without a fold is recorded as a StreetEnd, and
 * build_turn_tree reads those ends once the whole street exists.
 */
#include "turn/turn_tree.h"

#include "flop/street_betting.h"

#include <optional>
#include <unordered_map>

namespace tevlo {
namespace {

// The turn street into an empty arena; pending[i] holds the state of a node
// not yet expanded.
std::vector<StreetEnd> build_turn_street(std::vector<TreeNode>& arena, double pot, double stack,
                                         std::span<const double> sizes) {
    std::vector<StreetEnd> ends;
    std::vector<std::optional<StreetBettingState>> pending;
    std::unordered_map<StreetStateKey, std::uint64_t, StreetStateKeyHash> keys;
    std::vector<std::uint64_t> work;

    StreetBettingState start;
    start.pot = pot;
    start.hero_stack = stack;
    start.villain_stack = stack;
    // The root goes in as a placeholder that the loop later overwrites with its Decision, the same
    // as every continuing node.
    arena.emplace_back(Showdown{});
    pending.emplace_back(start);
    keys.emplace(street_state_key(start), 0);
    work.push_back(0);

    while (!work.empty()) {
        // Expansion stops once more than kTurnNodeLimit nodes exist, and nodes still waiting keep
        // their Showdown placeholder.
        if (arena.size() >= kTurnNodeLimit + 1) break;
        const std::uint64_t idx = work.back();
        work.pop_back();
        // A node's pending state is reset when it is expanded, so an index that comes up again is
        // passed over.
        if (!pending[idx]) continue;
        const StreetBettingState state = *pending[idx];
        pending[idx].reset();

        Decision decision{state.to_act, {}};
        std::vector<std::uint64_t> fresh_pending;
        for (const ActionOutcome& oc : legal_actions(to_rules_state(state), sizes)) {
            // This is the next free slot, unless a merged state replaces it with the index of the
            // node that already holds that state.
            std::uint64_t child = arena.size();
            if (oc.outcome == Outcome::Fold) {
                arena.emplace_back(FoldWin{oc.winner, state.pot, state.hero_in_street, state.villain_in_street});
                pending.emplace_back();
            } else if (oc.outcome == Outcome::Showdown) {
                const BettingState& n = oc.next;
                arena.emplace_back(Chance{});
                pending.emplace_back();
                // The put-in amounts are what each player has spent from the starting stack. For
                // example, with stack 100 and hero_stack 70 here, hero_put_in is 30.
                ends.push_back({child, n.pot, n.hero_stack, n.villain_stack, stack - n.hero_stack,
                                stack - n.villain_stack});
            } else {
                const StreetBettingState next =
                    oc.action.kind == ActionKind::Check ? after_check(state) : from_rules_state(oc.next);
                const StreetStateKey key = street_state_key(next);
                if (auto it = keys.find(key); it != keys.end()) {
                    child = it->second;
                } else if (arena.size() < kTurnNodeLimit) {
                    arena.emplace_back(Showdown{});
                    pending.emplace_back(next);
                    keys.emplace(key, child);
                    fresh_pending.push_back(child);
                } else {
                    arena.emplace_back(Showdown{});
                    pending.emplace_back();
                }
            }
            decision.edges.push_back({oc.action, child});
        }
        arena[idx] = std::move(decision);
        // Reverse order, so the first new node is expanded next.
        for (auto it = fresh_pending.rbegin(); it != fresh_pending.rend(); ++it) work.push_back(*it);
    }
    // Lines cut off by the node limit end in a Showdown worth nothing (the
    // placeholder already is one).
    return ends;
}

}  // namespace

TurnTree build_turn_tree(double pot, double stack, std::span<const double> turn_sizes,
                         std::span<const double> river_sizes, std::uint64_t river_count) {
    TurnTree out;
    std::vector<TreeNode>& arena = out.tree.nodes;
    out.ends = build_turn_street(arena, pot, stack, turn_sizes);
    out.tree.root = 0;

    // Each end's node still holds the Chance placeholder made by the street builder, and it is
    // replaced here.
    for (const StreetEnd& e : out.ends) {
        Chance chance;
        chance.children.reserve(river_count);
        // A river street depends only on the end's pot and stacks: built once,
        // copied for every card.
        GameTree river;
        if (river_count > 0) river = build_river_tree(e.pot, e.hero_stack, e.villain_stack, river_sizes, kTurnNodeLimit);
        for (std::uint64_t k = 0; k < river_count; ++k)
            chance.children.push_back(append_river_copy(arena, river, e.hero_put_in, e.villain_put_in));
        arena[e.node] = std::move(chance);
    }
    return out;
}

}  // namespace tevlo
