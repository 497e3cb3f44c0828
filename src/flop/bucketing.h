// Suit-isomorphism bucketing for the flop solve's warm start: combos that
// differ only in suits absent from the board are merged into buckets, the
// runout matrices are averaged over bucket pairs, and the regrets learned on
// the small bucket tables seed the per-combo tables.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "flop/cfr_storage.h"
#include "river/equity_matrix.h"
#include "river/river_tree.h"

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

// Bucket-pair means of one runout matrix, hero-bucket-major (rows x cols) and
// villain-bucket-major for the transposes.
struct BucketMatrix {
    std::vector<float> equity;
    std::vector<float> equity_t;
    std::vector<float> overlap;
    std::vector<float> overlap_t;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
};

struct BucketContext {
    BucketMap hero_buckets;
    BucketMap villain_buckets;
    std::vector<BucketMatrix> bucket_matrices;  // one per runout matrix, same order
};

// Indices follow the order of first appearance of each key.
SuitIsoGroups suit_iso_groups(std::span<const CardPair> combos, std::span<const std::uint8_t> board);

// Weights beyond the list count 1.0.
BucketMap build_bucket_map(std::span<const CardPair> combos, std::span<const std::uint8_t> board,
                           std::span<const double> weights);

BucketMatrix build_bucket_matrix(const BucketMap& hero, const BucketMap& villain, const EquityMatrix& m);

BucketContext build_bucket_context(BucketMap hero, BucketMap villain,
                                   std::span<const EquityMatrix> runout_matrices);

// Every entry stored in the sparse forms; weights are the bucket weights.
EquityMatrix bucket_level_matrix(const BucketMatrix& b, std::span<const double> hero_bucket_weights,
                                 std::span<const double> villain_bucket_weights);

std::vector<EquityMatrix> bucket_equity_matrices(std::span<const BucketMatrix> matrices,
                                                 std::span<const double> hero_bucket_weights,
                                                 std::span<const double> villain_bucket_weights);

// Element-wise mean of matrices[first .. first + count) as a bucket-level
// matrix (all entries stored, dense); nothing is read past the list.
EquityMatrix mean_bucket_matrix(std::span<const EquityMatrix> matrices, std::size_t first,
                                std::size_t count, std::span<const double> hero_bucket_weights,
                                std::span<const double> villain_bucket_weights);

// One bucket-level matrix per turn card: the mean of its rivers' matrices.
std::vector<EquityMatrix> average_bucket_turn_matrices(std::span<const EquityMatrix> bucket_river_matrices,
                                                       std::uint64_t rivers_per_turn, std::uint64_t turn_count,
                                                       std::span<const double> hero_bucket_weights,
                                                       std::span<const double> villain_bucket_weights);

// A per-combo storage where every combo carries its bucket's regrets,
// strategy sums and den at every decision node.
CfrStorage expand_bucket_values(const CfrStorage& buckets, std::span<const TreeNode> nodes,
                                std::uint64_t n_hero, std::uint64_t n_villain, const BucketContext& context);

}  // namespace tevlo
