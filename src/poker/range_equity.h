// All-in equity of one hero range against one or more villain ranges on a board
// of zero to five cards. Every combo counts equally; every deal of one hero
// combo and one combo per villain range that can be dealt together is one
// matchup, whose pot is split equally among the best hands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "poker/cards.h"

namespace tevlo {

struct RangeEquityInput {
    std::vector<std::string> hero_range;
    std::vector<std::vector<std::string>> villain_ranges;
    std::vector<std::string> board;  // only the first five entries are read
    std::optional<std::vector<std::string>> hero_hand;
};

struct RangeEquityOutput {
    double hero_range_equity = 50.0;             // percent
    std::optional<double> hero_hand_equity;      // percent; none without a usable hero hand
    std::vector<double> villain_equities;        // percent, one per villain range
    // Hand class -> the hero's equity as a fraction (0-1), in order of first
    // appearance in the hero range.
    std::vector<std::pair<std::string, double>> per_hand_equities;
};

// Share sums and matchup counts. Tallies merge by adding field by field.
struct EquityTally {
    std::vector<double> hero_share_sum;     // per hero combo
    std::vector<double> hero_matchups;      // per hero combo
    std::vector<double> villain_share_sum;  // per villain range
    std::vector<double> villain_matchups;   // per villain range
    double total_share_sum = 0.0;
    double total_matchups = 0.0;
    double hand_share_sum = 0.0;
    double hand_matchups = 0.0;
};

EquityTally make_tally(std::size_t hero_count, std::size_t villain_range_count);
void merge_tally(EquityTally& into, const EquityTally& from);

// Every matchup that can be dealt on one complete five-card board.
EquityTally tally_board(const std::vector<Combo>& hero, const std::vector<std::vector<Combo>>& villains,
                        const std::array<std::uint8_t, 5>& board, std::optional<std::size_t> chosen_hand);

// `samples` random deals (board completion, then one combo per villain range)
// for hero combo `hero_index`; `board` holds the `board_count` given cards first.
// Deals that cannot be completed within a bounded number of redraws are dropped.
EquityTally sample_hero_combo(std::size_t hero_index, const std::vector<Combo>& hero,
                              const std::vector<std::vector<Combo>>& villains,
                              const std::array<std::uint8_t, 5>& board, int board_count,
                              const std::vector<std::uint8_t>& deck, std::size_t samples,
                              std::optional<std::size_t> chosen_hand);

// The equity calculation. Never fails: bad hand and card strings are
// reported by the parsers and left out (a bad or repeated board card shortens
// the board), and a side with nothing to deal answers 50. The command refuses
// such boards, entries, empty or blocked ranges and undealable requests
// before it gets here. Spreads its work over the worker pool; blocks the caller.
RangeEquityOutput compute_range_equity(const RangeEquityInput& input);

// The same calculation under the name the command layer uses.
inline RangeEquityOutput calculate_range_equity(const RangeEquityInput& input) {
    return compute_range_equity(input);
}

}  // namespace tevlo
