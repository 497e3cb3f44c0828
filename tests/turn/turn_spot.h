// A small turn spot the turn tests solve: few combos, one size per street
// and a short river-card list, so a solve takes a fraction of a second.
#pragma once

#include "common/inputs.h"

namespace tevlo::test {

inline SolveTurnInput small_turn_spot(std::uint64_t iterations) {
    SolveTurnInput in;
    in.hero_range = {"AsAd", "KhQh", "6s5s", "QcJc", "Th9h"};
    in.villain_range = {"KdQd", "8s8h", "AhTh", "9c9d", "JsTs"};
    in.board = {"Ks", "7d", "2c", "4h"};
    in.pot = 10;
    in.stack = 40;
    in.turn_bet_sizes = {0.75};
    in.river_bet_sizes = {0.75};
    in.fixed_river_cards = {"3s", "Jh", "Ac"};
    in.iterations = iterations;
    in.log_every = 50;
    return in;
}

}  // namespace tevlo::test
