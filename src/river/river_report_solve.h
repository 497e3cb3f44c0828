// The three pieces of a river solve's running report that the solve itself
// writes: the INPUT section, the lines after the grouping of combos and the
// OUTPUT section.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/inputs.h"
#include "poker/cards.h"
#include "river/equity_matrix.h"
#include "river/river_cfr_loop.h"
#include "river/strategy_map_rows.h"

namespace tevlo {

std::string report_input_section(const SolveInput& input, std::span<const std::string> hero_texts,
                                 std::span<const std::string> villain_texts, std::span<const Combo> villain_combos);

// One entry per report line (without line ends).
std::vector<std::string> report_grouping_lines(const std::string& dedup_line, std::span<const Combo> villain_combos);

std::string report_output_section(const SolveInput& input, std::span<const std::string> hero_texts,
                                  std::span<const std::string> villain_texts, const PairTable& table,
                                  const ComboStrategyMap& hero_map, const RiverCfrResult& result);

}  // namespace tevlo
