#include "flop/flop_tree.h"

#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace tevlo {
namespace {

// The betting rules are the river street's; only the record differs.
BettingState to_rules_state(const StreetBettingState& s) {
    BettingState b;
    b.pot = s.pot;
    b.hero_stack = s.hero_stack;
    b.villain_stack = s.villain_stack;
    b.hero_invested = s.hero_in_street;
    b.villain_invested = s.villain_in_street;
    b.check_open = s.checked ? 1 : 0;
    b.bets = s.bets_this_street;
    b.to_act = s.to_act;
    return b;
}

StreetBettingState from_rules_state(const BettingState& b) {
    return {b.pot,  b.hero_stack,      b.villain_stack, b.hero_invested, b.villain_invested,
            b.check_open != 0, b.to_act, b.bets};
}

// A check that keeps the street open resets the bet count and records the
// hero's opening check.
StreetBettingState after_check(const StreetBettingState& s) {
    StreetBettingState n = s;
    n.to_act = s.to_act == Player::Hero ? Player::Villain : Player::Hero;
    n.bets_this_street = 0;
    const bool nothing_in = std::fabs(s.hero_in_street) < 1e-9 && std::fabs(s.villain_in_street) < 1e-9;
    if (s.to_act == Player::Villain) n.checked = false;
    else if (nothing_in) n.checked = true;
    return n;
}

struct StateKey {
    std::int64_t amounts[5];
    std::uint8_t to_act;
    bool checked;
    std::uint8_t bets;
    bool operator==(const StateKey&) const = default;
};

struct StateKeyHash {
    std::size_t operator()(const StateKey& k) const noexcept {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        auto mix = [&h](std::uint64_t x) { h ^= x + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
        for (std::int64_t a : k.amounts) mix(static_cast<std::uint64_t>(a));
        mix(static_cast<std::uint64_t>(k.to_act) | (std::uint64_t{k.checked} << 8) |
            (std::uint64_t{k.bets} << 16));
        return static_cast<std::size_t>(h);
    }
};

StateKey state_key(const StreetBettingState& s) {
    return {{amount_key(s.pot), amount_key(s.hero_stack), amount_key(s.villain_stack),
             amount_key(s.hero_in_street), amount_key(s.villain_in_street)},
            static_cast<std::uint8_t>(s.to_act),
            s.checked,
            s.bets_this_street};
}

void add_invested(TreeNode& node, double hero, double villain) {
    if (auto* s = std::get_if<Showdown>(&node)) {
        s->hero_invested += hero;
        s->villain_invested += villain;
    } else if (auto* f = std::get_if<FoldWin>(&node)) {
        f->hero_invested += hero;
        f->villain_invested += villain;
    }
}

// Appends a river street built on its own, shifting its child indices and
// adding the earlier streets' chips; returns the arena index of its root.
std::uint64_t append_river(std::vector<TreeNode>& arena, const GameTree& river, double hero_put,
                           double villain_put) {
    const std::uint64_t base = arena.size();
    for (const TreeNode& n : river.nodes) {
        TreeNode copy = n;
        if (auto* d = std::get_if<Decision>(&copy)) {
            for (Edge& e : d->edges) e.child += base;
        } else if (auto* c = std::get_if<Chance>(&copy)) {
            for (std::uint64_t& k : c->children) k += base;
        } else {
            add_invested(copy, hero_put, villain_put);
        }
        arena.push_back(std::move(copy));
    }
    return base + river.root;
}

}  // namespace

StreetTree build_street_tree(std::vector<TreeNode>& arena, double pot, double hero_stack,
                             double villain_stack, std::span<const double> sizes,
                             std::uint64_t node_limit) {
    const std::uint64_t base = arena.size();
    StreetTree out;
    std::vector<TreeNode> local;
    std::vector<std::optional<StreetBettingState>> open;  // parallel to local
    std::unordered_map<StateKey, std::uint64_t, StateKeyHash> keys;
    std::vector<std::uint64_t> work;

    StreetBettingState start;
    start.pot = pot;
    start.hero_stack = hero_stack;
    start.villain_stack = villain_stack;
    local.emplace_back(Showdown{});
    open.emplace_back(start);
    keys.emplace(state_key(start), 0);
    work.push_back(0);

    while (!work.empty()) {
        if (base + local.size() >= node_limit + 1) break;
        const std::uint64_t idx = work.back();
        work.pop_back();
        if (!open[idx]) continue;
        const StreetBettingState state = *open[idx];
        open[idx].reset();

        Decision decision{state.to_act, {}};
        for (const ActionOutcome& oc : legal_actions(to_rules_state(state), sizes)) {
            const std::uint64_t fresh = local.size();
            std::uint64_t child = fresh;
            if (oc.outcome == Outcome::Fold) {
                local.emplace_back(FoldWin{oc.winner, state.pot, state.hero_in_street, state.villain_in_street});
                open.emplace_back();
            } else if (oc.outcome == Outcome::Showdown) {
                const BettingState& n = oc.next;
                local.emplace_back(Chance{});
                open.emplace_back();
                out.ends.push_back({fresh, n.pot, n.hero_stack, n.villain_stack, hero_stack - n.hero_stack,
                                    villain_stack - n.villain_stack});
            } else {
                const StreetBettingState next = oc.action.kind == ActionKind::Check
                                                    ? after_check(state)
                                                    : from_rules_state(oc.next);
                auto [it, inserted] = keys.try_emplace(state_key(next), fresh);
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
        local[idx] = std::move(decision);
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

FlopTree build_flop_tree(double pot, double hero_stack, double villain_stack,
                         std::span<const double> flop_sizes, std::span<const double> turn_sizes,
                         std::span<const double> river_sizes, std::uint64_t turn_card_count,
                         std::uint64_t river_card_count) {
    FlopTree ft;
    ft.turn_card_count = turn_card_count;
    ft.river_card_count = river_card_count;
    std::vector<TreeNode>& arena = ft.tree.nodes;

    const StreetTree flop = build_street_tree(arena, pot, hero_stack, villain_stack, flop_sizes);

    // A river street depends only on its pot and stacks, so each distinct
    // state is built once and copied for every card.
    std::map<std::tuple<double, double, double>, GameTree> river_streets;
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
            const StreetTree turn = build_street_tree(arena, f.pot, f.hero_stack, f.villain_stack, turn_sizes);
            for (std::uint64_t k = before; k < arena.size(); ++k)
                if (auto* fw = std::get_if<FoldWin>(&arena[k])) {
                    fw->hero_invested += f.hero_put_in;
                    fw->villain_invested += f.villain_put_in;
                }
            turn_children.push_back(turn.root);

            for (const StreetEnd& t : turn.ends) {
                const double hero_put = f.hero_put_in + t.hero_put_in;
                const double villain_put = f.villain_put_in + t.villain_put_in;
                std::vector<std::uint64_t> river_children;
                river_children.reserve(river_card_count);
                for (std::uint64_t j = 0; j < river_card_count; ++j)
                    river_children.push_back(append_river(arena, river_street(t), hero_put, villain_put));
                arena[t.node] = Chance{std::move(river_children)};
            }
        }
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
    std::vector<std::uint64_t> stack{node};
    while (!stack.empty()) {
        const std::uint64_t n = stack.back();
        stack.pop_back();
        if (n >= tree.nodes.size() || n >= map.size())
            throw std::out_of_range("mark_turn_subtree: node " + std::to_string(n) + " outside the tree");
        if (!seen.insert(n).second) continue;
        map[n] = turn_index;
        if (const auto* d = std::get_if<Decision>(&tree.nodes[n])) {
            for (const Edge& e : d->edges) stack.push_back(e.child);
        } else if (const auto* c = std::get_if<Chance>(&tree.nodes[n])) {
            for (std::uint64_t k : c->children) stack.push_back(k);
        }
    }
}

}  // namespace tevlo
