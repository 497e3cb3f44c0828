/*
 * Builds the river betting tree depth first from a starting pot and two stacks. legal_actions
 * gives, for one betting state, either the fold, call and raise options or the check and bet
 * options, each with the state after it. build_river_tree expands pending states into Decision
 * nodes and adds Showdown and FoldWin leaves. It can merge continuation states whose rounded
 * amounts and flags match, and it stops expanding once the node limit is reached. decision_states
 * replays legal_actions along the built edges to recover the betting state of each reachable
 * decision node. amount_key rounds amounts to millionths for hashing and for removing duplicate
 * sizes.
 */
#include "river/river_tree.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace tevlo {
namespace {

constexpr double kFacingEps = 1e-9;
constexpr double kCallEps = 1e-12;
constexpr double kMinAmount = 1e-9;
// Raises are offered only while fewer than three bets are in, so a street holds an opening bet and
// at most two raises.
constexpr std::uint8_t kMaxBets = 3;

Player other(Player p) { return p == Player::Hero ? Player::Villain : Player::Hero; }

double& stack_of(BettingState& s, Player p) {
    return p == Player::Hero ? s.hero_stack : s.villain_stack;
}
double& invested_of(BettingState& s, Player p) {
    return p == Player::Hero ? s.hero_invested : s.villain_invested;
}

// The actor puts `amount` into the pot.
BettingState pay(const BettingState& s, double amount) {
    // The chips come from the current actor; callers then set the next actor themselves where the
    // action passes.
    BettingState n = s;
    n.pot += amount;
    stack_of(n, s.to_act) -= amount;
    invested_of(n, s.to_act) += amount;
    return n;
}

// Limits a raw bet or raise amount to the cap; a non-number becomes the cap.
double limit_amount(double raw, double cap) {
    // A cap below zero gives 0, which the minimum-amount test then drops; raw 30 with cap 20 gives
    // 20.
    double a = std::isnan(raw) ? cap : std::min(raw, cap);
    return a < 0.0 ? 0.0 : a;
}

// Five amounts in millionths plus actor, check flag and bet count; with merging on, states with
// equal keys share one node.
struct StateKey {
    std::int64_t amounts[5];
    std::uint8_t to_act;
    std::uint8_t check_open;
    std::uint8_t bets;
    bool operator==(const StateKey&) const = default;
};

struct StateKeyHash {
    std::size_t operator()(const StateKey& k) const noexcept {
        // Each amount is mixed into h in turn, then the three small fields packed into separate
        // bytes of one word, so field order affects the hash.
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        auto mix = [&h](std::uint64_t x) {
            h ^= x + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        };
        for (std::int64_t a : k.amounts) mix(static_cast<std::uint64_t>(a));
        mix(static_cast<std::uint64_t>(k.to_act) | (std::uint64_t{k.check_open} << 8) |
            (std::uint64_t{k.bets} << 16));
        return static_cast<std::size_t>(h);
    }
};

StateKey state_key(const BettingState& s) {
    return StateKey{{amount_key(s.pot), amount_key(s.hero_stack), amount_key(s.villain_stack),
                     amount_key(s.hero_invested), amount_key(s.villain_invested)},
                    static_cast<std::uint8_t>(s.to_act), s.check_open, s.bets};
}

}  // namespace

std::int64_t amount_key(double x) {
    if (std::isnan(x)) return 0;
    // NaN maps to 0; 2.5 chips becomes 2500000.
    const double r = std::round(x * 1e6);  // half away from zero
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

BettingState street_root_state(double pot, double hero_stack, double villain_stack) {
    BettingState s;
    s.pot = pot;
    s.hero_stack = hero_stack;
    s.villain_stack = villain_stack;
    return s;
}

std::vector<ActionOutcome> legal_actions(const BettingState& s, std::span<const double> bet_sizes) {
    std::vector<ActionOutcome> out;
    out.reserve(bet_sizes.size() + 2);
    std::unordered_set<std::int64_t> seen;
    const Player p = s.to_act;
    const Player o = other(p);
    const double ip = p == Player::Hero ? s.hero_invested : s.villain_invested;
    const double io = p == Player::Hero ? s.villain_invested : s.hero_invested;
    const double stack = p == Player::Hero ? s.hero_stack : s.villain_stack;

    // The actor faces a bet only when the opponent has put in at least 1e-9 more.
    if (io - ip >= kFacingEps) {
        const double to_call = io - ip;
        // A fold leaves the state unchanged and names the opponent as the winner.
        out.push_back({Action::fold(), Outcome::Fold, o, s});

        // A call is capped at the actor's stack, so a short stack calls all-in for less; a call
        // always ends in a showdown.
        const double c = std::isnan(to_call) ? stack : std::min(stack, to_call);
        if (c > kCallEps) out.push_back({Action::call(), Outcome::Showdown, p, pay(s, c)});

        // A raise needs chips left after calling and fewer than three bets in. Its size is a
        // fraction of the pot after the call, capped at the remaining stack: pot 100, to_call 50
        // and size 0.5 give 75, and the actor pays 125.
        if (stack > to_call + kCallEps && s.bets < kMaxBets) {
            for (std::size_t i = 0; i < bet_sizes.size(); ++i) {
                const double a = limit_amount((s.pot + to_call) * bet_sizes[i], stack - to_call);
                // Sizes that round to an amount already offered are dropped, so when several sizes
                // cap to all-in only the first index is kept.
                if (a < kMinAmount || !seen.insert(amount_key(a)).second) continue;
                BettingState n = pay(s, to_call + a);
                n.check_open = 0;
                n.bets = static_cast<std::uint8_t>(s.bets + 1);
                n.to_act = o;
                out.push_back({Action::raise(i), Outcome::Continue, p, n});
            }
        }
        return out;
    }

    // Not facing a bet (a state where the actor has put in more is read the same way).
    const bool nothing_in = s.hero_invested < kFacingEps && s.villain_invested < kFacingEps;
    // The villain checking after the hero's check, with nothing invested, ends the street at
    // showdown. Any other check passes the action and sets the flag only when the hero checks.
    if (p == Player::Villain && nothing_in && s.check_open == 1) {
        out.push_back({Action::check(), Outcome::Showdown, p, s});
    } else {
        BettingState n = s;
        n.check_open = p == Player::Hero ? 1 : 0;
        n.to_act = o;
        out.push_back({Action::check(), Outcome::Continue, p, n});
    }
    for (std::size_t i = 0; i < bet_sizes.size(); ++i) {
        // An opening bet is a fraction of the current pot, capped at the actor's stack.
        const double a = limit_amount(s.pot * bet_sizes[i], stack);
        if (a < kMinAmount || !seen.insert(amount_key(a)).second) continue;
        BettingState n = pay(s, a);
        n.check_open = 0;
        n.bets = 1;
        n.to_act = o;
        out.push_back({Action::bet(i), Outcome::Continue, p, n});
    }
    return out;
}

GameTree build_river_tree(double pot, double hero_stack, double villain_stack,
                          std::span<const double> bet_sizes, std::uint64_t node_limit, StateSharing sharing) {
    if (bet_sizes.empty()) throw std::invalid_argument("BET_SIZES must be non-empty");

    GameTree tree;
    std::unordered_map<std::uint64_t, BettingState> pending;
    std::unordered_map<StateKey, std::uint64_t, StateKeyHash> merged;
    std::vector<std::uint64_t> work;

    const BettingState root = street_root_state(pot, hero_stack, villain_stack);
    // Node 0 stays a placeholder until expanded. pending holds the unexpanded state of each index.
    // merged maps state keys to node indexes and is filled in both sharing modes but read only
    // under Merge.
    tree.nodes.emplace_back(Showdown{});  // placeholder until expanded
    pending.emplace(0, root);
    merged.emplace(state_key(root), 0);
    work.push_back(0);

    std::vector<std::uint64_t> fresh;
    // Leaves are added without checking the limit, so the node count can pass node_limit.
    // Expansion stops once it does, and nodes still pending keep their placeholders.
    while (!work.empty() && tree.nodes.size() <= node_limit) {
        const std::uint64_t idx = work.back();
        work.pop_back();
        auto it = pending.find(idx);
        if (it == pending.end()) continue;
        const BettingState state = it->second;
        pending.erase(it);

        Decision decision{state.to_act, {}};
        fresh.clear();
        for (const ActionOutcome& oc : legal_actions(state, bet_sizes)) {
            std::uint64_t child = 0;
            const BettingState& n = oc.next;
            if (oc.outcome == Outcome::Showdown) {
                child = tree.nodes.size();
                tree.nodes.emplace_back(Showdown{n.pot, n.hero_invested, n.villain_invested});
            } else if (oc.outcome == Outcome::Fold) {
                child = tree.nodes.size();
                tree.nodes.emplace_back(FoldWin{oc.winner, n.pot, n.hero_invested, n.villain_invested});
            } else {
                const StateKey key = state_key(n);
                // Under Merge a continuation reaching an already known state points to that node,
                // so nodes can have several parents.
                auto m = sharing == StateSharing::Merge ? merged.find(key) : merged.end();
                if (m != merged.end()) {
                    child = m->second;
                } else if (tree.nodes.size() < node_limit) {
                    child = tree.nodes.size();
                    tree.nodes.emplace_back(Showdown{});
                    pending.emplace(child, n);
                    merged.emplace(key, child);
                    fresh.push_back(child);
                } else {
                    child = tree.nodes.size();
                    tree.nodes.emplace_back(Showdown{});  // truncated: worth nothing
                }
            }
            decision.edges.push_back({oc.action, child});
        }
        tree.nodes[idx] = std::move(decision);
        // New children are pushed in reverse so they are popped in edge order, expanding the first
        // edge's subtree first.
        for (auto r = fresh.rbegin(); r != fresh.rend(); ++r) work.push_back(*r);
    }
    // Nodes left pending keep their placeholder: a Showdown worth nothing.
    tree.root = 0;
    return tree;
}

DecisionStates decision_states(const GameTree& tree, std::span<const double> bet_sizes,
                               const BettingState& root_state) {
    DecisionStates states;
    std::vector<std::pair<std::uint64_t, BettingState>> stack;
    stack.emplace_back(tree.root, root_state);
    while (!stack.empty()) {
        auto [idx, state] = stack.back();
        stack.pop_back();
        if (idx >= tree.nodes.size()) continue;
        const auto* d = std::get_if<Decision>(&tree.nodes[idx]);
        if (d == nullptr) continue;
        // A node reached again keeps its first state; its subtree was already
        // walked from that state (depth first), so it is not walked twice.
        if (!states.emplace(idx, state).second) continue;
        // Edges are matched to freshly computed outcomes by action, so the bet sizes must be those
        // the tree was built with. An edge with no matching action is not followed, and only
        // Continue outcomes lead to decision nodes with a state.
        const std::vector<ActionOutcome> outcomes = legal_actions(state, bet_sizes);
        for (const Edge& e : d->edges) {
            for (const ActionOutcome& oc : outcomes) {
                if (oc.action == e.action) {
                    if (oc.outcome == Outcome::Continue) stack.emplace_back(e.child, oc.next);
                    break;
                }
            }
        }
    }
    return states;
}

std::string player_name(Player p) { return p == Player::Hero ? "Hero" : "Villain"; }

std::string action_name(const Action& a) {
    switch (a.kind) {
        case ActionKind::Check: return "Check";
        case ActionKind::Fold: return "Fold";
        case ActionKind::Call: return "Call";
        // Bets and raises are named by size index, not by amount.
        case ActionKind::Bet: return "Bet(" + std::to_string(a.size_index) + ")";
        case ActionKind::Raise: return "Raise(" + std::to_string(a.size_index) + ")";
    }
    return "?";
}

}  // namespace tevlo
