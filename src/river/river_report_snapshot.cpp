/*
 * Builds the detail report of one snapshot iteration and writes it into the report folder.
 * detail_snapshot_text turns the strategy sums and regrets into average strategies and measures
 * exploitability against them. It then formats sections in order: exploitability figures, the
 * villain's mean fold and call after each bet size, each hero combo's root strategy, EVs, matchups
 * and node blocks, then every villain combo's node blocks. write_detail_snapshot writes that text
 * to the path from detail_snapshot_path and reopens the file to append snapshot_trace_text when
 * trace records exist. Every pointer in DetailSnapshotInputs must be set; trace may be null only
 * when calling write_detail_snapshot.
 */
#include "river/river_report_snapshot.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/console.h"
#include "common/format.h"
#include "river/debug_switch.h"
#include "river/river_best_response.h"
#include "river/river_extraction.h"
#include "river/river_report_common.h"
#include "river/river_report_dump.h"

namespace tevlo {
namespace {

// "Check" for position 0, "Bet {p}%" for position k >= 1 (size k - 1).
std::string root_label(std::span<const double> sizes, std::size_t k) {
    // Position 0 is always the check and position k maps to bet size k - 1; a position past the
    // size list falls back to size 0.0. With sizes {0.5, 1.0}, position 2 reads sizes[1].
    if (k == 0) return "Check";
    return fmt::format("Bet {}%", size_percent(k - 1 < sizes.size() ? sizes[k - 1] : 0.0));
}

// The average strategy of `combo` at every decision node of `player`, for
// nodes whose label count matches the entry.
void node_blocks(std::string& out, const DetailSnapshotInputs& in, Player player, std::uint64_t combo,
                 const AverageStrategyMap& avg) {
    // Nodes are scanned in index order, so blocks appear by node index. A node is skipped silently
    // when it is not a decision of player, has no average entry for the combo, or has a label
    // count that differs from the entry's length.
    const auto& nodes = in.tree->nodes;
    for (std::uint64_t n = 0; n < nodes.size(); ++n) {
        const auto* d = std::get_if<Decision>(&nodes[n]);
        if (d == nullptr || d->to_act != player) continue;
        const auto it = avg.find(NodeComboKey{n, combo});
        if (it == avg.end()) continue;
        const std::vector<std::string> labels = river_display_labels(d->edges, in.bet_sizes);
        if (labels.size() != it->second.size()) continue;
        // A node index past the key list, or an empty key, prints "(unknown)" instead of failing.
        const auto& key = n < in.node_keys->size() ? (*in.node_keys)[n] : std::optional<std::string>{};
        out += fmt::format("  NODE {}\n", key ? *key : std::string("(unknown)"));
        for (std::size_t k = 0; k < labels.size(); ++k)
            out += fmt::format("    {}: {}%\n", labels[k], fmt_fixed(100.0 * it->second[k], 2));
    }
}

}  // namespace

std::filesystem::path detail_snapshot_path(const std::filesystem::path& dir, std::uint64_t t) {
    // The {:03} spec zero-pads to at least three digits: t = 7 gives
    // "solver_debug_report_iter__007.txt", and t = 1234 keeps all four digits.
    return dir / fmt::format("solver_debug_report_iter__{:03}.txt", t);
}

std::string detail_snapshot_text(const DetailSnapshotInputs& in) {
    const std::uint64_t h = in.hero_weights.size();
    const std::uint64_t v = in.villain_weights.size();
    const GameTree& tree = *in.tree;
    const std::size_t nb = in.bet_sizes.size();

    // These averages feed both the exploitability check and the per-node blocks, so both sections
    // read the same strategies.
    const AverageStrategyMaps avg = average_strategy_maps(*in.strategy_sums, *in.regrets);
    const ActionEvMap hero_ev = average_ev_map(in.ev_sums->hero_ev_sum, in.strategy_sums->hero_den);
    const ExploitabilityResult r = river_exploitability(tree, tree.root, h, v, in.hero_weights,
                                                        in.villain_weights, *in.table, avg.hero, avg.villain);
    // A pot of at most 1e-9 reports 0% rather than dividing by a near-zero pot. With
    // exploitability 0.5 and pot 10 the figure is 5%.
    const double pct = in.pot > 1e-9 ? 100.0 * r.exploitability / in.pot : 0.0;
    // The root strategies are computed by a separate call from the raw hero strategy sums and
    // denominators, not taken from the average map used for the node blocks.
    const auto roots = node_strategies_by_combo(tree.nodes, tree.root, h, in.strategy_sums->hero_strategy_sum,
                                                in.strategy_sums->hero_den);
    // Each villain combo yields one (fold, continue) pair per bet size, read as pairs[j] below.
    const auto responses = villain_bet_responses(tree.nodes, tree.root, v, nb, avg.villain);

    std::string out = rule_line('=', 50);
    out += fmt::format("?? SOLVER DETAIL SNAPSHOT ? ITERATION {}\n", in.t);
    out += rule_line('=', 50);
    out += "\n---------------- EXPLOITABILITY ----------------\n";
    out += fmt::format("hero_avg_ev       : {}\n", fmt_fixed(r.hero_avg_ev, 6));
    out += fmt::format("villain_avg_ev    : {}\n", fmt_fixed(r.villain_avg_ev, 6));
    out += fmt::format("avg_ev_sum        : {}   (should = initial pot; sanity check)\n",
                       fmt_fixed(r.hero_avg_ev + r.villain_avg_ev, 6));
    out += fmt::format("hero_br_ev        : {}\n", fmt_fixed(r.hero_br_ev, 6));
    out += fmt::format("villain_br_ev     : {}\n", fmt_fixed(r.villain_br_ev, 6));
    out += fmt::format("hero_br_gain      : {}   (= hero_br_ev - hero_avg_ev)\n", fmt_fixed(r.hero_br_gain, 6));
    out += fmt::format("villain_br_gain   : {}   (= villain_br_ev - villain_avg_ev)\n",
                       fmt_fixed(r.villain_br_gain, 6));
    out += fmt::format("exploitability    : {}   (= hero_br_gain + villain_br_gain)\n",
                       fmt_fixed(r.exploitability, 6));
    out += fmt::format("exploit_pct_pot   : {}%pot\n", fmt_fixed(pct, 2));
    out += fmt::format("status            : {}\n", exploit_status(r, pct));
    out += "\n";

    out += rule_line('-', 50);
    out += fmt::format("VILLAIN STRATEGY (AVERAGE AT ITER {})\n", in.t);
    out += rule_line('-', 50);
    for (std::size_t j = 0; j < nb; ++j) {
        // Plain means over villain combos (0 / 0 without any).
        double fold = 0.0;
        double cont = 0.0;
        for (const auto& pairs : responses) {
            fold += pairs[j].first;
            cont += pairs[j].second;
        }
        // Three villain combos folding 1, 0 and 0.5 give 100 * 1.5 / 3 = 50%.
        fold = 100.0 * fold / static_cast<double>(v);
        cont = 100.0 * cont / static_cast<double>(v);
        // With several sizes each size gets its own line; a single size prints bare Fold and Call
        // lines; with no sizes the loop prints nothing.
        if (nb >= 2)
            out += fmt::format("After {}% pot bet ? Fold: {}%  Call: {}%\n", fmt_fixed(100.0 * in.bet_sizes[j], 0),
                               fmt_fixed(fold, 2), fmt_fixed(cont, 2));
        else
            out += fmt::format("Fold: {}%\nCall: {}%\n", fmt_fixed(fold, 2), fmt_fixed(cont, 2));
    }
    out += "\n";

    out += rule_line('-', 50);
    out += fmt::format("HERO STRATEGY & EV (ITER {})\n", in.t);
    out += rule_line('-', 50);
    // At most the check plus two bets are shown: nb = 0 gives 1 position, nb = 1 gives 2, and any
    // larger nb gives 3.
    const std::size_t m = nb >= 2 ? 3 : nb + 1;
    const PairTable& table = *in.table;
    // The first bet in chips: pot 10 with size 0.5 gives 5. With no sizes it is 0.
    const double first_bet = in.pot * (nb > 0 ? in.bet_sizes[0] : 0.0);
    // The loop stops at the shorter of roots and hero_texts; hero_weights[i] below is read at the
    // same index.
    for (std::size_t i = 0; i < roots.size() && i < in.hero_texts.size(); ++i) {
        out += "\n" + rule_line('-', 40);
        out += fmt::format("HAND: {}\n", in.hero_texts[i]);
        out += rule_line('-', 40);
        out += "\nStrategy:\n";
        for (std::size_t k = 0; k < std::min(roots[i].size(), m); ++k)
            out += fmt::format("{}: {}%\n", root_label(in.bet_sizes, k), fmt_fixed(100.0 * roots[i][k], 4));
        out += "\nEV:\n";
        const auto ev_it = hero_ev.find(NodeComboKey{tree.root, i});
        // A combo with no root EV entry prints m zeros.
        const std::vector<double> evs = ev_it != hero_ev.end() ? ev_it->second : std::vector<double>(m, 0.0);
        for (std::size_t k = 0; k < std::min(evs.size(), m); ++k)
            out += fmt::format("{}: {}\n", root_label(in.bet_sizes, k), fmt_fixed(evs[k], 2));
        out += "\n";
        out += rule_line('-', 50);
        out += "VS VILLAIN BREAKDOWN\n";
        out += "(Hero equity: deterministic showdown rank vs villain on this board ? not Monte Carlo.)\n";
        out += rule_line('-', 50);
        out += fmt::format("  hero_w={} (dedup weight ? use this to reproduce hero_avg_ev manually)\n",
                           fmt_fixed(in.hero_weights[i], 4));
        for (std::size_t k = 0; k < v && k < in.villain_texts.size(); ++k) {
            // The pair table is row-major by hero combo, with stride entries per row.
            const std::size_t p = i * table.stride + k;
            if (table.blocked[p] != 0) {
                out += fmt::format("Vs {} ? (blocked: hero and villain share a hole card)\n", in.villain_texts[k]);
                continue;
            }
            const double e = table.equity[p];
            // Net EV is (pot + 2 * bet) * equity - bet. For pot 10, bet 5 and equity 0.6 that is
            // 20 * 0.6 - 5 = 7.
            out += fmt::format("Vs {} ? Equity: {} | Net EV(call, first bet sizing): {}\n", in.villain_texts[k],
                               fmt_fixed(e, 2), fmt_fixed((in.pot + 2.0 * first_bet) * e - first_bet, 2));
        }
        out += "\n";
        out += fmt::format("CFR NODE STRATEGIES (ITER {})\n", in.t);
        node_blocks(out, in, Player::Hero, i, avg.hero);
        out += "\n";
    }

    out += rule_line('-', 50);
    out += fmt::format("CFR NODE STRATEGIES (VILLAIN INFOSETS, ITER {})\n", in.t);
    out += rule_line('-', 50);
    for (std::size_t k = 0; k < v && k < in.villain_texts.size(); ++k) {
        out += fmt::format("VILLAIN HAND: {}\n", in.villain_texts[k]);
        node_blocks(out, in, Player::Villain, k, avg.villain);
        out += "\n";
    }
    return out;
}

std::string snapshot_trace_text(const DetailSnapshotInputs& in) {
    // Pointers are sorted so the records are not copied. The stable sort keeps recording order
    // among records with the same hero text and node key.
    std::vector<const CfrTraceRecord*> records;
    records.reserve(in.trace->records.size());
    for (const CfrTraceRecord& r : in.trace->records) records.push_back(&r);
    std::stable_sort(records.begin(), records.end(), [](const CfrTraceRecord* a, const CfrTraceRecord* b) {
        if (a->hero_text != b->hero_text) return a->hero_text < b->hero_text;
        return a->node_key < b->node_key;
    });
    std::string out = "\n" + rule_line('=', 50);
    out += fmt::format("PER-NODE CFR TRACE ? ITERATION {}\n", in.t);
    out += "(STRATEGY_t, EV_per_action, REGRET, STRATEGY_SUM, STRATEGY_t+1 for every visited infoset)\n";
    out += rule_line('=', 50);
    for (const CfrTraceRecord* r : records) out += trace_record_dump(*r, in.hero_weights);
    return out;
}

void write_detail_snapshot(const DetailSnapshotInputs& in) {
    const std::filesystem::path dir = debug_report_dir();
    ensure_folder(dir);
    const std::filesystem::path path = detail_snapshot_path(dir, in.t);
    std::error_code error;
    bool created = false;
    {
        std::ofstream out = create_report_file(path, error);
        if (out.is_open()) {
            created = true;
            const std::string text = detail_snapshot_text(in);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        } else {
            console_errf("[SNAPSHOT] Failed to write {}: {}", path.string(), error.message());
        }
    }
    std::error_code ignored;
    // The trace is appended only when records exist and the file is present, so a failed creation
    // skips it; a failed append is not reported.
    if (in.trace != nullptr && !in.trace->records.empty() && std::filesystem::exists(path, ignored)) {
        std::ofstream out(path, std::ios::out | std::ios::app | std::ios::binary);
        if (out.is_open()) {
            const std::string text = snapshot_trace_text(in);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
    }
    // The success message depends only on the file's creation, not on the trace append.
    if (created) console_outf("[SNAPSHOT] Detail report written: {}", path.string());
}

}  // namespace tevlo
