// The full-trace file "solver_debug_full_trace.txt": rewritten in every
// traced iteration with that iteration's trace records and the final average
// strategy of every combo at every decision node.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "poker/cards.h"
#include "river/node_keys.h"
#include "river/river_cfr_maps.h"
#include "river/river_trace.h"
#include "river/river_tree.h"

namespace tevlo {

struct FullTraceInputs {
    std::uint64_t t = 0;
    std::uint64_t iterations = 0;
    std::span<const CfrTraceRecord> records;
    const GameTree* tree = nullptr;
    const StrategySumMaps* strategy_sums = nullptr;
    std::span<const Combo> hero_combos;
    std::span<const Combo> villain_combos;
    std::span<const double> bet_sizes;
    const RiverNodeKeys* node_keys = nullptr;
};

// The file's text, one piece per write.
std::vector<std::string> full_trace_pieces(const FullTraceInputs& in);

// Rewrites the file at `path` (creating its folder). When the file cannot be
// opened or a write fails, the rest is abandoned and standard error says so.
void write_full_trace_file(const std::filesystem::path& path, const FullTraceInputs& in);

}  // namespace tevlo
