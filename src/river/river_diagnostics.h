// Call points of the river solve's diagnostic files and report lines. Every
// function here is called only while the debug switch is on; with the switch
// off the solve neither calls them nor touches any file.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "common/inputs.h"
#include "poker/cards.h"
#include "river/equity_matrix.h"
#include "river/river_best_response.h"
#include "river/river_cfr_loop.h"
#include "river/strategy_map_rows.h"

namespace tevlo {

// --- CFR+ loop ---

// Start of the loop: the exploitability and strategy-sum logs created afresh,
// the start lines of the report.
void river_loop_diagnostics_begin(const RiverLoopState& state);

// Iteration numbers for detail snapshots from "solver_debug_config.txt";
// empty means automatic snapshots every 200 iterations. A non-empty set also
// requires run_traced_iteration.
std::set<std::uint64_t> read_detail_iterations();

// The traced pairwise traversal of one detail iteration: every live pair
// (possible, weighted, not below 1e-6 of the total pair weight), hero-major,
// walked over the map form, filling the trace and the full-trace buffers.
void run_traced_iteration(RiverLoopState& state, std::uint64_t t);

// The pruning report line, after the pair statistics.
void river_loop_pruning_line(const RiverLoopState& state);

// The timing report line of iteration t.
void river_loop_timing_line(const RiverLoopState& state, std::uint64_t t, std::uint64_t iter_ms,
                            double total_seconds);

// Snapshot outputs of iteration t (map form already refreshed): the full
// trace file in a detail iteration, the strategy-sum block, the snapshot file.
void river_loop_snapshot(const RiverLoopState& state, std::uint64_t t, bool detail);

// One row of the exploitability log.
void river_loop_exploitability_row(const RiverLoopState& state, std::uint64_t t,
                                   const ExploitabilityResult& result);

// End of the loop: the full-trace report line.
void river_loop_diagnostics_end(const RiverLoopState& state);

// --- River solve report ---

// The INPUT section, replacing the report file's content.
void river_report_input(const SolveInput& input, std::span<const std::string> hero_texts,
                        std::span<const std::string> villain_texts,
                        std::span<const Combo> villain_combos);

// The lines after the grouping of combos: the de-duplication line and the
// BEFORE CFR block.
void river_report_after_grouping(const std::string& dedup_line, std::span<const Combo> villain_combos);

// The OUTPUT section, appended after the per-combo strategy maps are built.
void river_report_output(const SolveInput& input, std::span<const std::string> hero_texts,
                         std::span<const std::string> villain_texts, const PairTable& table,
                         const ComboStrategyMap& hero_map, const RiverCfrResult& result);

}  // namespace tevlo
