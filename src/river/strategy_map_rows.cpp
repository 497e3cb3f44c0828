/*
 * Turns the per-combo strategy map into reply rows. Each combo's actions lose four names, are
 * ordered with check first and the rest by bytes, and are narrowed to float. The rows are then
 * ordered by combo text.
 */
#include "river/strategy_map_rows.h"

#include <algorithm>
#include <string_view>

namespace tevlo {
namespace {

bool left_out(std::string_view name) {
    return name == "fold_big" || name == "call_big" || name == "fold_small" || name == "call_small";
}

// "check" first; other names by their bytes.
bool action_before(const std::string& a, const std::string& b) {
    const bool a_check = a == "check";
    const bool b_check = b == "check";
    // When either name is "check", only a check against a non-check sorts first, so check leads
    // and two checks compare equal.
    if (a_check || b_check) return a_check && !b_check;
    return a < b;
}

}  // namespace

std::vector<ComboResult> strategy_map_to_rows(const ComboStrategyMap& map) {
    std::vector<ComboResult> rows;
    rows.reserve(map.size());
    for (const auto& [combo, value] : map) {
        using Entry = std::pair<const std::string, std::pair<double, double>>;
        std::vector<const Entry*> entries;
        entries.reserve(value.actions.size());
        for (const Entry& entry : value.actions)
            if (!left_out(entry.first)) entries.push_back(&entry);
        // The map's keys are unique and already come in byte order, so this sort only moves
        // "check" to the front; stability keeps the rest where they were.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) {
            return action_before(a->first, b->first);
        });
        ComboResult row;
        row.combo = combo;
        row.actions.reserve(entries.size());
        // Each pair's first value is the frequency and its second the EV, and both are narrowed to
        // single precision.
        for (const Entry* e : entries)
            row.actions.push_back({e->first, static_cast<float>(e->second.first),
                                   static_cast<float>(e->second.second)});
        rows.push_back(std::move(row));
    }
    // The map already yields combos in ascending byte order, so this sort keeps that order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ComboResult& a, const ComboResult& b) { return a.combo < b.combo; });
    return rows;
}

}  // namespace tevlo
