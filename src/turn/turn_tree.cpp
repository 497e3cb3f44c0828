#include "turn/turn_tree.h"

#include <cmath>
#include <optional>
#include <unordered_map>

namespace tevlo {
namespace {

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
    return {b.pot, b.hero_stack, b.villain_stack, b.hero_invested, b.villain_invested,
            b.check_open != 0, b.to_act, b.bets};
}

// A check that keeps the street open passes the turn to act and records the
// hero's opening check when nothing is in yet.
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

// The turn street into an empty arena; pending[i] holds the state of a node
// not yet expanded.
std::vector<StreetEnd> build_turn_street(std::vector<TreeNode>& arena, double pot, double stack,
                                         std::span<const double> sizes) {
    std::vector<StreetEnd> ends;
    std::vector<std::optional<StreetBettingState>> pending;
    std::unordered_map<StateKey, std::uint64_t, StateKeyHash> keys;
    std::vector<std::uint64_t> work;

    StreetBettingState start;
    start.pot = pot;
    start.hero_stack = stack;
    start.villain_stack = stack;
    arena.emplace_back(Showdown{});
    pending.emplace_back(start);
    keys.emplace(state_key(start), 0);
    work.push_back(0);

    while (!work.empty()) {
        if (arena.size() >= kTurnNodeLimit + 1) break;
        const std::uint64_t idx = work.back();
        work.pop_back();
        if (!pending[idx]) continue;
        const StreetBettingState state = *pending[idx];
        pending[idx].reset();

        Decision decision{state.to_act, {}};
        std::vector<std::uint64_t> fresh_pending;
        for (const ActionOutcome& oc : legal_actions(to_rules_state(state), sizes)) {
            std::uint64_t child = arena.size();
            if (oc.outcome == Outcome::Fold) {
                arena.emplace_back(FoldWin{oc.winner, state.pot, state.hero_in_street, state.villain_in_street});
                pending.emplace_back();
            } else if (oc.outcome == Outcome::Showdown) {
                const BettingState& n = oc.next;
                arena.emplace_back(Chance{});
                pending.emplace_back();
                ends.push_back({child, n.pot, n.hero_stack, n.villain_stack, stack - n.hero_stack,
                                stack - n.villain_stack});
            } else {
                const StreetBettingState next =
                    oc.action.kind == ActionKind::Check ? after_check(state) : from_rules_state(oc.next);
                const StateKey key = state_key(next);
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

    for (const StreetEnd& e : out.ends) {
        Chance chance;
        chance.children.reserve(river_count);
        // A river street depends only on the end's pot and stacks: built once,
        // copied for every card.
        GameTree river;
        if (river_count > 0) river = build_river_tree(e.pot, e.hero_stack, e.villain_stack, river_sizes, kTurnNodeLimit);
        for (std::uint64_t k = 0; k < river_count; ++k) {
            const std::uint64_t base = arena.size();
            for (const TreeNode& n : river.nodes) {
                TreeNode copy = n;
                if (auto* d = std::get_if<Decision>(&copy)) {
                    for (Edge& edge : d->edges) edge.child += base;
                } else if (auto* c = std::get_if<Chance>(&copy)) {
                    for (std::uint64_t& child : c->children) child += base;
                } else {
                    add_invested(copy, e.hero_put_in, e.villain_put_in);
                }
                arena.push_back(std::move(copy));
            }
            chance.children.push_back(base + river.root);
        }
        arena[e.node] = std::move(chance);
    }
    return out;
}

}  // namespace tevlo
