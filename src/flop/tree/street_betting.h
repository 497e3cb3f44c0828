// The betting state of a flop or turn street while its tree is built, and the
// pieces both street builders share: conversion to and from the river
// street's rules, merge keys, and copying a built river street into an arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "river/river_tree.h"

namespace tevlo {

// A street starts with the hero to act and nothing put in.
struct StreetBettingState {
    double pot = 0.0;
    double hero_stack = 0.0;
    double villain_stack = 0.0;
    double hero_in_street = 0.0;
    double villain_in_street = 0.0;
    bool checked = false;  // the hero checked with nothing put in
    Player to_act = Player::Hero;
    std::uint8_t bets_this_street = 0;
};

// The betting rules are the river street's; only the record differs.
BettingState to_rules_state(const StreetBettingState& s);
StreetBettingState from_rules_state(const BettingState& b);

// A check that keeps the street open passes the action, resets the bet count
// and records the hero's opening check when nothing is in yet.
StreetBettingState after_check(const StreetBettingState& s);

// Equal keys mean equal continuing states, which the builders merge.
struct StreetStateKey {
    std::int64_t amounts[5];
    std::uint8_t to_act;
    bool checked;
    std::uint8_t bets;
    bool operator==(const StreetStateKey&) const = default;
};

struct StreetStateKeyHash {
    std::size_t operator()(const StreetStateKey& k) const noexcept;
};

StreetStateKey street_state_key(const StreetBettingState& s);

// Appends a river street built on its own, shifting its child indices and
// adding the earlier streets' chips to its terminal nodes; returns the arena
// index of its root.
std::uint64_t append_river_copy(std::vector<TreeNode>& arena, const GameTree& river, double hero_put,
                                double villain_put);

}  // namespace tevlo
