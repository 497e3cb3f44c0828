/*
 * Builds the betting-shape trees of flop and turn solves street by street into one node arena.
 * Each street's closing node becomes a Chance node whose children all point to a single copy of
 * the next street. Chips put in on earlier streets are added to the later streets' terminal
 * amounts. finish then gives every node its level and lays out each player's table offsets per
 * level. every_line_apart reports whether any node is reached from two places.
 */
#include "flop/tree/shape_tree.h"

#include <algorithm>
#include <stdexcept>

#include "flop/tree/street_betting.h"

namespace tevlo {
namespace {

// Touches only FoldWin nodes at index from or later, so the caller passes the arena size taken
// before building the street; nodes of earlier streets keep their amounts.
void add_invested(std::vector<TreeNode>& arena, std::uint64_t from, double hero, double villain) {
    for (std::uint64_t k = from; k < arena.size(); ++k) {
        if (auto* f = std::get_if<FoldWin>(&arena[k])) {
            f->hero_invested += hero;
            f->villain_invested += villain;
        }
    }
}

// Levels by walking down from the root, and the table layout by node order.
void finish(ShapeTree& s) {
    const auto& nodes = s.tree.nodes;
    s.level.assign(nodes.size(), 0);
    std::vector<bool> seen(nodes.size(), false);
    // Depth-first walk from the root. seen keeps a shared node from being pushed twice. Nodes that
    // are never reached keep level 0 and get no table layout.
    std::vector<std::uint64_t> stack{s.tree.root};
    seen[s.tree.root] = true;
    while (!stack.empty()) {
        const std::uint64_t n = stack.back();
        stack.pop_back();
        auto visit = [&](std::uint64_t child, std::uint8_t lvl) {
            // A child index past the arena throws std::out_of_range; a child seen before keeps the
            // level it was given first.
            if (child >= nodes.size()) throw std::out_of_range("shape tree child outside the arena");
            if (seen[child]) return;
            seen[child] = true;
            s.level[child] = lvl;
            stack.push_back(child);
        };
        if (const auto* d = std::get_if<Decision>(&nodes[n])) {
            for (const Edge& e : d->edges) visit(e.child, s.level[n]);
        } else if (const auto* c = std::get_if<Chance>(&nodes[n])) {
            // Each Chance layer adds one to the level, so a flop solve's river nodes end at level
            // 2, the last index of the three-entry per-level arrays.
            for (std::uint64_t k : c->children) visit(k, static_cast<std::uint8_t>(s.level[n] + 1));
        }
    }
    s.actions_before.assign(nodes.size(), 0);
    s.tables_before.assign(nodes.size(), 0);
    s.hero_actions = {};
    s.villain_actions = {};
    s.hero_table_nodes = {};
    s.villain_table_nodes = {};
    // Node order fixes the layout. For hero decisions on one level with 3 and then 2 actions,
    // actions_before is 0 and 3, tables_before is 0 and 1, and hero_actions for that level ends at
    // 5.
    for (std::uint64_t n = 0; n < nodes.size(); ++n) {
        const auto* d = std::get_if<Decision>(&nodes[n]);
        // Non-decisions, unreached nodes and one-action nodes keep the zeros assigned above.
        if (!d || !seen[n] || !has_table_rows(nodes[n])) continue;
        const bool hero = d->to_act == Player::Hero;
        auto& total = hero ? s.hero_actions : s.villain_actions;
        auto& count = hero ? s.hero_table_nodes : s.villain_table_nodes;
        s.actions_before[n] = static_cast<std::uint32_t>(total[s.level[n]]);
        s.tables_before[n] = static_cast<std::uint32_t>(count[s.level[n]]);
        total[s.level[n]] += d->edges.size();
        count[s.level[n]] += 1;
    }
}

}  // namespace

ShapeTree build_flop_shapes(double pot, double hero_stack, double villain_stack,
                            std::span<const double> flop_sizes, std::span<const double> turn_sizes,
                            std::span<const double> river_sizes, std::uint64_t turn_cards,
                            std::uint64_t river_cards, StateSharing sharing) {
    ShapeTree s;
    s.levels = 3;
    s.first_deal = turn_cards;
    s.second_deal = river_cards;
    std::vector<TreeNode>& arena = s.tree.nodes;
    const StreetTree flop = build_street_tree(arena, pot, hero_stack, villain_stack, flop_sizes, kStreetNodeLimit, sharing);
    s.tree.root = flop.root;
    s.first_ends = flop.ends;
    s.expanded_nodes = arena.size();

    for (const StreetEnd& f : flop.ends) {
        const std::uint64_t turn_start = arena.size();
        const StreetTree turn = build_street_tree(arena, f.pot, f.hero_stack, f.villain_stack, turn_sizes,
                                                  kStreetNodeLimit, sharing);
        add_invested(arena, turn_start, f.hero_put_in, f.villain_put_in);
        // Counts one turn street's nodes plus a river copy per river card. For a 4-node turn with
        // one end, a 6-node river and 46 river cards this is 4 + 46 × 6 = 280.
        std::uint64_t per_turn_card = arena.size() - turn_start;
        for (const StreetEnd& t : turn.ends) {
            // The river is built as a standalone tree and then copied into the arena. The copy
            // rebases its indices and adds the chips put in on the flop and turn.
            const GameTree river =
                build_river_tree(t.pot, t.hero_stack, t.villain_stack, river_sizes, kFlopRiverNodeLimit, sharing);
            const std::uint64_t root = append_river_copy(arena, river, f.hero_put_in + t.hero_put_in,
                                                         f.villain_put_in + t.villain_put_in);
            per_turn_card += river_cards * river.nodes.size();
            // All river_cards children point at the same copy, so one river shape stands for every
            // river card.
            arena[t.node] = Chance{std::vector<std::uint64_t>(river_cards, root)};
        }
        // With 47 turn cards, that one flop end adds 47 × 280 = 13160 to the expanded count.
        s.expanded_nodes += turn_cards * per_turn_card;
        arena[f.node] = Chance{std::vector<std::uint64_t>(turn_cards, turn.root)};
    }
    finish(s);
    return s;
}

ShapeTree build_turn_shapes(double pot, double stack, std::span<const double> turn_sizes,
                            std::span<const double> river_sizes, std::uint64_t river_cards,
                            StateSharing sharing) {
    ShapeTree s;
    s.levels = 2;
    s.first_deal = river_cards;
    std::vector<TreeNode>& arena = s.tree.nodes;
    const StreetTree turn = build_turn_street(arena, pot, stack, turn_sizes, sharing);
    s.tree.root = turn.root;
    s.first_ends = turn.ends;
    s.expanded_nodes = arena.size();
    for (const StreetEnd& e : turn.ends) {
        // With no river cards, the closing node is left as the turn street built it.
        if (river_cards == 0) continue;
        const GameTree river = build_river_tree(e.pot, e.hero_stack, e.villain_stack, river_sizes, kTurnNodeLimit, sharing);
        const std::uint64_t root = append_river_copy(arena, river, e.hero_put_in, e.villain_put_in);
        s.expanded_nodes += river_cards * river.nodes.size();
        arena[e.node] = Chance{std::vector<std::uint64_t>(river_cards, root)};
    }
    finish(s);
    return s;
}

bool every_line_apart(const ShapeTree& shapes) {
    const auto& nodes = shapes.tree.nodes;
    std::vector<std::uint8_t> reached(nodes.size(), 0);
    const auto reach = [&](std::uint64_t child) { return reached[child]++ == 0; };
    for (const TreeNode& n : nodes) {
        if (const auto* d = std::get_if<Decision>(&n)) {
            for (const Edge& e : d->edges)
                if (!reach(e.child)) return false;
        } else if (const auto* c = std::get_if<Chance>(&n)) {
            // Every card deals the same next-street shape: one line.
            std::vector<std::uint64_t> distinct(c->children.begin(), c->children.end());
            // Duplicate children of one Chance node are removed first, since a Chance node points
            // every card at the same shape by design.
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            for (std::uint64_t child : distinct)
                if (!reach(child)) return false;
        }
    }
    return true;
}

}  // namespace tevlo
