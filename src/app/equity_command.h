// The range equity command's records: its `input` argument and its reply.
#pragma once

#include <string>

#include "app/json_read.h"
#include "poker/range_equity.h"

namespace tevlo {

// Reads a RangeEquityInput from an object, or an array of its values in the
// order hero_range, villain_ranges, board[, hero_hand]; `hero_hand` may be
// absent or null.
ReadError read_range_equity_input(const JsonValue& v, RangeEquityInput& out);

// {"hero_range_equity":…,"hero_hand_equity":…|null,"villain_equities":[…],
// "per_hand_equities":{class: fraction,…}}; non-finite numbers as null.
std::string range_equity_output_json(const RangeEquityOutput& out);

}  // namespace tevlo
