// The river CFR+ loop: builds the river tree, matrix and tables, runs the
// iterations with progress, cancellation and the optional restart of the
// strategy averages, and hands back the solved tree with the extracted
// average strategies.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "poker/cards.h"
#include "river/equity_matrix.h"
#include "river/river_cfr_maps.h"
#include "river/river_cfr_session.h"
#include "river/river_trace.h"
#include "river/river_tree.h"

namespace tevlo {

struct RiverCfrConfig {
    std::uint64_t dump_period = 10;  // 1 with the full trace
    std::uint64_t warmup = 0;
    std::uint64_t reset_at = 0;      // 0 = never
    bool full_trace = false;
};

struct RiverCfrResult {
    GameTree tree;
    std::vector<std::vector<double>> root_strategies;  // per hero combo
    std::vector<std::vector<std::pair<double, double>>> villain_bet_responses;
    std::vector<std::vector<std::string>> hero_lines;
    std::vector<std::vector<std::string>> villain_lines;
    AverageStrategyMap hero_strategy;
    AverageStrategyMap villain_strategy;
    bool root_uniform = true;
};

// Everything the loop works on; the diagnostic writers read it.
struct RiverLoopState {
    std::span<const Combo> hero_combos;
    std::span<const Combo> villain_combos;
    std::span<const double> hero_weights;
    std::span<const double> villain_weights;
    const PairTable* table = nullptr;
    double pot = 0.0;
    double stack = 0.0;
    std::span<const double> bet_sizes;
    std::uint64_t iterations = 0;
    std::uint64_t log_every = 1;
    RiverCfrConfig config;
    std::span<const std::string> hero_texts;
    std::span<const std::string> villain_texts;

    RiverCfrSession session;
    StrategySumMaps strategy_maps;
    RegretMaps regret_maps;
    ActionEvSumMaps ev_sum_maps;
    TraceStrategySumMaps trace_strategy_maps;
    FullTraceState full_trace;
    CfrTrace* trace = nullptr;
    std::set<std::uint64_t> detail_iterations;
    // Pair statistics (debug switch on only).
    double total_pair_weight = 0.0;
    std::uint64_t skipped_pairs = 0;
    std::uint64_t visited_pairs = 0;
};

// bet_sizes must not be empty; iterations and log_every are at least 1. The
// hand strengths (hand values on the board) only make the iterations faster.
RiverCfrResult run_river_cfr(std::span<const Combo> hero_combos, std::uint64_t h,
                             std::span<const Combo> villain_combos, std::uint64_t v,
                             std::span<const double> hero_weights,
                             std::span<const double> villain_weights, const PairTable& table,
                             double pot, double stack, std::span<const double> bet_sizes,
                             std::uint64_t iterations, std::uint64_t log_every,
                             const RiverCfrConfig& config, CfrTrace& trace,
                             std::span<const std::string> hero_texts,
                             std::span<const std::string> villain_texts,
                             std::span<const std::uint32_t> hero_strength = {},
                             std::span<const std::uint32_t> villain_strength = {});

// "1.52s", "12.5ms", "3µs", "800ns": the duration with every significant
// digit, trailing zeros dropped.
std::string fmt_duration_compact(std::uint64_t nanoseconds);

}  // namespace tevlo
