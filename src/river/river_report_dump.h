// Node-table dumps: one block of text showing everything one CFR+ update did
// at one decision node for one combo, from a trace record or from the live
// values of the traced traversal.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "river/river_trace.h"

namespace tevlo {

// Live values of one update. Per action (n = labels.size()): strategy played,
// action values, instantaneous regrets, regrets after the update, strategy
// sums (at least n; the share of each is taken over the whole list) and the
// next strategy. Lists shorter than n read as 0 beyond their end.
struct NodeTableDump {
    std::string combo_text;
    std::string node_key;
    std::uint64_t t = 0;
    std::span<const std::string> labels;
    std::span<const double> strat_t;
    std::span<const double> ev_action;
    double node_value = 0.0;
    std::span<const double> instant;
    std::span<const double> regret_sum;
    std::span<const double> strategy_sum;
    std::span<const double> strat_t1;
    double hero_reach = 0.0;
    double villain_reach = 0.0;
    double weight = 0.0;
};

std::string node_table_dump(const NodeTableDump& d);

// The same block from a trace record: the hand weight is the hero weight at
// the record's hero index (0 outside the list) and the instantaneous regret
// is each action value minus the node value.
std::string trace_record_dump(const CfrTraceRecord& record, std::span<const double> hero_weights);

}  // namespace tevlo
