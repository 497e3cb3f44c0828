// What a walk's vectors are indexed by at each context: the live combos
// themselves, or (for the bucketed warm start) the live buckets of
// suit-isomorphic combos. A bucket's value is the weighted mean of its
// members' values and a member's reach is the bucket's reach times its share
// of the bucket's weight, so the bucket game needs no matrices of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "flop/deal/deal_contexts.h"

namespace tevlo {

// One player's units at every context of one level.
struct UnitLevel {
    std::span<const std::uint32_t> start;   // contexts + 1
    std::span<const std::uint16_t> parent;  // entry in the parent context's list
    std::span<const std::uint16_t> id;      // combo index, or bucket index
    // Buckets only: per live combo entry of the context, its unit entry.
    std::span<const std::uint16_t> unit_of_combo;

    std::uint32_t offset(std::uint64_t ctx) const { return start[ctx]; }
    std::uint32_t count(std::uint64_t ctx) const { return start[ctx + 1] - start[ctx]; }
};

struct UnitSpace {
    bool buckets = false;
    std::vector<double> hero_weight;     // by id: the range weight (bucket: members' sum)
    std::vector<double> villain_weight;
    std::vector<double> hero_root;       // reach at the root: each root unit's weight
    std::vector<double> villain_root;
    std::vector<double> hero_share;      // buckets: per combo, weight / its bucket's weight
    std::vector<double> villain_share;
    std::array<UnitLevel, 3> hero;
    std::array<UnitLevel, 3> villain;

    // Deal classes (bucket units of a symmetric spot only; empty otherwise):
    // per level, each context's class representative among its siblings
    // (same parent context), and for a representative how many siblings it
    // stands for. A walk that visits every card may visit representatives
    // only: the bucket game plays the same below every card of a class.
    std::array<std::vector<std::uint32_t>, 3> class_rep;
    std::array<std::vector<std::uint32_t>, 3> class_size;

    const UnitLevel& level(bool hero_side, std::uint8_t l) const { return hero_side ? hero[l] : villain[l]; }
    std::span<const double> weights(bool hero_side) const { return hero_side ? hero_weight : villain_weight; }

    UnitSpace() = default;
    UnitSpace(const UnitSpace&) = delete;
    UnitSpace& operator=(const UnitSpace&) = delete;
    UnitSpace(UnitSpace&&) = default;
    UnitSpace& operator=(UnitSpace&&) = default;

    // Bucket-mode lists the views point into.
    struct Owned {
        std::vector<std::uint32_t> start;
        std::vector<std::uint16_t> parent, id, unit_of_combo;
    };
    std::array<Owned, 3> hero_owned;
    std::array<Owned, 3> villain_owned;
};

// Units are the live combos (the views point into `deals`, which must outlive
// the space).
UnitSpace combo_units(const DealContexts& deals);

// Units are buckets: bucket_of[c] is combo c's bucket (0 .. bucket_count - 1).
UnitSpace bucket_units(const DealContexts& deals, std::span<const std::uint64_t> hero_bucket_of,
                       std::uint64_t hero_buckets, std::span<const std::uint64_t> villain_bucket_of,
                       std::uint64_t villain_buckets);

// Sets the deal classes of a bucket space from the suit permutations that
// leave the board and both weighted ranges unchanged (identity first; with the
// identity alone, nothing is set).
void set_deal_classes(UnitSpace& units, const DealContexts& deals, std::span<const std::array<std::uint8_t, 4>> perms);

}  // namespace tevlo
