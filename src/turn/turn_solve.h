// The turn solve: a spot whose board holds four cards, solved with CFR+
// over the turn street and one river street per river card, with periodic
// exploitability checks and early stop. The result holds the turn street;
// the river streets stay in the retained turn solve.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/inputs.h"
#include "common/solve_figures.h"
#include "common/records.h"
#include "flop/solve/solve_setup.h"

namespace tevlo {

// The river cards of a fixed list, in order: entries are trimmed; a rank
// character (2-9, T, J, Q, K, A) and a lower-case suit character are
// required, later characters are ignored; cards on the board and entries that
// do not read are skipped. Repeats are kept.
struct RiverCardList {
    std::vector<std::uint8_t> ids;
    std::vector<std::string> names;
};
RiverCardList fixed_river_card_list(const std::vector<std::string>& entries, std::span<const std::uint8_t> board);

// Every card not on the board, in card-id order.
RiverCardList all_river_cards(std::span<const std::uint8_t> board);

// Warm-up: warmup_iters when given and not 0, else iterations / 4 from 200
// iterations on, else 0.
std::uint64_t turn_warmup(std::uint64_t iterations, std::optional<std::uint64_t> warmup_iters);

// Runs the whole solve on the calling thread (its parallel loops on the
// worker pool). Always returns a record: all lists empty when a range is
// empty after board removal, the board does not read as four different
// cards or the matrices and tables would not fit in memory; otherwise the
// rows of the state reached, also after a cancel.
// `gate`, when given, is asked before the tables are allocated.
SolveTurnOutput solve_turn_spot(const SolveTurnInput& input, SolveFigures* figures = nullptr,
                                const TablesGate& gate = {});

}  // namespace tevlo
