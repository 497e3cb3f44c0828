// The map form of the river tables: hash maps keyed by (node index, combo
// index of the acting player). Every reader of a solved river spot (extraction,
// best response, results, diagnostics) works on this form.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tevlo {

struct NodeComboKey {
    std::uint64_t node = 0;
    std::uint64_t combo = 0;
    friend bool operator==(const NodeComboKey&, const NodeComboKey&) = default;
};

// Fast, non-randomised multiplicative hash of the two integers.
struct NodeComboHash {
    std::size_t operator()(const NodeComboKey& k) const noexcept {
        std::uint64_t x = k.node * 0x9E3779B97F4A7C15ull ^ (k.combo + 0x632BE59BD9B4E019ull);
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        return static_cast<std::size_t>(x);
    }
};

template <typename V>
using NodeComboMap = std::unordered_map<NodeComboKey, V, NodeComboHash>;

// One value per action of the node, in edge order.
using ActionListMap = NodeComboMap<std::vector<double>>;

struct StrategySumMaps {
    ActionListMap hero_strategy_sum;
    ActionListMap villain_strategy_sum;
    NodeComboMap<double> hero_den;
    NodeComboMap<double> villain_den;
};

struct RegretMaps {
    ActionListMap hero_regret_sum;
    ActionListMap villain_regret_sum;
};

// Sums of w * t * opponent reach * action value, made by the traced traversal.
struct ActionEvSumMaps {
    ActionListMap hero_ev_sum;
    ActionListMap villain_ev_sum;
};

// Strategy sums of the traced traversal, kept whatever the warm-up.
struct TraceStrategySumMaps {
    ActionListMap hero_trace_strategy_sum;
    ActionListMap villain_trace_strategy_sum;
};

// Average strategy of a combo at a node, one probability per edge.
using AverageStrategyMap = ActionListMap;
// Average value of each edge of a node for a combo, in chips.
using ActionEvMap = ActionListMap;

}  // namespace tevlo
