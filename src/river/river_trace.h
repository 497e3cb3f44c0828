// Records of the traced pairwise traversal that detail iterations run when
// the debug switch is on: the per-iteration trace and the full-trace buffers
// of a whole solve.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "river/river_cfr_maps.h"

namespace tevlo {

// One visit of one decision node by one combo in one iteration.
struct CfrTraceRecord {
    std::string hero_text;
    std::string node_key;
    std::string villain_text;
    std::vector<std::string> labels;
    std::vector<double> strategy;
    std::vector<double> action_values;
    std::vector<double> regret_before;
    std::vector<double> regret_after;
    std::vector<double> next_strategy;
    std::vector<double> trace_strategy_sum_before;
    std::vector<double> trace_strategy_sum_after;
    std::uint64_t iteration = 0;
    std::uint64_t hero_index = 0;
    double node_value = 0.0;
    double hero_reach = 0.0;
    double villain_reach = 0.0;
};

// (iteration, node index, combo index).
using TraceKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

struct CfrTrace {
    std::vector<CfrTraceRecord> records;
    std::set<TraceKey> hero_seen;
    std::set<TraceKey> villain_seen;
};

struct FullTraceState {
    std::vector<std::vector<std::string>> hero_lines;     // one list per hero combo
    std::vector<std::vector<std::string>> villain_lines;  // one list per villain combo
    ActionListMap hero_instant_regret_sum;
    ActionListMap villain_instant_regret_sum;
    std::set<TraceKey> hero_dumped;
    std::set<TraceKey> villain_dumped;
    std::uint64_t traced_hero = 0;
    std::uint64_t traced_villain = 0;
};

struct TraceSettings {
    std::uint64_t dump_period = 10;
    std::uint64_t warmup = 0;
    bool tracing = false;
};

}  // namespace tevlo
