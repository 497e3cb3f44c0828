// Suit-isomorphism bucketing for the flop solve's warm start: combos that
// differ only in suits absent from the board are merged into buckets; the
// regrets learned on the bucket game (unit_space.h) seed the per-combo
// tables.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>


namespace tevlo {

// A combo as two card ids (rank * 4 + suit), lower card first.
using CardPair = std::pair<std::uint8_t, std::uint8_t>;

// Board suits get labels 0, 1, ... in suit order; every absent suit shares
// the label equal to the number of board suits.
std::array<std::uint8_t, 4> suit_map(std::span<const std::uint8_t> board);

// (higher rank, its suit label, lower rank, its suit label); for a pocket pair
// the card with the smaller label comes first.
std::array<std::uint8_t, 4> canonical_combo_key(CardPair combo, const std::array<std::uint8_t, 4>& suits);

struct SuitIsoGroups {
    std::vector<std::uint64_t> group_of_combo;
    std::vector<std::vector<std::uint64_t>> group_combos;
    std::uint64_t n_groups = 0;
};

struct BucketMap {
    std::vector<std::uint64_t> bucket_of_combo;
    std::vector<double> bucket_weights;
    std::vector<std::vector<std::uint64_t>> bucket_combos;
    std::uint64_t n_buckets = 0;
};

// Indices follow the order of first appearance of each key.
SuitIsoGroups suit_iso_groups(std::span<const CardPair> combos, std::span<const std::uint8_t> board);

// Weights beyond the list count 1.0.
BucketMap build_bucket_map(std::span<const CardPair> combos, std::span<const std::uint8_t> board,
                           std::span<const double> weights);

}  // namespace tevlo
