#include "river/combo_groups.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace tevlo {
namespace {

// One key byte per pair: a blocked mark, or the showdown share (kept exactly:
// any other share value is written out in full).
void append_pair(std::string& key, std::uint8_t blocked, float equity) {
    if (blocked != 0) {
        key.push_back('\xFF');
    } else if (equity == 0.0f) {
        key.push_back('\0');
    } else if (equity == 0.5f) {
        key.push_back('\1');
    } else if (equity == 1.0f) {
        key.push_back('\2');
    } else {
        char bytes[sizeof(float)];
        std::memcpy(bytes, &equity, sizeof(float));
        key.push_back('\3');
        key.append(bytes, sizeof(float));
    }
}

template <typename KeyOf>
ComboGroups group(std::uint64_t count, KeyOf&& key_of) {
    ComboGroups g;
    g.representative.resize(count);
    g.weights.assign(count, 0.0);
    std::unordered_map<std::string, std::uint64_t> seen;
    seen.reserve(count);
    std::string key;
    for (std::uint64_t c = 0; c < count; ++c) {
        key.clear();
        key_of(c, key);
        const auto [it, inserted] = seen.try_emplace(key, c);
        g.representative[c] = it->second;
        g.weights[it->second] += 1.0;
        if (inserted) ++g.group_count;
    }
    return g;
}

}  // namespace

ComboGroups group_hero_combos(const PairTable& table, std::uint64_t h, std::uint64_t v) {
    return group(h, [&](std::uint64_t i, std::string& key) {
        for (std::uint64_t j = 0; j < v; ++j)
            append_pair(key, table.blocked[i * table.stride + j], table.equity[i * table.stride + j]);
    });
}

ComboGroups group_villain_combos(const PairTable& table, std::uint64_t h, std::uint64_t v) {
    return group(v, [&](std::uint64_t j, std::string& key) {
        for (std::uint64_t i = 0; i < h; ++i)
            append_pair(key, table.blocked[i * table.stride + j], table.equity[i * table.stride + j]);
    });
}

}  // namespace tevlo
