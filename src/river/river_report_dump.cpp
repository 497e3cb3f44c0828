/*
 * Formats the node-table dump: a text block with one labelled line per action for each stage of a
 * CFR+ update, at one node for one combo. trace_record_dump fills a NodeTableDump from a trace
 * record, deriving the instantaneous regrets and the hand weight, then hands it to
 * node_table_dump.
 */
#include "river/river_report_dump.h"

#include <vector>

#include <fmt/format.h>

#include "common/format.h"
#include "river/river_report_common.h"

namespace tevlo {
namespace {

// Writes one "label: value" line per label; a values list shorter than the labels prints 0 for the
// rest.
void action_lines(std::string& out, std::span<const std::string> labels, std::span<const double> values,
                  int decimals) {
    for (std::size_t k = 0; k < labels.size(); ++k)
        out += fmt::format("{}: {}\n", labels[k], fmt_fixed(value_or_zero(values, k), decimals));
}

}  // namespace

std::string node_table_dump(const NodeTableDump& d) {
    std::string out = "---\n";
    out += fmt::format("HAND: {} (hero reach probability: {}; villain reach probability: {}; hand weight: {})\n",
                       d.combo_text, fmt_fixed(d.hero_reach, 4), fmt_fixed(d.villain_reach, 4),
                       fmt_fixed(d.weight, 4));
    out += fmt::format("NODE: {}\n", d.node_key);
    out += fmt::format("ITERATION: {}\n", d.t);
    out += "---------------\n\n";
    out += "STRATEGY_t:\n";
    action_lines(out, d.labels, d.strat_t, 4);
    out += "\nEV_per_action:\n";
    action_lines(out, d.labels, d.ev_action, 2);
    out += "\nNODE_EV:\n";
    out += fmt_fixed(d.node_value, 2) + "\n";
    out += "\nREGRET (instant):\n";
    action_lines(out, d.labels, d.instant, 2);
    out += "\nREGRET_SUM (CFR+ table, clipped >= 0):\n";
    action_lines(out, d.labels, d.regret_sum, 2);
    out += "\nSTRATEGY_SUM (cumulative, for avg strategy):\n";
    // Shares are taken over the total of the whole strategy-sum list, e.g. sums {3, 1} print
    // 0.7500 and 0.2500 next to their raw values. A total at most 1e-12 prints 0.0000 shares.
    double total = 0.0;
    for (double s : d.strategy_sum) total += s;
    for (std::size_t k = 0; k < d.labels.size(); ++k) {
        const double s = value_or_zero(d.strategy_sum, k);
        if (total > 1e-12)
            out += fmt::format("{}: {} (raw: {})\n", d.labels[k], fmt_fixed(s / total, 4), fmt_fixed(s, 4));
        else
            out += fmt::format("{}: 0.0000 (raw: {})\n", d.labels[k], fmt_fixed(s, 4));
    }
    out += "\nSTRATEGY_t+1 (CFR+ from regret_sum):\n";
    action_lines(out, d.labels, d.strat_t1, 4);
    out += "\n---\n";
    return out;
}

std::string trace_record_dump(const CfrTraceRecord& r, std::span<const double> hero_weights) {
    // Example: action values {5, 1} with node value 3 give instantaneous regrets {2, -2}.
    std::vector<double> instant(r.labels.size());
    for (std::size_t k = 0; k < instant.size(); ++k)
        instant[k] = value_or_zero(r.action_values, k) - r.node_value;
    // d holds spans into r and into instant, so it is used only before this function returns.
    NodeTableDump d;
    d.combo_text = r.hero_text;
    d.node_key = r.node_key;
    d.t = r.iteration;
    d.labels = r.labels;
    d.strat_t = r.strategy;
    d.ev_action = r.action_values;
    d.node_value = r.node_value;
    d.instant = instant;
    d.regret_sum = r.regret_after;
    d.strategy_sum = r.trace_strategy_sum_after;
    d.strat_t1 = r.next_strategy;
    d.hero_reach = r.hero_reach;
    d.villain_reach = r.villain_reach;
    d.weight = r.hero_index < hero_weights.size() ? hero_weights[r.hero_index] : 0.0;
    return node_table_dump(d);
}

}  // namespace tevlo
