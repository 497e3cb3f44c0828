// The console blocks the river `solve` command writes around its solve.
#pragma once

#include "common/inputs.h"
#include "common/records.h"

namespace tevlo {

// Banner, the input's debug rendering, the ranges, board, pot and stack, and a
// warning for every range entry that is not four bytes long.
void print_solve_input_block(const SolveInput& in);

// Row counts, the first three rows of each player and the reply's JSON text
// (cut after 2000 bytes).
void print_solve_result_block(const SolveOutput& out);

}  // namespace tevlo
