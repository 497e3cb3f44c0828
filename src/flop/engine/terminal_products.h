// Showdown and fold products of one player's live combos at one context
// against the opponent's reach, in O(own + opponent) instead of a pass over
// every pair: the opponent's reach is summed once in total, per card and per
// identical combo, so the pairs that share a card can be taken out again; a
// showdown sweeps both players' combos in order of hand strength, splitting
// ties.
//
//   meet[i] = sum of opp_reach[j] over the opponent's entries j that can meet i
//   win[i]  = sum of opp_reach[j] * (1 if i beats j, 0.5 on a tie, else 0)
//             over the same entries
// Summation order depends only on the inputs, never on threads.
#pragma once

#include <cstdint>
#include <span>

#include "flop/deal/deal_contexts.h"

namespace tevlo {

// One player's side of one context.
struct SideAt {
    const PlayerCombos* own = nullptr;
    const PlayerCombos* opp = nullptr;
    const LevelLive* own_live = nullptr;
    const LevelLive* opp_live = nullptr;
    std::uint64_t ctx = 0;
    const SweepEntry* sweep = nullptr;  // the context's showdown sweep (last level)
    bool villain = false;               // the own side is the villain's
    bool repeated = false;              // a range lists some combo twice (DealContexts::repeated)
};

SideAt side_at(const DealContexts& d, bool hero_side, std::uint8_t level, std::uint64_t ctx);

// meet only (folds, and the share of the opponent a combo can meet).
void meet_products(const SideAt& s, std::span<const double> opp_reach, std::span<double> meet);

// Both, on a complete board (the last level, where strengths are known).
void showdown_products(const SideAt& s, std::span<const double> opp_reach, std::span<double> win,
                       std::span<double> meet);

// Both players' products at one context at once (combo entries, no pair
// factors): meet for both and, for a showdown (complete board), both
// players' wins, in one sweep over the context's strength order.
void pair_products(const DealContexts& d, std::uint8_t level, std::uint64_t ctx, bool showdown,
                   std::span<const double> hero_reach, std::span<const double> villain_reach,
                   std::span<double> hero_win, std::span<double> hero_meet, std::span<double> villain_win,
                   std::span<double> villain_meet);

// pair_products for four pairs of reach vectors at once, at one context.
// Lane-interleaved vectors: entry i of lane t at [i * 4 + t]. Every lane's
// outputs equal pair_products on that lane's reaches to the last bit.
inline constexpr std::size_t kProductLanes = 4;
void pair_products_lanes(const DealContexts& d, std::uint8_t level, std::uint64_t ctx, bool showdown,
                         const double* hero_reach, const double* villain_reach, double* hero_win, double* hero_meet,
                         double* villain_win, double* villain_meet);

}  // namespace tevlo
