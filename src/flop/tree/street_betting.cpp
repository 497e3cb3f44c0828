/*
 * Converts a street's betting state to and from the rules-level BettingState and advances it past
 * a check. It also builds keys and a hash so that equal states can be matched. append_river_copy
 * copies a standalone river tree into a shared node arena, rebasing its indices.
 */
#include "flop/tree/street_betting.h"

#include <cmath>

namespace tevlo {
namespace {

// Only Showdown and FoldWin nodes carry invested amounts; other node kinds pass through unchanged.
void add_invested(TreeNode& node, double hero, double villain) {
    if (auto* s = std::get_if<Showdown>(&node)) {
        s->hero_invested += hero;
        s->villain_invested += villain;
    } else if (auto* f = std::get_if<FoldWin>(&node)) {
        f->hero_invested += hero;
        f->villain_invested += villain;
    }
}

}  // namespace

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
    // The braced list must follow StreetBettingState's field order, in which the check flag and
    // to_act come before the bet count.
    return {b.pot,  b.hero_stack,      b.villain_stack, b.hero_invested, b.villain_invested,
            b.check_open != 0, b.to_act, b.bets};
}

StreetBettingState after_check(const StreetBettingState& s) {
    StreetBettingState n = s;
    n.to_act = s.to_act == Player::Hero ? Player::Villain : Player::Hero;
    n.bets_this_street = 0;
    // Amounts within 1e-9 of zero count as nothing put in this street.
    const bool nothing_in = std::fabs(s.hero_in_street) < 1e-9 && std::fabs(s.villain_in_street) < 1e-9;
    // A villain check clears the flag. A hero check sets it only when nothing is in; with chips
    // in, the flag stays as it was.
    if (s.to_act == Player::Villain) n.checked = false;
    else if (nothing_in) n.checked = true;
    return n;
}

std::size_t StreetStateKeyHash::operator()(const StreetStateKey& k) const noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    auto mix = [&h](std::uint64_t x) { h ^= x + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    for (std::int64_t a : k.amounts) mix(static_cast<std::uint64_t>(a));
    // Packs to_act, checked and bets at bits 0, 8 and 16 of one word, so they are mixed in a
    // single step.
    mix(static_cast<std::uint64_t>(k.to_act) | (std::uint64_t{k.checked} << 8) | (std::uint64_t{k.bets} << 16));
    return static_cast<std::size_t>(h);
}

StreetStateKey street_state_key(const StreetBettingState& s) {
    return {{amount_key(s.pot), amount_key(s.hero_stack), amount_key(s.villain_stack), amount_key(s.hero_in_street),
             amount_key(s.villain_in_street)},
            static_cast<std::uint8_t>(s.to_act),
            s.checked,
            s.bets_this_street};
}

std::uint64_t append_river_copy(std::vector<TreeNode>& arena, const GameTree& river, double hero_put,
                                double villain_put) {
    const std::uint64_t base = arena.size();
    for (const TreeNode& n : river.nodes) {
        TreeNode copy = n;
        if (auto* d = std::get_if<Decision>(&copy)) {
            // Indices are rebased by the arena size taken before copying. With 100 nodes already
            // in the arena, child 3 becomes 103 and a river root of 0 is returned as 100.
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

}  // namespace tevlo
