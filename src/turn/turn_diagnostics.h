// The turn solve's debug outputs (written only with the debug switch on):
// the exploitability log, one row per check, and a dump of the CFR tables
// of one river node for the villain's pairs of deuces.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "flop/tables/cfr_tables.h"
#include "river/river_tree.h"
#include "turn/turn_exploitability.h"

namespace tevlo {

struct TurnLogSetup {
    std::span<const std::string> board;  // as received
    std::span<const std::string> river_names;
    std::size_t hero_combos = 0;
    std::size_t villain_combos = 0;
    std::uint64_t iterations = 0;
    std::uint64_t warmup = 0;
    std::span<const double> turn_sizes;  // as used
    std::span<const double> river_sizes;
    double pot = 0.0;
};

std::string turn_log_header(const TurnLogSetup& s);
std::string turn_log_row(std::uint64_t t, const TurnExploitability& x);
// "NEG", "OK", "MED" or "HIGH".
std::string turn_log_status(const TurnExploitability& x);

// "turn_exploitability_log.txt": created with its header; rows appended.
void write_turn_log_header(const TurnLogSetup& s);
void append_turn_log_row(std::uint64_t t, const TurnExploitability& x);

// The dump's text (ends early, with an ERROR line, where the fixed walk
// fails); `reached` tells whether the per-combo tables were written.
std::string combo22_dump_text(const ShapeTree& shapes, const DealContexts& deals, const CfrTables& tables,
                              std::span<const std::string> villain_texts, std::uint64_t iterations, double pot,
                              bool& reached);

// "combo22_river_villain.txt".
void write_combo22_dump(const ShapeTree& shapes, const DealContexts& deals, const CfrTables& tables,
                        std::span<const std::string> villain_texts, std::uint64_t iterations, double pot);

}  // namespace tevlo
