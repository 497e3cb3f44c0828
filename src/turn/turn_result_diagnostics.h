// What the turn result extraction reports about itself: a short console
// summary of two result lists, always, and with the debug switch on a file
// of the reach weights along three fixed lines of play.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/records.h"

namespace tevlo {

void print_turn_result_summary(const SolveTurnOutput& out);

// "weight_debug_log.txt" in the diagnostic folder; does nothing while the
// debug switch is off. Failures are reported on the console only.
void write_weight_debug_log(std::span<const TurnNodeStrategy> nodes, std::span<const std::string> hero_texts,
                            std::span<const std::string> villain_texts);

// The file's text, for a given node list (what write_weight_debug_log writes).
std::string weight_debug_text(std::span<const TurnNodeStrategy> nodes, std::span<const std::string> hero_texts,
                              std::span<const std::string> villain_texts);

}  // namespace tevlo
