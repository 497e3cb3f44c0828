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

// A relabelling of suits, suit s becoming perm[s].
using SuitPerm = std::array<std::uint8_t, 4>;

// The permutations of the suits absent from the board (every board suit kept)
// under which both weighted ranges are unchanged, identity first. Swapping
// two such suits turns every deal into an equivalent one: the bucket game
// (whose buckets already merge absent suits) plays the same below either card.
std::vector<SuitPerm> absent_suit_symmetries(std::span<const std::uint8_t> board,
                                             std::span<const CardPair> hero, std::span<const double> hero_weights,
                                             std::span<const CardPair> villain,
                                             std::span<const double> villain_weights);

inline std::uint8_t permute_card(const SuitPerm& p, std::uint8_t card) {
    return static_cast<std::uint8_t>((card & ~3u) | p[card & 3u]);
}

}  // namespace tevlo
