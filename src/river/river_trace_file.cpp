/*
 * Builds the text of the full-trace debug file and writes it to disk. full_trace_pieces sorts the
 * recorded node visits by iteration, hero text and node key. It adds an iteration header or hand
 * header whenever those change, then renders each record's strategy, action EVs, regret and
 * strategy-sum changes and reaches. It ends with the final average strategy of every hero and
 * villain combo, computed from the current strategy sums. write_full_trace_file truncates the
 * target file, writes the pieces one by one and reports the first open or write failure on
 * standard error.
 */
#include "river/river_trace_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "common/console.h"
#include "common/format.h"
#include "common/text.h"
#include "river/river_extraction.h"
#include "river/river_report_common.h"

namespace tevlo {
namespace {

// Gives the smallest of n and every size, so each section loop stops at the shorter of the labels
// and the value list and never indexes past either; with 3 labels and 2 strategy values, 2 lines
// are printed.
std::size_t shortest(std::size_t n, std::initializer_list<std::size_t> sizes) {
    for (std::size_t s : sizes) n = std::min(n, s);
    return n;
}

// Appends one piece per record, with sections in a fixed order; two-list sections such as the
// regret change stop at the shortest of the labels and both lists.
void record_pieces(std::vector<std::string>& out, const CfrTraceRecord& r) {
    const auto& l = r.labels;
    std::string s = fmt::format("NODE: {}\n\nStrategy:\n", trim_white_space(r.node_key));
    for (std::size_t k = 0; k < shortest(l.size(), {r.strategy.size()}); ++k)
        s += fmt::format("{}: {}%\n", l[k], fmt_fixed(r.strategy[k] * 100.0, 2));
    s += "\nAction EV:\n";
    for (std::size_t k = 0; k < shortest(l.size(), {r.action_values.size()}); ++k)
        s += fmt::format("{}: {}\n", l[k], fmt_fixed(r.action_values[k], 6));
    s += fmt::format("\nNode EV:\n{}\n", fmt_fixed(r.node_value, 6));
    s += "\nRegret (OLD ? NEW):\n";
    for (std::size_t k = 0; k < shortest(l.size(), {r.regret_before.size(), r.regret_after.size()}); ++k)
        s += fmt::format("{}: {} ? {}\n", l[k], fmt_fixed(r.regret_before[k], 6), fmt_fixed(r.regret_after[k], 6));
    s += "\nStrategy Probabilities:\n";
    for (std::size_t k = 0; k < shortest(l.size(), {r.next_strategy.size()}); ++k)
        s += fmt::format("{}: {}%\n", l[k], fmt_fixed(r.next_strategy[k] * 100.0, 2));
    s += "\nStrategy Sum (OLD ? NEW):\n";
    for (std::size_t k = 0;
         k < shortest(l.size(), {r.trace_strategy_sum_before.size(), r.trace_strategy_sum_after.size()}); ++k)
        s += fmt::format("{}: {} ? {}\n", l[k], fmt_fixed(r.trace_strategy_sum_before[k], 6),
                         fmt_fixed(r.trace_strategy_sum_after[k], 6));
    s += fmt::format("\nReach:\nHero: {}\nVillain: {}\n\n", fmt_fixed(r.hero_reach, 6), fmt_fixed(r.villain_reach, 6));
    out.push_back(std::move(s));
}

// Strategy sums over den where den is above 1e-18, else uniform.
AverageStrategyMap plain_average(const ActionListMap& sums, const NodeComboMap<double>& den) {
    AverageStrategyMap out;
    for (const auto& [key, list] : sums) {
        const auto it = den.find(key);
        // A missing denominator, or one at or below 1e-18, would give huge or infinite averages,
        // so such keys fall back to uniform.
        if (it != den.end() && it->second > 1e-18) {
            std::vector<double> avg(list.size());
            for (std::size_t k = 0; k < list.size(); ++k) avg[k] = list[k] / it->second;
            out.emplace(key, std::move(avg));
        } else {
            // An empty sum list still yields one value of 1.0; a list of 3 with no usable
            // denominator becomes {1/3, 1/3, 1/3}.
            const std::size_t n = std::max<std::size_t>(list.size(), 1);
            out.emplace(key, std::vector<double>(n, 1.0 / static_cast<double>(n)));
        }
    }
    return out;
}

// Emits one piece per combo: the hand title, then a block for each decision node where `player`
// acts and avg holds (node, combo). Nodes whose label count differs from the list length are
// skipped rather than printed misaligned. A combo with no matching nodes still yields a piece
// holding only its title.
void final_average_pieces(std::vector<std::string>& out, const FullTraceInputs& in, Player player,
                          std::span<const Combo> combos, const AverageStrategyMap& avg, const char* hand_title) {
    const auto& nodes = in.tree->nodes;
    for (std::uint64_t c = 0; c < combos.size(); ++c) {
        std::string s = fmt::format("{}{}\n\n", hand_title, trim_white_space(format_combo(combos[c])));
        for (std::uint64_t n = 0; n < nodes.size(); ++n) {
            const auto* d = std::get_if<Decision>(&nodes[n]);
            if (d == nullptr || d->to_act != player) continue;
            const auto it = avg.find(NodeComboKey{n, c});
            if (it == avg.end()) continue;
            const std::vector<std::string> labels = river_display_labels(d->edges, in.bet_sizes);
            if (labels.size() != it->second.size()) continue;
            // node_keys may be shorter than the node list or hold no key for a node; both cases
            // print the placeholder text.
            const auto& key = n < in.node_keys->size() ? (*in.node_keys)[n] : std::optional<std::string>{};
            s += fmt::format("NODE: {}\nFinal Avg Strategy:\n", key ? *key : std::string("(unknown node id)"));
            for (std::size_t k = 0; k < labels.size(); ++k)
                s += fmt::format("{}: {}%\n", labels[k], fmt_fixed(it->second[k] * 100.0, 2));
            s += "\n";
        }
        out.push_back(std::move(s));
    }
}

}  // namespace

std::vector<std::string> full_trace_pieces(const FullTraceInputs& in) {
    std::vector<std::string> out;
    out.push_back("\n" + rule_line('=', 80) + "CFR FULL DEBUG (per iteration, hero hand, node; buffered)\n" +
                  rule_line('=', 80) +
                  fmt::format("Progress snapshot: outer CFR iteration {} of {}\n\n", in.t, in.iterations));

    // Pointers are sorted, so the input span keeps its order; stable_sort keeps records with equal
    // iteration, hero text and node key in the order they were recorded.
    std::vector<const CfrTraceRecord*> records;
    records.reserve(in.records.size());
    for (const CfrTraceRecord& r : in.records) records.push_back(&r);
    std::stable_sort(records.begin(), records.end(), [](const CfrTraceRecord* a, const CfrTraceRecord* b) {
        if (a->iteration != b->iteration) return a->iteration < b->iteration;
        if (a->hero_text != b->hero_text) return a->hero_text < b->hero_text;
        return a->node_key < b->node_key;
    });
    const CfrTraceRecord* prev = nullptr;
    for (const CfrTraceRecord* r : records) {
        // The hand header is repeated at the start of every iteration, even when the hero text
        // matches the last record of the previous iteration.
        const bool new_iteration = prev == nullptr || r->iteration != prev->iteration;
        if (new_iteration) out.push_back(fmt::format("\n---\n\n## ITERATION: {}\n\n", r->iteration));
        if (new_iteration || r->hero_text != prev->hero_text)
            out.push_back(fmt::format("\nHAND: {}\n\n", trim_white_space(r->hero_text)));
        record_pieces(out, *r);
        prev = r;
    }

    out.push_back("\n" + rule_line('=', 80) + "## FINAL AVERAGE STRATEGY\n" + rule_line('=', 80) + "\n");
    // Averages are computed from the sums as they stand when the file is written, so a snapshot
    // taken mid-solve shows the average so far.
    final_average_pieces(out, in, Player::Hero, in.hero_combos,
                         plain_average(in.strategy_sums->hero_strategy_sum, in.strategy_sums->hero_den),
                         "## HAND: ");
    out.push_back(rule_line('-', 80) + "## FINAL AVERAGE STRATEGY (VILLAIN INFOSSETS)\n" + rule_line('-', 80) + "\n");
    final_average_pieces(out, in, Player::Villain, in.villain_combos,
                         plain_average(in.strategy_sums->villain_strategy_sum, in.strategy_sums->villain_den),
                         "## VILLAIN HAND: ");
    return out;
}

void write_full_trace_file(const std::filesystem::path& path, const FullTraceInputs& in) {
    // A bare file name has no parent path, so the current directory is used as the folder to
    // ensure.
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    ensure_folder(parent);
    const auto failed = [&](const std::string& why) {
        console_errf("[CFR] full trace snapshot iter {}/{} FAILED ({}): {}", in.t, in.iterations, path.string(), why);
    };
    // errno is cleared first so that a value left by an earlier call is not reported as the open
    // failure; if it stays 0 the generic text is used.
    errno = 0;
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) {
        const int e = errno;
        failed(e != 0 ? std::strerror(e) : "cannot open file");
        return;
    }
    // The stream is checked after each piece, so writing stops at the first failure and the file
    // keeps only the text written before it.
    for (const std::string& piece : full_trace_pieces(in)) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (!out) {
            failed("write failed");
            return;
        }
    }
    // Buffered data can fail only when flushed, so the stream state is checked once more after the
    // flush.
    out.flush();
    if (!out) failed("write failed");
}

}  // namespace tevlo
