// The counting kernels behind the range equity: combos prepared as card masks
// and suit-rank words, one board tallied exhaustively, one hero combo sampled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "poker/cards.h"
#include "poker/range_equity.h"

namespace tevlo::equity_detail {

struct PreparedCombos {
    std::vector<std::uint64_t> mask;  // card mask (bit = card id)
    std::vector<std::uint64_t> word;  // suit-rank word of the two cards
};

PreparedCombos prepare_combos(const std::vector<Combo>& combos);

// Reused buffers of one task, so boards are tallied without allocating.
struct BoardScratch {
    std::vector<std::uint32_t> hero_value;
    std::vector<std::uint32_t> hero_live;  // positions of hero combos off the board
    std::vector<std::vector<std::uint64_t>> villain_mask;
    std::vector<std::vector<std::uint32_t>> villain_value;
};

// Adds every matchup on the complete board to `into` (hand fields untouched).
void tally_board_into(const PreparedCombos& hero, const std::vector<PreparedCombos>& villains,
                      std::uint64_t board_mask, std::uint64_t board_word, EquityTally& into,
                      BoardScratch& scratch);

// Sampled totals of one hero combo.
struct ComboSamples {
    double share_sum = 0.0;
    double matchups = 0.0;
    std::vector<double> villain_share_sum;
    std::vector<double> villain_matchups;
};

ComboSamples sample_combo(std::size_t hero_index, const PreparedCombos& hero,
                          const std::vector<PreparedCombos>& villains, const std::uint8_t* board,
                          int board_count, const std::vector<std::uint8_t>& deck, std::size_t samples);

// Copies the chosen hand's per-combo sums into the hand fields.
void fill_hand_fields(EquityTally& tally, std::optional<std::size_t> chosen_hand);

}  // namespace tevlo::equity_detail
