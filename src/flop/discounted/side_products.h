// One side's showdown and fold products at one context of the last street,
// for eight opponent reach vectors at once, in single precision (the
// discounted walk's terminals): the opponent's reach is summed in total, per
// card and, for a showdown, in order of hand strength, so that each own
// combo's share is found in O(own + opponent) (see terminal_products.h).
//
// Vectors are lane-interleaved: entry k of lane l at [k * 8 + l].
#pragma once

#include <cstddef>
#include <cstdint>

#include "flop/deal/deal_contexts.h"

namespace tevlo {

inline constexpr std::size_t kSideLanes = 8;

// meet[k] = the opponent reach entry k can meet; win[k] (showdown only) its
// winning share of it, ties counting half. For contexts without repeated
// combos (the caller takes another path when DealContexts::repeated is set).
void side_products8(const DealContexts& d, bool hero_side, std::uint8_t level, std::uint64_t ctx, bool showdown,
                    const float* opp_reach, float* win, float* meet);

// Each lane's terminal values from its products (interleaved) into its own
// vector (the lanes with a destination): at a showdown pot x win less
// invested x meet, at a fold the chips won or lost (`fold`) x meet.
void lane_values8(const float* win, const float* meet, std::uint32_t n, const float* pot, const float* invested,
                  const float* fold, bool showdown, float* const out[kSideLanes]);

// Eight vectors of n values (null: zeros) to the interleaved form.
void interleave8(const float* const src[kSideLanes], std::uint32_t n, float* out);

}  // namespace tevlo
