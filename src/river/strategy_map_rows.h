// The per-combo strategy map of the river reply and its conversion to the
// reply's rows.
#pragma once

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/records.h"

namespace tevlo {

// One combo's strategy at the node the reply shows.
struct ComboStrategy {
    std::map<std::string, std::pair<double, double>> actions;  // name -> (frequency, EV)
    // Frequencies and EVs under the first three root names (check and the
    // first two sizes, as the report shows them), 0 where unset.
    std::array<double, 3> strategy{};
    std::array<double, 3> ev{};
};

// Keyed by combo text, ascending byte order.
using ComboStrategyMap = std::map<std::string, ComboStrategy>;

// One row per combo in key order; actions "check" first, the rest in byte
// order, without "fold_big", "call_big", "fold_small" and "call_small";
// numbers narrowed to single precision, equity 0.
std::vector<ComboResult> strategy_map_to_rows(const ComboStrategyMap& map);

}  // namespace tevlo
