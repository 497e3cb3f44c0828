// The flop solve's diagnostic files, written only with the debug switch on:
// the exploitability log (a header, one block per check, the early-stop
// lines), the root convergence report header and the benchmark table. Every
// write is best effort; a file that cannot be opened is skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "flop/tables/cfr_tables.h"
#include "flop/eval/eval_walks.h"

namespace tevlo {

// The canonical debug report folder; else the executable-relative one; else
// the folder named by TEVLO_FLOP_REPORT_DIR (the current folder when unset).
std::filesystem::path resolve_flop_debug_dir();

// What the headers and the benchmark row describe.
struct FlopLogInfo {
    std::vector<std::string> board;
    std::uint64_t turn_cards = 0;
    std::uint64_t rivers_per_turn = 0;
    std::uint64_t h = 0;
    std::uint64_t v = 0;
    std::uint64_t iterations = 0;
    std::uint64_t warmup = 0;
    std::vector<double> flop_bets;
    std::vector<double> turn_bets;
    std::vector<double> river_bets;
    double pot = 0.0;
    std::vector<std::string> hero_keys;
    std::vector<std::string> villain_keys;
    std::uint64_t hero_buckets = 0;
    std::uint64_t villain_buckets = 0;
    bool discounted = false;  // the discounted method: every runout, alternating, no warm start
};

// Creates the folder, the exploitability log and the convergence report.
void open_flop_logs(const std::filesystem::path& dir, const FlopLogInfo& info);

void append_check_block(const std::filesystem::path& dir, std::uint64_t t, const ExploitabilityResult& r,
                        double exploit_pct, const std::string& status, const ShapeTree& shapes,
                        const DealContexts& deals, const CfrTables& tables);

void append_early_stop(const std::filesystem::path& dir, std::uint64_t t, double exploit_pct, std::uint32_t counter);

struct FlopBenchmarkTimes {
    double precompute_s = 0.0;
    double cfr_s = 0.0;
    double grand_total_s = 0.0;
    double terminal_ms = 0.0;
};

// `final_check` is a fresh exploitability check of the final tables.
void append_benchmark_row(const std::filesystem::path& dir, const FlopLogInfo& info, const FlopBenchmarkTimes& times,
                          const ExploitabilityResult& final_check);

// The PERF line of the traversal counters over n iterations (n at least 1).
std::string print_profile_counters(std::uint64_t n);

// The exploitability log's row of one check.
std::string check_row(std::uint64_t t, const ExploitabilityResult& r, double exploit_pct, const std::string& status);

// The benchmark table's header line (tab-separated).
std::string benchmark_header();

}  // namespace tevlo
