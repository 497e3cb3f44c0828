// The diagnostic writers of the river solve are not written yet. These call
// points are reached only with the debug switch on; until the writers exist
// they write nothing, and read_detail_iterations gives the empty set, so no
// detail iteration (and no traced traversal) ever runs.
#include "river/river_diagnostics.h"

namespace tevlo {

void river_loop_diagnostics_begin(const RiverLoopState&) {}

std::set<std::uint64_t> read_detail_iterations() { return {}; }

void run_traced_iteration(RiverLoopState&, std::uint64_t) {}

void river_loop_pruning_line(const RiverLoopState&) {}

void river_loop_timing_line(const RiverLoopState&, std::uint64_t, std::uint64_t, double) {}

void river_loop_snapshot(const RiverLoopState&, std::uint64_t, bool) {}

void river_loop_exploitability_row(const RiverLoopState&, std::uint64_t, const ExploitabilityResult&) {}

void river_loop_diagnostics_end(const RiverLoopState&) {}

void river_report_input(const SolveInput&, std::span<const std::string>, std::span<const std::string>,
                        std::span<const Combo>) {}

void river_report_after_grouping(const std::string&, std::span<const Combo>) {}

void river_report_output(const SolveInput&, std::span<const std::string>, std::span<const std::string>,
                         const PairTable&, const ComboStrategyMap&, const RiverCfrResult&) {}

}  // namespace tevlo
