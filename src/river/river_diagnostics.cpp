// The call points of the river solve's diagnostics, reached only with the
// debug switch on: they gather what the loop and the solve hold and hand it
// to the report writers.
#include "river/river_diagnostics.h"

#include <fmt/format.h>

#include "common/format.h"
#include "river/debug_switch.h"
#include "river/river_report_common.h"
#include "river/river_report_file.h"
#include "river/river_report_logs.h"
#include "river/river_report_snapshot.h"
#include "river/river_report_solve.h"
#include "river/river_trace_file.h"
#include "river/river_trace_traverse.h"

namespace tevlo {
namespace {

// Every report file lives under debug_report_dir().
std::filesystem::path report_file(const char* name) { return debug_report_dir() / name; }

std::filesystem::path full_trace_path() { return report_file("solver_debug_full_trace.txt"); }

// Output index i is the text of combo i, matching the combo order.
std::vector<std::string> texts_of(std::span<const Combo> combos) {
    std::vector<std::string> out;
    out.reserve(combos.size());
    for (const Combo& c : combos) out.push_back(format_combo(c));
    return out;
}

// The solve also keeps a "debug_reports" folder next to the working
// directory in existence; nothing is written there.
void ensure_sibling_report_folder() { ensure_folder(std::filesystem::path("..") / "debug_reports"); }

}  // namespace

// Starts the two per-run logs fresh with their headers, then appends the start block and an
// indexed villain combo list to the main debug report.
void river_loop_diagnostics_begin(const RiverLoopState& st) {
    const std::filesystem::path dir = debug_report_dir();
    ensure_folder(dir);
    // Passing false truncates the file; the later row and block writers pass true to append after
    // this header.
    write_pieces(dir / "exploitability_log.txt", exploitability_log_header(), false);
    write_pieces(dir / "strategy_sum_debug.txt", strategy_sum_header(st.config.warmup), false);

    append_debug_report("");
    append_debug_report("---------------- CFR START (river tree) ----------------");
    if (st.config.full_trace)
        append_debug_report(
            "CFR full trace: Each (hero_i, villain_j) subgame is traversed separately ? duplicate NODE+HAND+ITER "
            "blocks differ by PAIR line. STRATEGY_SUM uses the same linear iteration weights as training (weight = "
            "outer iter).");
    append_debug_report(fmt::format("Villain combos (len = {}):", st.villain_combos.size()));
    for (std::size_t j = 0; j < st.villain_combos.size(); ++j)
        append_debug_report(fmt::format("V_CFR[{}] = {}", j, combo_debug(st.villain_combos[j])));
}

std::set<std::uint64_t> read_detail_iterations() { return read_debug_config(report_file("solver_debug_config.txt")); }

// Runs the per-pair traced traversal for iteration t, filling the map-form tables in the loop
// state instead of the dense storage; an empty range or empty tree does nothing.
void run_traced_iteration(RiverLoopState& st, std::uint64_t t) {
    const std::uint64_t h = st.hero_weights.size();
    const std::uint64_t v = st.villain_weights.size();
    if (h == 0 || v == 0 || st.session.tree.nodes.empty()) return;
    // The texts are rebuilt on every call, and spot keeps spans of these locals, which stay valid
    // only until this function returns.
    const std::vector<std::string> hero_texts = texts_of(st.hero_combos);
    const std::vector<std::string> villain_texts = texts_of(st.villain_combos);
    PairTraceSpot spot;
    spot.tree = &st.session.tree;
    spot.hero_texts = hero_texts;
    spot.villain_texts = villain_texts;
    spot.bet_sizes = st.bet_sizes;
    spot.node_keys = &st.session.node_keys;
    spot.states = &st.session.states;
    spot.settings = TraceSettings{st.config.dump_period, st.config.warmup, true};
    PairTraceTables tables{&st.regret_maps, &st.strategy_maps, &st.ev_sum_maps, &st.trace_strategy_maps,
                           &st.full_trace, st.trace};

    // The live pairs, hero-major: possible, weighted, and not negligible
    // against the total pair weight.
    const PairTable& table = *st.table;
    // The threshold is 1e-6 of the total pair weight; a total of 2.0 skips pairs below 2e-6, and a
    // total of zero makes the threshold 0.
    const double threshold = 1e-6 * st.total_pair_weight;
    for (std::uint64_t i = 0; i < h; ++i)
        for (std::uint64_t j = 0; j < v; ++j) {
            // The pair index uses table.stride rather than v, so a row of the table may be longer
            // than v.
            const std::size_t p = i * table.stride + j;
            const double w = st.hero_weights[i] * st.villain_weights[j];
            // A pair is skipped when it is blocked, when its weight is below the threshold, or
            // when it is not positive, which includes NaN.
            if (table.blocked[p] != 0 || !(w > 0.0) || w < threshold) continue;
            const TracedPair pair{i, j, static_cast<double>(table.equity[p]), w, t};
            // Each pair starts from reach 1.0 for both players at the root, and the pair carries t
            // for the iteration weighting.
            river_pair_traverse(st.session.tree.root, spot, pair, 1.0, 1.0, tables, {});
        }
}

void river_loop_pruning_line(const RiverLoopState& st) {
    const std::uint64_t total = st.hero_weights.size() * st.villain_weights.size();
    // share is the percentage of skipped pairs; 250 skipped out of 1000 prints 25.0. The counts
    // come from the loop state and are not recounted here.
    const double share = static_cast<double>(st.skipped_pairs) * 100.0 / static_cast<double>(total);
    append_debug_report(fmt::format("[CFR prune] total_pairs={} visited={} skipped={} ({}%) threshold={}?total_w",
                                    total, st.visited_pairs, st.skipped_pairs, fmt_fixed(share, 1), fmt_exp(1e-6, 2)));
}

void river_loop_timing_line(const RiverLoopState& st, std::uint64_t t, std::uint64_t iter_ms, double total_seconds) {
    append_debug_report(fmt::format("[TIMING] iter={} iter_ms={}ms total_s={}s valid_pairs={}", t, iter_ms,
                                    fmt_fixed(total_seconds, 1), st.visited_pairs));
}

// With detail set, the full trace file is rewritten from st.trace's records, so st.trace must be
// set then. Every call appends a strategy-sum block and writes a detail snapshot.
void river_loop_snapshot(const RiverLoopState& st, std::uint64_t t, bool detail) {
    const RiverCfrSession& s = st.session;
    if (detail) {
        FullTraceInputs in;
        in.t = t;
        in.iterations = st.iterations;
        in.records = st.trace->records;
        in.tree = &s.tree;
        in.strategy_sums = &st.strategy_maps;
        in.hero_combos = st.hero_combos;
        in.villain_combos = st.villain_combos;
        in.bet_sizes = st.bet_sizes;
        in.node_keys = &s.node_keys;
        write_full_trace_file(full_trace_path(), in);
    }

    const std::filesystem::path dir = debug_report_dir();
    ensure_folder(dir);
    // Appends after the header that river_loop_diagnostics_begin wrote.
    write_pieces(dir / "strategy_sum_debug.txt",
                 strategy_sum_block(t, st.strategy_maps, st.hero_texts, st.villain_texts, s.node_keys), true);

    DetailSnapshotInputs in;
    in.t = t;
    in.hero_weights = st.hero_weights;
    in.villain_weights = st.villain_weights;
    in.table = st.table;
    in.pot = st.pot;
    in.bet_sizes = st.bet_sizes;
    in.tree = &s.tree;
    in.strategy_sums = &st.strategy_maps;
    in.regrets = &st.regret_maps;
    in.ev_sums = &st.ev_sum_maps;
    in.hero_texts = st.hero_texts;
    in.villain_texts = st.villain_texts;
    in.node_keys = &s.node_keys;
    in.trace = st.trace;
    write_detail_snapshot(in);
}

void river_loop_exploitability_row(const RiverLoopState& st, std::uint64_t t, const ExploitabilityResult& result) {
    const std::filesystem::path dir = debug_report_dir();
    ensure_folder(dir);
    const std::string row = exploitability_row(t, result, st.pot);
    // Appends one row per call; exploitability_row receives st.pot along with the result.
    write_pieces(dir / "exploitability_log.txt", std::span<const std::string>(&row, 1), true);
}

void river_loop_diagnostics_end(const RiverLoopState& st) {
    // Reports the number of trace records, or 0 with no trace attached, and the full trace path.
    append_debug_report(fmt::format("CFR full trace ({} entries; file rewritten after each outer iteration): {}",
                                    st.trace != nullptr ? st.trace->records.size() : 0, full_trace_path().string()));
}

void river_report_input(const SolveInput& input, std::span<const std::string> hero_texts,
                        std::span<const std::string> villain_texts, std::span<const Combo> villain_combos) {
    // The input section starts the debug report fresh with append false; the output section later
    // appends with true.
    ensure_sibling_report_folder();
    const std::string section = report_input_section(input, hero_texts, villain_texts, villain_combos);
    write_pieces(debug_report_path(), std::span<const std::string>(&section, 1), false);
}

void river_report_after_grouping(const std::string& dedup_line, std::span<const Combo> villain_combos) {
    // Each grouping line is moved into the debug report in the order it is returned.
    for (std::string& line : report_grouping_lines(dedup_line, villain_combos)) append_debug_report(std::move(line));
}

void river_report_output(const SolveInput& input, std::span<const std::string> hero_texts,
                         std::span<const std::string> villain_texts, const PairTable& table,
                         const ComboStrategyMap& hero_map, const RiverCfrResult& result) {
    ensure_sibling_report_folder();
    const std::string section = report_output_section(input, hero_texts, villain_texts, table, hero_map, result);
    write_pieces(debug_report_path(), std::span<const std::string>(&section, 1), true);
}

}  // namespace tevlo
