/*
 * Builds the flop solve's node arena street by street. Each flop or turn street is grown from a
 * starting betting state into Decision, FoldWin and childless Chance nodes, with equal states
 * merged. Each Chance node that closes a street is then filled with one fresh copy of the next
 * street per card. Chips committed on earlier streets are carried down into later terminals, and
 * river streets are built once per distinct pot and stacks and then copied. mark_turn_subtree
 * afterwards labels every node below a turn child with that card's index.
 */
#include "flop/flop_tree.h"

#include "flop/street_betting.h"

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace tevlo {

StreetTree build_street_tree(std::vector<TreeNode>& arena, double pot, double hero_stack,
                             double villain_stack, std::span<const double> sizes,
                             std::uint64_t node_limit) {
    // Nodes are numbered from 0 in local and shifted by base when copied into the arena, so edges
    // and ends point into the shared arena.
    const std::uint64_t base = arena.size();
    StreetTree out;
    std::vector<TreeNode> local;
    // An entry holds the betting state of a node still waiting to be expanded, and is empty once
    // the node is expanded or when the node is terminal.
    std::vector<std::optional<StreetBettingState>> open;  // parallel to local
    std::unordered_map<StreetStateKey, std::uint64_t, StreetStateKeyHash> keys;
    std::vector<std::uint64_t> work;

    StreetBettingState start;
    start.pot = pot;
    start.hero_stack = hero_stack;
    start.villain_stack = villain_stack;
    // The root starts as a Showdown placeholder like every new open node; expansion overwrites it
    // with its Decision.
    local.emplace_back(Showdown{});
    open.emplace_back(start);
    keys.emplace(street_state_key(start), 0);
    work.push_back(0);

    while (!work.empty()) {
        // Counts arena plus local nodes: with base 0 and a limit of 3, expansion stops once local
        // holds 4 nodes, leaving the still-open nodes unexpanded.
        if (base + local.size() >= node_limit + 1) break;
        const std::uint64_t idx = work.back();
        work.pop_back();
        if (!open[idx]) continue;
        // Copied out because the reset destroys the stored state, and because emplace_back on open
        // below can reallocate it.
        const StreetBettingState state = *open[idx];
        open[idx].reset();

        Decision decision{state.to_act, {}};
        for (const ActionOutcome& oc : legal_actions(to_rules_state(state), sizes)) {
            const std::uint64_t fresh = local.size();
            std::uint64_t child = fresh;
            // A fold records the pot and street contributions as they stood before the folding
            // action.
            if (oc.outcome == Outcome::Fold) {
                local.emplace_back(FoldWin{oc.winner, state.pot, state.hero_in_street, state.villain_in_street});
                open.emplace_back();
            } else if (oc.outcome == Outcome::Showdown) {
                const BettingState& n = oc.next;
                // The street closed: a childless Chance node stands in for the next card, and its
                // end records the pot, the stacks and each player's street put-in, e.g. starting
                // at 100 and closing at 80 gives 20.
                local.emplace_back(Chance{});
                open.emplace_back();
                out.ends.push_back({fresh, n.pot, n.hero_stack, n.villain_stack, hero_stack - n.hero_stack,
                                    villain_stack - n.villain_stack});
            } else {
                // A check continues from after_check on the street state; every other action
                // continues from the rules engine's next state.
                const StreetBettingState next = oc.action.kind == ActionKind::Check
                                                    ? after_check(state)
                                                    : from_rules_state(oc.next);
                // An equal state reached earlier reuses that node, so the street is a graph rather
                // than a tree; only a new state gets a node and is queued.
                auto [it, inserted] = keys.try_emplace(street_state_key(next), fresh);
                if (inserted) {
                    local.emplace_back(Showdown{});
                    open.emplace_back(next);
                    work.push_back(fresh);
                } else {
                    child = it->second;
                }
            }
            decision.edges.push_back({oc.action, child});
        }
        // Indexed again rather than held by reference, since local grows while the children are
        // added.
        local[idx] = std::move(decision);
    }

    // Lines cut off by the node limit end in a Showdown worth nothing.
    arena.reserve(arena.size() + local.size());
    for (std::size_t i = 0; i < local.size(); ++i) {
        // Still open means the limit stopped expansion before this node, so it stays a Showdown.
        if (open[i]) {
            arena.emplace_back(Showdown{});
            continue;
        }
        if (auto* d = std::get_if<Decision>(&local[i]))
            for (Edge& e : d->edges) e.child += base;
        arena.push_back(std::move(local[i]));
    }
    for (StreetEnd& e : out.ends) e.node += base;
    // Local node 0 is the street's root.
    out.root = base;
    return out;
}

FlopTree build_flop_tree(double pot, double hero_stack, double villain_stack,
                         std::span<const double> flop_sizes, std::span<const double> turn_sizes,
                         std::span<const double> river_sizes, std::uint64_t turn_card_count,
                         std::uint64_t river_card_count) {
    FlopTree ft;
    ft.turn_card_count = turn_card_count;
    ft.river_card_count = river_card_count;
    std::vector<TreeNode>& arena = ft.tree.nodes;

    // Built first into the empty arena, so the flop root is node 0.
    const StreetTree flop = build_street_tree(arena, pot, hero_stack, villain_stack, flop_sizes);

    // A river street depends only on its pot and stacks, so each distinct
    // state is built once and copied for every card.
    std::map<std::tuple<double, double, double>, GameTree> river_streets;
    // The map keeps references to its trees valid while later entries are inserted; keys compare
    // the exact doubles.
    auto river_street = [&](const StreetEnd& t) -> const GameTree& {
        const auto key = std::make_tuple(t.pot, t.hero_stack, t.villain_stack);
        auto it = river_streets.find(key);
        if (it == river_streets.end())
            it = river_streets
                     .emplace(key, build_river_tree(t.pot, t.hero_stack, t.villain_stack, river_sizes,
                                                    kFlopRiverNodeLimit))
                     .first;
        return it->second;
    };

    for (const StreetEnd& f : flop.ends) {
        std::vector<std::uint64_t> turn_children;
        turn_children.reserve(turn_card_count);
        for (std::uint64_t i = 0; i < turn_card_count; ++i) {
            const std::uint64_t before = arena.size();
            // Each turn card gets its own freshly built street instead of a shared one.
            const StreetTree turn = build_street_tree(arena, f.pot, f.hero_stack, f.villain_stack, turn_sizes);
            // Only the nodes this turn street just appended are touched; adding the flop put-in
            // makes their invested amounts cover both streets.
            for (std::uint64_t k = before; k < arena.size(); ++k)
                if (auto* fw = std::get_if<FoldWin>(&arena[k])) {
                    fw->hero_invested += f.hero_put_in;
                    fw->villain_invested += f.villain_put_in;
                }
            turn_children.push_back(turn.root);

            for (const StreetEnd& t : turn.ends) {
                // Totals across flop and turn, e.g. a flop put-in of 20 plus a turn put-in of 30
                // hands 50 to every river copy.
                const double hero_put = f.hero_put_in + t.hero_put_in;
                const double villain_put = f.villain_put_in + t.villain_put_in;
                std::vector<std::uint64_t> river_children;
                river_children.reserve(river_card_count);
                for (std::uint64_t j = 0; j < river_card_count; ++j)
                    river_children.push_back(append_river_copy(arena, river_street(t), hero_put, villain_put));
                // Replaces the turn end's childless Chance node with one child per river card.
                arena[t.node] = Chance{std::move(river_children)};
            }
        }
        // Every turn street below this flop end hangs under its Chance node, child i being turn
        // card i.
        arena[f.node] = Chance{std::move(turn_children)};
        ft.flop_chance_nodes.push_back(f.node);
    }
    ft.tree.root = flop.root;
    ft.flop_root = flop.root;
    return ft;
}

void mark_turn_subtree(std::uint64_t node, const GameTree& tree, std::int16_t turn_index,
                       std::vector<std::int16_t>& map) {
    // Nodes reached again through a merged line get the same value, so each
    // is visited once.
    std::unordered_set<std::uint64_t> seen;
    // Depth-first walk with an explicit stack.
    std::vector<std::uint64_t> stack{node};
    while (!stack.empty()) {
        const std::uint64_t n = stack.back();
        stack.pop_back();
        // Every popped index is range-checked against both the tree and the map before it is
        // marked.
        if (n >= tree.nodes.size() || n >= map.size())
            throw std::out_of_range("mark_turn_subtree: node " + std::to_string(n) + " outside the tree");
        if (!seen.insert(n).second) continue;
        map[n] = turn_index;
        // Only Decision and Chance nodes have children; any other node ends the walk along that
        // line.
        if (const auto* d = std::get_if<Decision>(&tree.nodes[n])) {
            for (const Edge& e : d->edges) stack.push_back(e.child);
        } else if (const auto* c = std::get_if<Chance>(&tree.nodes[n])) {
            for (std::uint64_t k : c->children) stack.push_back(k);
        }
    }
}

}  // namespace tevlo
