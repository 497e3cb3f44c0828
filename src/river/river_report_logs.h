// The river solve's configuration file and its two running logs in the
// report folder: "solver_debug_config.txt" (which iterations are traced in
// detail), "exploitability_log.txt" (one row per check) and
// "strategy_sum_debug.txt" (one block per snapshot iteration).
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "river/node_keys.h"
#include "river/river_best_response.h"
#include "river/river_cfr_maps.h"

namespace tevlo {

// Written in place of a configuration file that cannot be read.
extern const std::string_view kDefaultDebugConfig;

// The iteration numbers of every "detail_iterations=" line (comma-separated
// unsigned numbers; bad pieces and 0 are ignored). Empty means automatic
// snapshots.
std::set<std::uint64_t> parse_detail_iterations(std::string_view text);

// Reads the configuration at `path`. When it cannot be read as text, the
// default content is written there (failures ignored) and the set is empty.
std::set<std::uint64_t> read_debug_config(const std::filesystem::path& path);

// The explanatory header of the exploitability log, one piece per line.
std::vector<std::string> exploitability_log_header();

// One comma-separated row of a check at iteration t.
std::string exploitability_row(std::uint64_t t, const ExploitabilityResult& r, double pot);

// The header of the strategy-sum log, one piece per line.
std::vector<std::string> strategy_sum_header(std::uint64_t warmup);

// The block of iteration t, one piece per line: every strategy-sum entry with
// a sum of at least 1e-12, ordered by (node, combo), for the hero then the
// villain.
std::vector<std::string> strategy_sum_block(std::uint64_t t, const StrategySumMaps& sums,
                                            std::span<const std::string> hero_texts,
                                            std::span<const std::string> villain_texts,
                                            const RiverNodeKeys& node_keys);

}  // namespace tevlo
