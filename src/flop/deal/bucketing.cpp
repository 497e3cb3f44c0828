/*
 * Groups a player's two-card combos so that combos differing only in which board-absent suits they
 * use fall together, and finds the suit relabellings that leave both ranges unchanged. suit_map
 * gives each board suit its own label and every absent suit one shared label. canonical_combo_key
 * orders the two cards by rank and label, and pack_key turns that key into a word. group_by_key
 * then numbers the groups in order of first appearance. suit_iso_groups and build_bucket_map are
 * two readings of that grouping, the second also summing combo weights per bucket.
 * absent_suit_symmetries works apart from them, testing every permutation of the four suits.
 */
#include "flop/deal/bucketing.h"

#include <algorithm>
#include <unordered_map>

namespace tevlo {
namespace {

// One byte per field, most significant first, so two keys give the same word only when all four
// fields match.
std::uint32_t pack_key(const std::array<std::uint8_t, 4>& k) {
    return (std::uint32_t{k[0]} << 24) | (std::uint32_t{k[1]} << 16) | (std::uint32_t{k[2]} << 8) | k[3];
}

// Groups by canonical key in order of first appearance; calls on_combo(i, group).
template <class OnCombo>
std::vector<std::vector<std::uint64_t>> group_by_key(std::span<const CardPair> combos,
                                                     std::span<const std::uint8_t> board, OnCombo on_combo) {
    const auto suits = suit_map(board);
    std::unordered_map<std::uint32_t, std::uint64_t> index_of;
    std::vector<std::vector<std::uint64_t>> groups;
    for (std::uint64_t i = 0; i < combos.size(); ++i) {
        // try_emplace inserts only an unseen key and offers groups.size() as its index, so the
        // next line's emplace_back makes the new group sit exactly at that index.
        const auto [it, fresh] = index_of.try_emplace(pack_key(canonical_combo_key(combos[i], suits)), groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(i);
        on_combo(i, it->second);
    }
    return groups;
}

double weight_at(std::span<const double> w, std::size_t i) { return i < w.size() ? w[i] : 1.0; }

}  // namespace

std::array<std::uint8_t, 4> suit_map(std::span<const std::uint8_t> board) {
    std::array<bool, 4> marked{};
    for (std::uint8_t c : board) {
        // Ids of 52 and above mark no suit.
        if (c < 52) marked[c % 4] = true;
    }
    std::array<std::uint8_t, 4> labels{};
    std::uint8_t next = 0;
    // Example: board suits 1 and 3 get labels 0 and 1, and the absent suits 0 and 2 both get label
    // 2.
    for (int s = 0; s < 4; ++s) {
        if (marked[s]) labels[s] = next++;
    }
    for (int s = 0; s < 4; ++s) {
        if (!marked[s]) labels[s] = next;
    }
    return labels;
}

std::array<std::uint8_t, 4> canonical_combo_key(CardPair combo, const std::array<std::uint8_t, 4>& suits) {
    std::uint8_t r1 = combo.first / 4, l1 = suits[combo.first % 4];
    std::uint8_t r2 = combo.second / 4, l2 = suits[combo.second % 4];
    // Higher rank first. With equal ranks the smaller label comes first. Equal ranks with equal
    // labels (two absent suits) keep their order, and the key is the same either way.
    const bool swap = r1 == r2 ? l2 < l1 : r2 > r1;
    if (swap) {
        std::swap(r1, r2);
        std::swap(l1, l2);
    }
    return {r1, l1, r2, l2};
}

SuitIsoGroups suit_iso_groups(std::span<const CardPair> combos, std::span<const std::uint8_t> board) {
    SuitIsoGroups g;
    g.group_of_combo.resize(combos.size());
    g.group_combos = group_by_key(combos, board, [&](std::uint64_t i, std::uint64_t grp) { g.group_of_combo[i] = grp; });
    g.n_groups = g.group_combos.size();
    return g;
}

BucketMap build_bucket_map(std::span<const CardPair> combos, std::span<const std::uint8_t> board,
                           std::span<const double> weights) {
    BucketMap m;
    m.bucket_of_combo.resize(combos.size());
    m.bucket_combos = group_by_key(combos, board, [&](std::uint64_t i, std::uint64_t b) {
        m.bucket_of_combo[i] = b;
        // Buckets are first met in ascending index order, so this grows the vector one slot at a
        // time. It ends with n_buckets entries, each the sum of its combos' weights.
        if (m.bucket_weights.size() <= b) m.bucket_weights.resize(b + 1, 0.0);
        m.bucket_weights[b] += weight_at(weights, i);
    });
    m.n_buckets = m.bucket_combos.size();
    return m;
}

namespace {

// True when the range, as a map from two cards to weight, is unchanged by p.
bool range_keeps(std::span<const CardPair> combos, std::span<const double> weights, const SuitPerm& p) {
    std::unordered_map<std::uint32_t, double> by_cards;
    auto key = [](std::uint8_t a, std::uint8_t b) {
        // Lower card id in the high byte, so the card order within a combo does not change the
        // key. A pair listed twice keeps the weight of its last listing.
        return a < b ? (std::uint32_t{a} << 8) | b : (std::uint32_t{b} << 8) | a;
    };
    for (std::size_t i = 0; i < combos.size(); ++i) by_cards[key(combos[i].first, combos[i].second)] = weight_at(weights, i);
    for (std::size_t i = 0; i < combos.size(); ++i) {
        const auto it = by_cards.find(key(permute_card(p, combos[i].first), permute_card(p, combos[i].second)));
        // Weights compare exactly. A permuted combo missing from the list, or carrying any other
        // weight, rejects p.
        if (it == by_cards.end() || it->second != weight_at(weights, i)) return false;
    }
    return true;
}

}  // namespace

std::vector<SuitPerm> absent_suit_symmetries(std::span<const std::uint8_t> board,
                                             std::span<const CardPair> hero, std::span<const double> hero_weights,
                                             std::span<const CardPair> villain,
                                             std::span<const double> villain_weights) {
    std::array<bool, 4> on_board{};
    for (std::uint8_t c : board)
        if (c < 52) on_board[c % 4] = true;
    std::vector<SuitPerm> out;
    // Starting from the sorted array, next_permutation visits all 24 orders lexicographically and
    // returns false after the last, so the identity is tested first.
    SuitPerm p{0, 1, 2, 3};
    do {
        bool keeps_board = true;
        // p must fix each board suit. Being a bijection, it can then only move absent suits among
        // themselves.
        for (std::uint8_t s = 0; s < 4; ++s) keeps_board = keeps_board && (!on_board[s] || p[s] == s);
        if (keeps_board && range_keeps(hero, hero_weights, p) && range_keeps(villain, villain_weights, p))
            out.push_back(p);
    } while (std::next_permutation(p.begin(), p.end()));
    return out;
}

}  // namespace tevlo
