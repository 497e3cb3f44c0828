/*
 * Groups one player's combos by building a byte key per combo from its row or column of the pair
 * table, leaving out opponents of weight 0, then merging combos with equal keys. group names each
 * combo's group by the first combo with that key, picks a representative per group that prefers
 * positive weight, and sums every member's weight onto that representative.
 */
#include "river/combo_groups.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace tevlo {
namespace {

// One key byte per pair: a blocked mark, or the showdown share (kept exactly:
// any other share value is written out in full).
void append_pair(std::string& key, std::uint8_t blocked, float equity) {
    // The blocked test comes first, so a blocked pair's share never enters the key.
    if (blocked != 0) {
        key.push_back('\xFF');
    } else if (equity == 0.0f) {
        key.push_back('\0');
    } else if (equity == 0.5f) {
        key.push_back('\1');
    } else if (equity == 1.0f) {
        key.push_back('\2');
    } else {
        // Any other share takes marker byte 3 plus the float's raw four bytes, so every entry
        // starts with a marker and keys still read unambiguously.
        char bytes[sizeof(float)];
        std::memcpy(bytes, &equity, sizeof(float));
        key.push_back('\3');
        key.append(bytes, sizeof(float));
    }
}

// 1 without a weight list.
double weight_at(std::span<const double> weights, std::uint64_t c) { return weights.empty() ? 1.0 : weights[c]; }

template <typename KeyOf>
ComboGroups group(std::uint64_t count, std::span<const double> weights, KeyOf&& key_of) {
    ComboGroups g;
    g.representative.resize(count);
    g.weights.assign(count, 0.0);
    // Each combo's group, named by its first combo.
    std::vector<std::uint64_t> first(count);
    std::unordered_map<std::string, std::uint64_t> seen;
    seen.reserve(count);
    std::string key;
    for (std::uint64_t c = 0; c < count; ++c) {
        key.clear();
        key_of(c, key);
        // try_emplace keeps the combo first stored under a key, so each later duplicate finds it
        // and takes it as its group name.
        const auto [it, inserted] = seen.try_emplace(key, c);
        first[c] = it->second;
        if (inserted) ++g.group_count;
    }
    // The representative: the first combo of weight above 0, else the first.
    std::vector<std::uint64_t> carrier(count);
    for (std::uint64_t c = 0; c < count; ++c) {
        std::uint64_t& r = carrier[first[c]];
        // A group's first combo always arrives first and seeds the carrier; a later member
        // replaces it only while the holder has no positive weight. Weights 0, 2, 3 in one group
        // give combo 1, which then stays.
        if (first[c] == c || (!(weight_at(weights, r) > 0.0) && weight_at(weights, c) > 0.0)) r = c;
    }
    for (std::uint64_t c = 0; c < count; ++c) {
        const std::uint64_t r = carrier[first[c]];
        g.representative[c] = r;
        // Every member adds its weight, so non-representatives keep the 0 set above.
        g.weights[r] += weight_at(weights, c);
    }
    return g;
}

}  // namespace

ComboGroups group_hero_combos(const PairTable& table, std::uint64_t h, std::uint64_t v,
                              std::span<const double> hero_weights, std::span<const double> villain_weights) {
    return group(h, hero_weights, [&](std::uint64_t i, std::string& key) {
        for (std::uint64_t j = 0; j < v; ++j)
            if (weight_at(villain_weights, j) > 0.0)
                append_pair(key, table.blocked[i * table.stride + j], table.equity[i * table.stride + j]);
    });
}

ComboGroups group_villain_combos(const PairTable& table, std::uint64_t h, std::uint64_t v,
                                 std::span<const double> hero_weights, std::span<const double> villain_weights) {
    return group(v, villain_weights, [&](std::uint64_t j, std::string& key) {
        for (std::uint64_t i = 0; i < h; ++i)
            if (weight_at(hero_weights, i) > 0.0)
                append_pair(key, table.blocked[i * table.stride + j], table.equity[i * table.stride + j]);
    });
}

}  // namespace tevlo
